/*
 * Checks the conversion between double and the six-byte REAL6, and the small text helpers for
 * case, trimming, padding and number parsing. The real tests go from exact encodings through
 * rounding to the ends of the range, where too large, too small and undefined values have fixed
 * results. The text tests also fix what happens to input that is too long or malformed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "global/real6.h"
#include "global/text.h"

namespace cvn {
namespace {

// The first byte is the exponent plus 129, the top bit of the last byte is the sign, and the
// leading 1 of the mantissa is not stored. For example, -10 is -1.25 * 2^3: the exponent byte is 3
// + 129 = 0x84, the fraction 0.25 is 0x20, and the sign makes it 0xA0.
TEST(GlobalReal6, KnownEncodings) {
    struct Case { double v; REAL6 bytes; };
    const std::vector<Case> cases = {
        {0.0, {0, 0, 0, 0, 0, 0}},
        {1.0, {0x81, 0, 0, 0, 0, 0}},
        {-1.0, {0x81, 0, 0, 0, 0, 0x80}},
        {1.5, {0x81, 0, 0, 0, 0, 0x40}},
        {2.0, {0x82, 0, 0, 0, 0, 0}},
        {0.5, {0x80, 0, 0, 0, 0, 0}},
        {3.0, {0x82, 0, 0, 0, 0, 0x40}},
        {-10.0, {0x84, 0, 0, 0, 0, 0xA0}},
        {1.0 + 1.0 / 549755813888.0, {0x81, 1, 0, 0, 0, 0}},  // lowest mantissa bit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(real6_encode(c.v), c.bytes);
        EXPECT_EQ(real6_decode(c.bytes), c.v);
    }
}

TEST(GlobalReal6, ExponentZeroIsZeroWhateverTheMantissa) {
    EXPECT_EQ(real6_decode(REAL6{0, 0xFF, 0x12, 0x34, 0x56, 0xFF}), 0.0);
    EXPECT_EQ(real6_encode(-0.0), (REAL6{}));
}

// Rounding to 39 stored bits moves a value by at most 2^-40 of its size, within the limit used
// here.
TEST(GlobalReal6, RoundTrips) {
    for (double v : {0.1, -0.1, 1.0 / 3.0, 123456.789, -98765.4321, 1e-30, 1e30, 2.5, 60.0, 0.75}) {
        SCOPED_TRACE(v);
        const double back = real6_decode(real6_encode(v));
        EXPECT_LE(std::fabs(back - v), std::fabs(v) * std::ldexp(1.0, -39)) << "more than half a unit off";
        EXPECT_EQ(real6_encode(back), real6_encode(v)) << "a decoded value encodes to the same bytes";
    }
}

TEST(GlobalReal6, MantissaRounding) {
    const double ulp = std::ldexp(1.0, -39);
    // A quarter unit above 1 rounds down, three quarters up, a half to even.
    EXPECT_EQ(real6_encode(1.0 + ulp / 4), real6_encode(1.0));
    EXPECT_EQ(real6_encode(1.0 + 3 * ulp / 4), real6_encode(1.0 + ulp));
    EXPECT_EQ(real6_encode(1.0 + ulp / 2), real6_encode(1.0));
    // A tie between one and two units goes up to the even two, whereas the tie above goes down to
    // zero.
    EXPECT_EQ(real6_encode(1.0 + 3 * ulp / 2), real6_encode(1.0 + 2 * ulp));
    // Just below 2, rounding carries into the exponent.
    EXPECT_EQ(real6_encode(2.0 - ulp / 4), (REAL6{0x82, 0, 0, 0, 0, 0}));
}

// Values beyond the largest are held at it with their sign kept, even infinity. Values far below
// 2^-128 become zero, and so does NaN, which the format can't express.
TEST(GlobalReal6, RangeLimits) {
    const double largest = std::ldexp(2.0 - std::ldexp(1.0, -39), 126);
    EXPECT_EQ(real6_encode(largest), (REAL6{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(real6_decode(REAL6{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), largest);
    EXPECT_EQ(real6_encode(1e300), real6_encode(largest));
    EXPECT_EQ(real6_encode(-std::numeric_limits<double>::infinity()), (REAL6{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    const double smallest = std::ldexp(1.0, -128);
    EXPECT_EQ(real6_encode(smallest), (REAL6{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(real6_encode(smallest / 4), (REAL6{}));
    EXPECT_EQ(real6_encode(std::numeric_limits<double>::quiet_NaN()), (REAL6{}));
}

// Padding differs by side: pad_right cuts text that is too long, pad_left and zero_pad leave it
// whole. Zeros go after a minus sign, and the sign counts towards the width.
TEST(GlobalText, CaseTrimAndPad) {
    EXPECT_EQ(upper("John smith \x81x"), "JOHN SMITH \x81X");
    EXPECT_EQ(trim_left("  a b  "), "a b  ");
    EXPECT_EQ(trim_right("  a b  "), "  a b");
    EXPECT_EQ(trim("  a b  "), "a b");
    EXPECT_EQ(trim("    "), "");
    EXPECT_EQ(trim("\ta\t"), "\ta\t") << "only blanks are trimmed";
    EXPECT_EQ(pad_right("ab", 5), "ab   ");
    EXPECT_EQ(pad_right("abcdef", 3), "abc");
    EXPECT_EQ(pad_left("ab", 5), "   ab");
    EXPECT_EQ(pad_left("abcdef", 3), "abcdef");
    EXPECT_EQ(zero_pad("7", 2), "07");
    EXPECT_EQ(zero_pad("123", 2), "123");
    EXPECT_EQ(zero_pad(5, 3), "005");
    EXPECT_EQ(zero_pad(-5, 3), "-05");
    EXPECT_EQ(int_to_text(-32768), "-32768");
    EXPECT_EQ(int_to_text(0), "0");
}

// The code is 0 on success, otherwise the 1-based position where parsing stopped; text that ends
// too early gives its length plus one, so "-" gives 2. Leading blanks are accepted, trailing ones
// are not. Hex may use all 32 bits, so $ffffffff is -1, while a decimal has to fit the signed
// range.
TEST(GlobalText, TextToInt) {
    struct Case { const char* text; int32_t value; int code; };
    const std::vector<Case> cases = {
        {"123", 123, 0},
        {"  42", 42, 0},
        {"-17", -17, 0},
        {"+8", 8, 0},
        {"$1F", 31, 0},
        {"$ffffffff", -1, 0},
        {"2147483647", 2147483647, 0},
        {"-2147483648", std::numeric_limits<int32_t>::min(), 0},
        {"", 0, 1},
        {"   ", 0, 4},
        {"-", 0, 2},
        {"12a", 0, 3},
        {"12 ", 0, 3},
        {"X", 0, 1},
        {"2147483648", 0, 10},
        {"$100000000", 0, 10},
        {"1.5", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ValResult r = text_to_int(c.text);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.ok(), c.code == 0);
    }
}

}  // namespace
}  // namespace cvn
