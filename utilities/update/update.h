// The pointer update: for one network node, the next sequence number of
// every message base (the network-mail base first, then conferences
// 1..255), kept in <NODEID>.PTR for the mail-exchange program's next export.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace cvn::update {

inline constexpr std::size_t POINTERS = 256;
inline constexpr std::size_t POINTER_FILE_SIZE = POINTERS * 4;

using Pointers = std::array<std::int32_t, POINTERS>;

// The 1024-byte record: 256 signed 32-bit little-endian entries.
Pointers decode_pointers(std::span<const std::uint8_t, POINTER_FILE_SIZE> bytes);
std::array<std::uint8_t, POINTER_FILE_SIZE> encode_pointers(const Pointers& p);

using Env = std::function<std::optional<std::string>(const std::string&)>;

// The program: arguments as main gets them, the environment, and where the
// texts go. Returns the exit code (0, or 255 on every error).
int run(int argc, char** argv, const Env& env, std::FILE* out);

}  // namespace cvn::update
