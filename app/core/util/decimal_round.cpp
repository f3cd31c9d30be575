#include "core/util/decimal_round.h"

#include <charconv>
#include <cmath>
#include <string>

namespace kivra {

double roundToDecimals(double value, int decimals)
{
    if (!std::isfinite(value) || decimals < 0)
        return value;
    // Every finite double has a terminating decimal expansion of at most 1074
    // fractional digits; with that many the text below is exact, so the
    // rounding decision is made on the true value, not on a rounded print.
    constexpr int exactDigits = 1100;
    std::string text(400 + exactDigits, '\0');
    auto res = std::to_chars(text.data(), text.data() + text.size(), std::fabs(value),
                             std::chars_format::fixed, exactDigits);
    text.resize(res.ptr - text.data());
    const auto point = text.find('.');
    std::string kept = text.substr(0, point + 1 + decimals);
    const bool roundUp = text[point + 1 + decimals] >= '5';
    if (roundUp) {
        // Add one unit in the last kept place, carrying through nines.
        int i = static_cast<int>(kept.size()) - 1;
        for (; i >= 0; --i) {
            if (kept[i] == '.')
                continue;
            if (kept[i] == '9') {
                kept[i] = '0';
            } else {
                ++kept[i];
                break;
            }
        }
        if (i < 0)
            kept.insert(kept.begin(), '1');
    }
    if (!kept.empty() && kept.back() == '.')
        kept.pop_back();
    double result = 0;
    std::from_chars(kept.data(), kept.data() + kept.size(), result);
    return std::signbit(value) ? -result : result;
}

} // namespace kivra
