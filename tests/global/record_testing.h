// Helpers shared by the record tests: a field offset table, and random images
// whose string length bytes are valid for their fields.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "global/bytes.h"

namespace cvn::test {

// One field set to a distinctive value and the bytes it must produce at the
// table's offset; every other byte of a zero record must stay zero.
template <class R>
struct FieldCase {
    const char* field;
    std::function<void(R&)> set;
    size_t offset;
    std::vector<uint8_t> bytes;
};

template <class R>
void expect_field_layout(const std::vector<FieldCase<R>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        R r;
        c.set(r);
        const auto out = r.bytes();
        ASSERT_LE(c.offset + c.bytes.size(), R::SIZE);
        for (size_t i = 0; i < R::SIZE; ++i) {
            const bool inside = i >= c.offset && i < c.offset + c.bytes.size();
            const uint8_t want = inside ? c.bytes[i - c.offset] : 0;
            ASSERT_EQ(out[i], want) << "byte " << i;
        }
    }
}

// Collects (offset, capacity) of every string field, nested records included.
class StringFields {
public:
    std::vector<std::pair<size_t, size_t>> found;
    size_t base = 0;

    template <class T>
    void u8(size_t, T&) {}
    template <class T>
    void ch(size_t, T&) {}
    template <class T>
    void boolean(size_t, T&) {}
    template <class T>
    void u16(size_t, T&) {}
    template <class T>
    void i16(size_t, T&) {}
    template <class T>
    void i32(size_t, T&) {}
    template <class T>
    void real6(size_t, T&) {}
    template <class T>
    void bytes(size_t, T&) {}
    void str(size_t off, size_t cap, const std::string&) { found.emplace_back(base + off, cap); }
    template <class R>
    void record(size_t off, const R& r) {
        const size_t saved = base;
        base += off;
        R::map(*this, r);
        base = saved;
    }
};

// Random bytes, except that each string's length byte is within capacity.
template <class R>
std::vector<uint8_t> random_image(uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> b(R::SIZE);
    for (auto& x : b) x = static_cast<uint8_t>(gen());
    StringFields sf;
    const R probe;
    R::map(sf, probe);
    for (auto [off, cap] : sf.found) b[off] = static_cast<uint8_t>(b[off] % (cap + 1));
    return b;
}

template <class R>
void expect_round_trip_keeps_bytes() {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const auto in = random_image<R>(seed);
        R r;
        ASSERT_TRUE(r.decode(in));
        EXPECT_FALSE(r.clamped);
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
