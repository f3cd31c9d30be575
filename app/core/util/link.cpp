#include "core/util/link.h"

#include "core/util/text.h"
#include "core/util/media_name.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kivra {
namespace {


// The cast to unsigned char keeps bytes of UTF-8 text, which are negative as char, valid for the
// <cctype> calls.
bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Browsers drop tabs and line breaks anywhere in a URL and control characters and
// spaces at its ends, so "java\tscript:" is still a javascript: link.
std::string browserForm(std::string_view typed)
{
    std::string text = trimText(typed);
    std::erase_if(text, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    // Unsigned comparison: control characters and space (<= 0x20) are dropped from the front,
    // while bytes of UTF-8 text (>= 0x80) stay.
    const auto first = std::find_if(text.begin(), text.end(), [](unsigned char c) { return c > 0x20; });
    text.erase(text.begin(), first);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.pop_back();
    return text;
}

// The scheme before the first ":" when the text starts with one, else "".
std::string schemeOf(std::string_view text)
{
    // A scheme must start with a letter, so "1abc:x" has none.
    if (text.empty() || !isAlpha(text[0]))
        return {};
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        // Lowercased, so "JavaScript:" gives "javascript".
        if (c == ':')
            return lowerAscii(text.substr(0, i));
        // Any other character before the colon means no scheme; "images/a:b" gives "" because '/'
        // comes first.
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'))
            return {};
    }
    return {};
}

// "example.org:8080/x" names a host and port, not a scheme "example.org".
bool isHostAndPort(std::string_view text, std::size_t colon)
{
    // `colon` is the index of the ':'. At least one digit must follow, then the end or '/', '?' or
    // '#'. "example.org:8080/x" passes; "example.org:abc" does not.
    std::size_t i = colon + 1;
    const std::size_t digitsStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    return i > digitsStart && (i == text.size() || text[i] == '/' || text[i] == '?' || text[i] == '#');
}

// Extensions of the files a project holds: "brochure.pdf" alone is a file, not a site.
constexpr std::array<std::string_view, 16> fileExtensions = {
    "pdf", "jpg", "jpeg", "png", "gif", "webp", "mp4", "webm", "m4v", "mp3", "m4a", "aac", "wav", "ogg",
    "html", "htm"};

bool isHostLabel(std::string_view label)
{
    // 63 is the longest label DNS allows.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        // Bytes >= 0x80 are accepted, so the UTF-8 bytes of "bücher" pass.
        return isAlpha(c) || isDigit(c) || c == '-' || static_cast<unsigned char>(c) >= 0x80;
    });
}

// A host name with a top-level domain ("www.example.org", "example.org", "bücher.de"),
// "localhost" or a dotted IPv4 address, optionally with user info and a port.
bool looksLikeHost(std::string_view authority, bool alone)
{
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        const auto port = authority.substr(colon + 1);
        // "example.org:" and "example.org:80a" are not hosts.
        if (port.empty() || !std::all_of(port.begin(), port.end(), isDigit))
            return false;
        authority = authority.substr(0, colon);
    }
    if (authority.ends_with('.'))
        authority.remove_suffix(1);
    const std::string host = lowerAscii(authority);
    if (host == "localhost")
        return true;
    std::size_t labels = 0;
    std::string_view last;
    std::string_view rest = host;
    // Splits on dots. A leading dot or ".." yields an empty label, which fails `isHostLabel`.
    for (;;) {
        const auto dot = rest.find('.');
        const auto label = rest.substr(0, dot);
        if (!isHostLabel(label))
            return false;
        ++labels;
        last = label;
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    // A single label such as "intranet" is not a host; "localhost" was accepted above.
    if (labels < 2)
        return false;
    if (labels == 4 && std::all_of(host.begin(), host.end(), [](char c) { return isDigit(c) || c == '.'; }))
        return true;
    // The last label needs two or more letters (or non-ASCII bytes), or the "xn--" prefix, so
    // "example.123" fails.
    const bool alphabeticTld = last.size() >= 2 && (std::all_of(last.begin(), last.end(), [](char c) {
                                                        return isAlpha(c) || static_cast<unsigned char>(c) >= 0x80;
                                                    }) ||
                                                    last.starts_with("xn--"));
    if (!alphabeticTld)
        return false;
    // "brochure.pdf" with nothing after it is a file name unless it starts with www.
    if (alone && !host.starts_with("www.") &&
        std::find(fileExtensions.begin(), fileExtensions.end(), last) != fileExtensions.end())
        return false;
    return true;
}

// `url` stays empty, so a refused link never yields something to open.
LinkCheck refused(std::string_view scheme, std::string_view why)
{
    LinkCheck check;
    check.kind = LinkCheck::Kind::refused;
    check.message = "Links starting with \"" + std::string(scheme) + ":\" are not allowed: " + std::string(why) +
                    " Enter a web address (https://...), a mailto: or tel: link, or a file of the project.";
    return check;
}

LinkCheck kept(LinkCheck::Kind kind, std::string url)
{
    LinkCheck check;
    check.kind = kind;
    check.url = std::move(url);
    return check;
}

} // namespace

LinkCheck checkLink(std::string_view typed)
{
    const std::string text = browserForm(typed);
    // Empty or all white space gives the default result, kind `empty`.
    if (text.empty())
        return {};

    std::string scheme = schemeOf(text);
    // `scheme.size()` is the colon's index. "example.org:8080/x" first yields the scheme
    // "example.org", then passes `isHostAndPort`, so the scheme is cleared and the text is handled
    // as a host below.
    if (!scheme.empty() && scheme.find('.') != std::string::npos && isHostAndPort(text, scheme.size()))
        scheme.clear();
    // "localhost:3000" is a host too. "localhost:abc" keeps the scheme "localhost" and ends up as
    // `other`.
    if (scheme == "localhost" && isHostAndPort(text, scheme.size()))
        scheme.clear();

    // The test runs on the lowercased scheme of the cleaned text, so " JavaScript:x" is refused
    // too.
    if (scheme == "javascript" || scheme == "vbscript")
        return refused(scheme, "they run code in the visitor's browser.");
    if (scheme == "data")
        return refused(scheme, "they can hold a whole page that runs code in the visitor's browser.");
    if (scheme == "file")
        return refused(scheme, "they point at files on the visitor's own computer.");
    // The kept link is the cleaned text, not the one typed.
    if (scheme == "http" || scheme == "https")
        return kept(LinkCheck::Kind::web, text);
    if (scheme == "mailto")
        return kept(LinkCheck::Kind::mail, text);
    if (scheme == "tel")
        return kept(LinkCheck::Kind::phone, text);
    if (!scheme.empty())
        return kept(LinkCheck::Kind::other, text);

    // No scheme: a host name gets https://, anything else is a path of the project.
    if (text.starts_with("//")) {
        const std::string_view rest = std::string_view(text).substr(2);
        const auto end = rest.find_first_of("/?#");
        if (looksLikeHost(rest.substr(0, end), false))
            return kept(LinkCheck::Kind::web, "https:" + text);
        return kept(LinkCheck::Kind::relative, text);
    }
    if (text.starts_with("/") || text.starts_with("./") || text.starts_with("../") || text.starts_with("#") ||
        text.starts_with("?"))
        return kept(LinkCheck::Kind::relative, text);
    // The first part ends at '/', '?', '#' or '\\'. For "pdf/brochure.pdf" it is "pdf", a media
    // folder, so the link stays relative even though "pdf" alone is a label.
    const auto end = text.find_first_of("/?#\\");
    const std::string_view first = std::string_view(text).substr(0, end);
    if (std::find(mediaFolderNames.begin(), mediaFolderNames.end(), first) != mediaFolderNames.end())
        return kept(LinkCheck::Kind::relative, text);
    if (looksLikeHost(first, end == std::string::npos))
        return kept(LinkCheck::Kind::web, "https://" + text);
    // For example, "tour/index" has a single-label first part, so it stays relative.
    return kept(LinkCheck::Kind::relative, text);
}

} // namespace kivra
