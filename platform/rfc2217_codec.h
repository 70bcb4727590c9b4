// Payloads of the COM-port option's subnegotiations (IAC SB 44 <payload>
// IAC SE), shared by the host's client and the modem bank's server.
//
// A payload is the subcommand byte followed by its value, unescaped: libtelnet
// escapes IAC bytes when it sends a subnegotiation and removes the escapes
// when it hands one over. frame() gives the escaped wire form for a peer that
// writes raw bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/rfc2217.h"

namespace cvn::rfc2217 {

using Payload = std::vector<std::uint8_t>;

// A subcommand with its value bytes; codes from a server are 100 higher.
Payload command(std::uint8_t code, std::span<const std::uint8_t> value);

// SET-BAUDRATE: the speed as four bytes, most significant first (0 asks).
Payload set_baudrate(std::uint32_t bits_per_second, bool from_server = false);
// One-byte subcommands: SET-CONTROL, SET-DATASIZE, SET-PARITY, SET-STOPSIZE,
// SET-MODEMSTATE-MASK, NOTIFY-MODEMSTATE and the rest.
Payload one_byte(std::uint8_t code, std::uint8_t value, bool from_server = false);
inline Payload set_control(std::uint8_t value, bool from_server = false) {
    return one_byte(SET_CONTROL, value, from_server);
}
inline Payload set_modemstate_mask(std::uint8_t mask) {
    return one_byte(SET_MODEMSTATE_MASK, mask);
}
// The server's NOTIFY-MODEMSTATE (107) with the given line bits.
inline Payload notify_modemstate(std::uint8_t state) {
    return one_byte(NOTIFY_MODEMSTATE, state, true);
}

// Modem-state byte for the current DCD and RI, with the delta bits set for
// what changed since `previous` (a byte of the same kind).
std::uint8_t modem_state(bool dcd, bool ri, std::uint8_t previous);

// A received payload split into its code and value; nullopt when empty.
struct Command {
    std::uint8_t code = 0;
    std::span<const std::uint8_t> value;
    bool from_server() const { return code >= SERVER_OFFSET; }
    // The code with the server's offset removed.
    std::uint8_t base() const { return from_server() ? code - SERVER_OFFSET : code; }
};
std::optional<Command> parse(std::span<const std::uint8_t> payload);

// The speed of a SET-BAUDRATE value; nullopt unless it is four bytes.
std::optional<std::uint32_t> baudrate_of(std::span<const std::uint8_t> value);

// IAC SB 44 <payload with IAC doubled> IAC SE.
std::vector<std::uint8_t> frame(std::span<const std::uint8_t> payload);

// SET-PARITY and SET-STOPSIZE values used by the host (8N1).
inline constexpr std::uint8_t PARITY_NONE = 1;
inline constexpr std::uint8_t STOPSIZE_1 = 1;

}  // namespace cvn::rfc2217
