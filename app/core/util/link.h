#pragma once
#include <string>
#include <string_view>

namespace kivra {

// What an "open URL" link becomes in the tour.
struct LinkCheck {
    enum class Kind {
        empty,    // nothing typed
        web,      // http(s), with "https://" put in front of a bare host name
        mail,     // mailto:
        phone,    // tel:
        other,    // another scheme (sms:, geo:, ...), kept as typed
        relative, // a path inside the project ("pdf/brochure.pdf"), kept relative
        refused,  // javascript:, data:, file:, vbscript: (they run code or read local files)
    };
    Kind kind = Kind::empty;
    // The link the tour opens; empty when refused or empty.
    std::string url;
    // For a refused link: a sentence the user can act on.
    std::string message;

    bool refused() const { return kind == Kind::refused; }
};

// Reads a link the way a visitor's browser would (white space around it and tabs or
// line breaks inside it do not count, schemes in any letter case) and gives the
// link the tour should open.
LinkCheck checkLink(std::string_view typed);

} // namespace kivra
