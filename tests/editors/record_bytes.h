// Record files read and written whole by the editor tests.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace cvn::editors::testing {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

template <class R>
std::vector<std::uint8_t> bytes_of(const R& r) {
    const auto b = r.bytes();
    return {b.begin(), b.end()};
}

template <std::size_t N>
std::vector<std::uint8_t> bytes_of(const std::array<std::uint8_t, N>& b) {
    return {b.begin(), b.end()};
}

template <class R>
std::vector<std::uint8_t> record_file(const std::vector<R>& records) {
    std::vector<std::uint8_t> out;
    for (const R& r : records) {
        const auto b = r.bytes();
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

}  // namespace cvn::editors::testing
