#pragma once
#include <string>
#include <string_view>

namespace kivra {

// Trims white space at both ends of UTF-8 text: ASCII white space and the
// Unicode space characters (no-break space, ideographic space, BOM, …).
std::string trimText(std::string_view text);

} // namespace kivra
