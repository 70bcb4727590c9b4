// The 48-bit floating format of the file-area record: byte 0 is the exponent
// biased by 129 (0 means the value 0), bytes 1..5 the mantissa below an
// implied leading 1, least significant byte first, with the sign in the top
// bit of byte 5.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cvn {

using REAL6 = std::array<uint8_t, 6>;

// Exact: every 6-byte value fits a double. Exponent 0 reads as 0 whatever
// the other bytes hold.
double real6_decode(std::span<const uint8_t, 6> b);

// Rounds the mantissa to 39 bits (half to even). Values too small for the
// format become 0, values too large (and infinities) the largest magnitude
// of that sign; NaN becomes 0.
REAL6 real6_encode(double v);

}  // namespace cvn
