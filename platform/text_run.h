// Finding the next control byte in text, eight bytes at a time.
//
// The output path, the ANSI writer and the screen each treat only a few
// control bytes (all below 32) apart from the rest; listings are long runs
// of ordinary bytes between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cvn::platform {

// Length of the leading part of p[0..n) that holds no byte below 32.
inline std::size_t run_without_controls(const std::uint8_t* p, std::size_t n) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::size_t i = 0;
    while (i + 8 <= n) {
        std::uint64_t x;
        std::memcpy(&x, p + i, 8);
        // Non-zero exactly when some byte of x is below 32.
        if (((x - ones * 32) & ~x & highs) != 0) break;
        i += 8;
    }
    while (i < n && p[i] >= 32) ++i;
    return i;
}

inline std::size_t run_without_controls(const char* p, std::size_t n) {
    return run_without_controls(reinterpret_cast<const std::uint8_t*>(p), n);
}

}  // namespace cvn::platform
