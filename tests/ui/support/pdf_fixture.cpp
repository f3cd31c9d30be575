/*
 * Builds a minimal one-page PDF by hand. The five objects are written in order as numbered
 * indirect objects, and their byte offsets are collected along the way. A cross-reference table, a
 * trailer and startxref then point back at those offsets.
 */
#include "ui/support/pdf_fixture.h"

#include <vector>

namespace kivra::test {

std::string onePagePdf()
{
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length 42 >>\nstream\nBT /F1 18 Tf 40 100 Td (Kivra guide) Tj ET\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    // Cross-reference entries need ten-digit offsets, so 9 becomes 0000000009.
    auto padded = [](std::size_t n) {
        std::string digits = std::to_string(n);
        return std::string(10 - digits.size(), '0') + digits;
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object header; the nine-byte %PDF-1.4 line puts object 1
        // at 9.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Entry 0 is the free-list head, so the table and /Size count the objects plus one, here 6.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets)
        pdf += padded(offset) + " 00000 n \n";
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace kivra::test
