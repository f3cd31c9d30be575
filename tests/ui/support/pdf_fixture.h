#pragma once
// Small documents for tests that show media.
#include <string>

namespace kivra::test {

// A one-page PDF with the line "Kivra guide"; the offsets in its cross-reference table are exact.
std::string onePagePdf();

} // namespace kivra::test
