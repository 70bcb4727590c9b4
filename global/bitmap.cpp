/*
 * Reads and writes flags packed into record byte arrays. The set functions check the member
 * number, split it into a byte index and a bit position, and leave the bit work to byte_bit and
 * set_byte_bit. The conference functions shift two-bit fields themselves.
 */
#include "global/bitmap.h"

namespace cvn {

bool byte_bit(uint8_t b, int k) { return k >= 0 && k <= 7 && ((b >> k) & 1) != 0; }

void set_byte_bit(uint8_t& b, int k, bool value) {
    if (k < 0 || k > 7) return;
    const auto mask = static_cast<uint8_t>(1u << k);
    b = value ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
}

bool GETBIT(const BITMAP& map, int n) {
    if (n < 1 || n > 40) return false;
    return byte_bit(map.BITS[(n - 1) / 8], (n - 1) % 8);
}

void SETBIT(BITMAP& map, int n, bool value) {
    if (n < 1 || n > 40) return;
    set_byte_bit(map.BITS[(n - 1) / 8], (n - 1) % 8, value);
}

bool IN_SET255(const BITMAP255& set, int n) {
    if (n < 0 || n > 255) return false;
    return byte_bit(set.BITS[n / 8], n % 8);
}

void PUT_SET255(BITMAP255& set, int n, bool value) {
    if (n < 0 || n > 255) return;
    set_byte_bit(set.BITS[n / 8], n % 8, value);
}

int GET_CONF_ACCESS(const MACTYPE& mac, int n) {
    if (n < 1 || n > 256) return ACCESS_NONE;
    // Conference 6 gives byte 1 and shift 2, so its level sits in bits 2 and 3 of that byte.
    const int shift = 2 * ((n - 1) % 4);
    return (mac.BITS[(n - 1) / 4] >> shift) & 3;
}

void SET_CONF_ACCESS(MACTYPE& mac, int n, int value) {
    if (n < 1 || n > 256) return;
    const int shift = 2 * ((n - 1) % 4);
    uint8_t& b = mac.BITS[(n - 1) / 4];
    // Clears the old pair first, since OR alone could not lower a level. Just the low two bits of
    // value are kept, so 4 would store 0.
    b = static_cast<uint8_t>((b & ~(3u << shift)) | ((static_cast<unsigned>(value) & 3u) << shift));
}

}  // namespace cvn
