// Flag sets stored in the records: the 40-member BITMAP, the 256-member sets
// and the two-bit-per-conference access map.
#pragma once

#include <array>
#include <cstdint>

namespace cvn {

// Member n (1..40) is bit (n-1) mod 8 of byte (n-1) div 8.
struct BITMAP {
    std::array<uint8_t, 5> BITS{};
    bool operator==(const BITMAP&) const = default;
};
using BITVALUE = int;

// Member n (0..255) is bit n mod 8 of byte n div 8.
struct BITMAP255 {
    std::array<uint8_t, 32> BITS{};
    bool operator==(const BITMAP255&) const = default;
};
using ZIPTYPE = BITMAP255;
using WELCOME_FLAG_TYPE = BITMAP255;
using CHARSET = BITMAP255;

// Two bits per conference n: bits 2*((n-1) mod 4) (low) and the next (high)
// of byte (n-1) div 4.
struct MACTYPE {
    std::array<uint8_t, 64> BITS{};
    bool operator==(const MACTYPE&) const = default;
};

// Conference access levels held in a MACTYPE.
inline constexpr int ACCESS_NONE = 0;
inline constexpr int ACCESS_READ = 1;
inline constexpr int ACCESS_NORMAL = 2;
inline constexpr int ACCESS_SYSOP = 3;

// Members outside the set's range read as clear and are never stored: a bad
// number from a file must not reach a neighbouring field.
bool GETBIT(const BITMAP& map, int n);
void SETBIT(BITMAP& map, int n, bool value);
bool IN_SET255(const BITMAP255& set, int n);
void PUT_SET255(BITMAP255& set, int n, bool value);
// Conferences 1..256 fit the 64 bytes; the caller's conferences are 1..255.
int GET_CONF_ACCESS(const MACTYPE& mac, int n);
void SET_CONF_ACCESS(MACTYPE& mac, int n, int value);

// Bit k (0..7) of a byte; other k read as clear and are ignored on setting.
bool byte_bit(uint8_t b, int k);
void set_byte_bit(uint8_t& b, int k, bool value);
// The same with bit numbers counted from 1, as the conference and file-area
// FLAGS bytes number them (ECHO_MESS 1, USER_NAME_ON_DIR 2, ...).
inline bool byte_flag(uint8_t b, int n) { return byte_bit(b, n - 1); }
inline void set_byte_flag(uint8_t& b, int n, bool value) { set_byte_bit(b, n - 1, value); }

}  // namespace cvn
