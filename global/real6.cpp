/*
 * Converts between a double and the six stored bytes by way of one integer, m, that holds the 39
 * mantissa bits with the sign above them at bit 39. Decoding gathers bytes 5 down to 1 into m.
 * Encoding peels them off again, starting with byte 1.
 */
#include "global/real6.h"

#include <cmath>

namespace cvn {

namespace {
constexpr int BIAS = 129;
constexpr double MANTISSA_SCALE = 549755813888.0;  // 2^39
}  // namespace

double real6_decode(std::span<const uint8_t, 6> b) {
    if (b[0] == 0) return 0.0;
    uint64_t m = 0;
    for (int i = 5; i >= 1; --i) m = (m << 8) | b[i];
    const bool negative = (m >> 39) & 1;
    m &= (uint64_t{1} << 39) - 1;
    const double v = std::ldexp(1.0 + static_cast<double>(m) / MANTISSA_SCALE, b[0] - BIAS);
    return negative ? -v : v;
}

REAL6 real6_encode(double v) {
    REAL6 out{};
    if (v == 0.0 || std::isnan(v)) return out;
    const bool negative = std::signbit(v);
    const double a = std::fabs(v);
    uint64_t m;
    int e;
    if (std::isinf(a)) {
        e = 255;
        m = (uint64_t{1} << 39) - 1;
    } else {
        int k;
        const double f = std::frexp(a, &k);  // a = f * 2^k, 0.5 <= f < 1
        // frexp's fraction starts at 0.5, the format's at 1, hence 2f and k - 1: 1.0 gives f = 0.5
        // and k = 1, so e = 129 and m = 0.
        e = k - 1 + BIAS;
        m = static_cast<uint64_t>(std::nearbyint((2.0 * f - 1.0) * MANTISSA_SCALE));
        if (m == (uint64_t{1} << 39)) {  // rounding carried into the hidden bit
            m = 0;
            ++e;
        }
        // Tested after the carry, which can still lift e from 0 to 1.
        if (e < 1) return out;
        if (e > 255) {
            e = 255;
            m = (uint64_t{1} << 39) - 1;
        }
    }
    if (negative) m |= uint64_t{1} << 39;
    out[0] = static_cast<uint8_t>(e);
    for (int i = 1; i <= 5; ++i) {
        out[i] = static_cast<uint8_t>(m & 0xFF);
        m >>= 8;
    }
    return out;
}

}  // namespace cvn
