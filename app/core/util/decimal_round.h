#pragma once

namespace kivra {

// `value` written in fixed notation with `decimals` digits after the point and
// read back, as the project file stores positions: ties round away from zero
// on the exact binary value (1.03125 → 1.0313 at four decimals), the way a
// browser's toFixed does. Non-finite values come back unchanged.
double roundToDecimals(double value, int decimals);

} // namespace kivra
