// Helpers shared by the record tests: a field offset table and random images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "global/bytes.h"

namespace cvn::test {

// One field set to a distinctive value and the bytes it must produce at the
// table's offset; every other byte must stay as a new record encodes it.
template <class R>
struct FieldCase {
    const char* field;
    std::function<void(R&)> set;
    size_t offset;
    std::vector<uint8_t> bytes;
};

template <class R>
void expect_field_layout(const std::vector<FieldCase<R>>& cases) {
    const auto fresh = R{}.bytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        R r;
        c.set(r);
        const auto out = r.bytes();
        ASSERT_LE(c.offset + c.bytes.size(), R::SIZE);
        for (size_t i = 0; i < R::SIZE; ++i) {
            const bool inside = i >= c.offset && i < c.offset + c.bytes.size();
            const uint8_t want = inside ? c.bytes[i - c.offset] : fresh[i];
            ASSERT_EQ(out[i], want) << "byte " << i;
        }
    }
}

// Random bytes, odd length bytes and all.
template <class R>
std::vector<uint8_t> random_image(uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> b(R::SIZE);
    for (auto& x : b) x = static_cast<uint8_t>(gen());
    return b;
}

template <class R>
void expect_round_trip_keeps_bytes() {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const auto in = random_image<R>(seed);
        R r;
        ASSERT_TRUE(r.decode(in));
        std::vector<uint8_t> out(R::SIZE + 3, 0xEE);
        ASSERT_TRUE(r.encode(out));
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + R::SIZE), in) << "seed " << seed;
        EXPECT_EQ(out[R::SIZE], 0xEE) << "wrote past the record";
    }
}

inline std::vector<uint8_t> str_bytes(const std::string& s) {
    std::vector<uint8_t> b(s.size() + 1);
    b[0] = static_cast<uint8_t>(s.size());
    for (size_t i = 0; i < s.size(); ++i) b[i + 1] = static_cast<uint8_t>(s[i]);
    return b;
}

}  // namespace cvn::test
