// Little-endian field access and the one record codec every file format uses.
//
// A record struct derives from Record<Self, SIZE> and lists its fields once,
// in a static map(io, self) template: the same list drives decoding
// (FieldReader) and encoding (FieldWriter), so offsets are written down in
// exactly one place. Encoding starts from the bytes the record was decoded
// from, so reserved bytes, fillers and whatever lies after a string's length
// go back to disk as they were found.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "global/real6.h"

namespace cvn {

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

inline uint16_t get_u16(Bytes b, size_t off) {
    return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}
inline int16_t get_i16(Bytes b, size_t off) { return static_cast<int16_t>(get_u16(b, off)); }
inline int32_t get_i32(Bytes b, size_t off) {
    const uint32_t v = uint32_t{b[off]} | uint32_t{b[off + 1]} << 8 | uint32_t{b[off + 2]} << 16 |
                       uint32_t{b[off + 3]} << 24;
    return static_cast<int32_t>(v);
}
inline void put_u16(MutableBytes b, size_t off, uint16_t v) {
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put_i16(MutableBytes b, size_t off, int16_t v) { put_u16(b, off, static_cast<uint16_t>(v)); }
inline void put_i32(MutableBytes b, size_t off, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (size_t i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(u >> (8 * i));
}

// A length-prefixed string of capacity `cap` at `off` (cap + 1 bytes). A
// length byte above the capacity is cut to it; `clamped` tells the caller.
inline std::string get_str(Bytes b, size_t off, size_t cap, bool* clamped = nullptr) {
    size_t len = b[off];
    if (len > cap) {
        len = cap;
        if (clamped) *clamped = true;
    }
    return std::string(reinterpret_cast<const char*>(b.data() + off + 1), len);
}
// Writes length and characters, cut to capacity; the bytes after the new
// length are left as they are.
inline void put_str(MutableBytes b, size_t off, size_t cap, const std::string& s) {
    const size_t len = std::min(s.size(), cap);
    b[off] = static_cast<uint8_t>(len);
    std::copy_n(reinterpret_cast<const uint8_t*>(s.data()), len, b.begin() + off + 1);
}

// Arrays the file formats index from 1 (SECURITY[11], LAST_READ[conf],
// MSEL[entry]). An index outside 1..N is a programming error and stops the
// program rather than touching a neighbour.
template <class T, size_t N>
struct OneBased {
    std::array<T, N> v{};

    static constexpr size_t size() { return N; }
    T& operator[](size_t i) { return v[checked(i)]; }
    const T& operator[](size_t i) const { return v[checked(i)]; }
    auto begin() { return v.begin(); }
    auto end() { return v.end(); }
    auto begin() const { return v.begin(); }
    auto end() const { return v.end(); }
    bool operator==(const OneBased&) const = default;

private:
    static size_t checked(size_t i) {
        if (i < 1 || i > N) std::abort();
        return i - 1;
    }
};

class FieldReader {
public:
    explicit FieldReader(Bytes b) : b_(b) {}

    void u8(size_t off, uint8_t& v) { v = b_[off]; }
    void ch(size_t off, char& v) { v = static_cast<char>(b_[off]); }
    void boolean(size_t off, bool& v) { v = b_[off] != 0; }
    void u16(size_t off, uint16_t& v) { v = get_u16(b_, off); }
    void i16(size_t off, int16_t& v) { v = get_i16(b_, off); }
    void i32(size_t off, int32_t& v) { v = get_i32(b_, off); }
    void str(size_t off, size_t cap, std::string& s) { s = get_str(b_, off, cap, &clamped_); }
    void real6(size_t off, double& v) { v = real6_decode(b_.subspan(off).first<6>()); }
    template <size_t N>
    void bytes(size_t off, std::array<uint8_t, N>& a) {
        std::copy_n(b_.begin() + off, N, a.begin());
    }
    template <class R>
    void record(size_t off, R& r) {
        r.decode(b_.subspan(off, R::SIZE));
        clamped_ = clamped_ || r.clamped;
    }

    bool clamped() const { return clamped_; }

private:
    Bytes b_;
    bool clamped_ = false;
};

// Writes over an image that already holds the record's old bytes; a field
// whose value is unchanged keeps its exact old encoding (a boolean stored as
// 2, a real with exponent 0 and a non-zero mantissa, a string's length byte
// above its capacity).
class FieldWriter {
public:
    explicit FieldWriter(MutableBytes b) : b_(b) {}

    void u8(size_t off, uint8_t v) { b_[off] = v; }
    void ch(size_t off, char v) { b_[off] = static_cast<uint8_t>(v); }
    void boolean(size_t off, bool v) {
        if ((b_[off] != 0) != v) b_[off] = v ? 1 : 0;
    }
    void u16(size_t off, uint16_t v) { put_u16(b_, off, v); }
    void i16(size_t off, int16_t v) { put_i16(b_, off, v); }
    void i32(size_t off, int32_t v) { put_i32(b_, off, v); }
    // An unchanged text keeps its stored bytes, even a length byte above the
    // capacity as the editors leave it in blank-filled records.
    void str(size_t off, size_t cap, const std::string& s) {
        const size_t len = std::min<size_t>(b_[off], cap);
        if (s.size() == len && std::equal(s.begin(), s.end(), b_.begin() + off + 1,
                                          [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
            return;
        put_str(b_, off, cap, s);
    }
    void real6(size_t off, double v) {
        const auto field = b_.subspan(off).first<6>();
        const double old = real6_decode(field);
        if (old == v && std::signbit(old) == std::signbit(v)) return;
        const REAL6 r = real6_encode(v);
        std::copy(r.begin(), r.end(), field.begin());
    }
    template <size_t N>
    void bytes(size_t off, const std::array<uint8_t, N>& a) {
        std::copy(a.begin(), a.end(), b_.begin() + off);
    }
    template <class R>
    void record(size_t off, const R& r) {
        r.encode(b_.subspan(off, R::SIZE));
    }

private:
    MutableBytes b_;
};

template <class Self, size_t N>
struct Record {
    static constexpr size_t SIZE = N;

    // The bytes last decoded (zero for a new record); encode starts from them.
    std::array<uint8_t, N> raw{};
    // Set by decode when a string's length byte was above its capacity.
    bool clamped = false;

    // False, and nothing changed, when fewer than SIZE bytes are given.
    bool decode(Bytes in) {
        if (in.size() < N) return false;
        std::copy_n(in.begin(), N, raw.begin());
        FieldReader r{Bytes(raw)};
        Self::map(r, static_cast<Self&>(*this));
        clamped = r.clamped();
        return true;
    }

    // Writes exactly SIZE bytes; false, and nothing written, when `out` is
    // shorter.
    bool encode(MutableBytes out) const {
        if (out.size() < N) return false;
        std::copy(raw.begin(), raw.end(), out.begin());
        FieldWriter w(out.first(N));
        Self::map(w, static_cast<const Self&>(*this));
        return true;
    }

    std::array<uint8_t, N> bytes() const {
        std::array<uint8_t, N> out{};
        encode(out);
        return out;
    }

    // A new record when fewer than SIZE bytes are given.
    static Self from_bytes(Bytes in) {
        Self s;
        s.decode(in);
        return s;
    }

    // A record as read from SIZE bytes of `fill` (the editors and the log
    // start new records from all blanks).
    static Self filled(uint8_t fill) {
        std::array<uint8_t, N> b;
        b.fill(fill);
        return from_bytes(b);
    }
};

}  // namespace cvn
