/*
 * Builds and reads COM-port option payloads as plain byte vectors. The builders put a subcommand
 * byte before its value and add the server's offset on request. parse() and baudrate_of() go the
 * other way and report malformed input as nullopt. Payloads stay unescaped until frame() wraps one
 * for the wire.
 */
#include "platform/rfc2217_codec.h"

namespace cvn::rfc2217 {

namespace {
constexpr std::uint8_t IAC = 255;
constexpr std::uint8_t SB = 250;
constexpr std::uint8_t SE = 240;
}  // namespace

Payload command(std::uint8_t code, std::span<const std::uint8_t> value) {
    Payload p;
    p.reserve(1 + value.size());
    p.push_back(code);
    p.insert(p.end(), value.begin(), value.end());
    return p;
}

Payload set_baudrate(std::uint32_t bps, bool from_server) {
    // Shifting fixes the byte order whatever the host's own: 19200 (0x4B00) gives 0, 0, 75, 0.
    const std::uint8_t v[4] = {static_cast<std::uint8_t>(bps >> 24), static_cast<std::uint8_t>(bps >> 16),
                               static_cast<std::uint8_t>(bps >> 8), static_cast<std::uint8_t>(bps)};
    return command(static_cast<std::uint8_t>(SET_BAUDRATE + (from_server ? SERVER_OFFSET : 0)), v);
}

Payload one_byte(std::uint8_t code, std::uint8_t value, bool from_server) {
    return Payload{static_cast<std::uint8_t>(code + (from_server ? SERVER_OFFSET : 0)), value};
}

std::uint8_t modem_state(bool dcd, bool ri, std::uint8_t previous) {
    std::uint8_t s = 0;
    if (dcd) s |= MODEM_DCD;
    if (ri) s |= MODEM_RI;
    // A previous byte of 0x40 with carrier now up and ring ended gives 0x80 + 0x08 + 0x04 = 0x8C.
    if (dcd != ((previous & MODEM_DCD) != 0)) s |= MODEM_DELTA_DCD;
    // The trailing edge of a ring is the only RI change RFC 2217 reports.
    if (!ri && (previous & MODEM_RI)) s |= MODEM_TRAILING_RI;
    return s;
}

std::optional<Command> parse(std::span<const std::uint8_t> payload) {
    if (payload.empty()) return std::nullopt;
    // The value is a view into the payload, so those bytes must outlive the Command.
    return Command{payload[0], payload.subspan(1)};
}

std::optional<std::uint32_t> baudrate_of(std::span<const std::uint8_t> v) {
    if (v.size() != 4) return std::nullopt;
    return (std::uint32_t{v[0]} << 24) | (std::uint32_t{v[1]} << 16) | (std::uint32_t{v[2]} << 8) | v[3];
}

std::vector<std::uint8_t> frame(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out{IAC, SB, COM_PORT_OPTION};
    for (std::uint8_t b : payload) {
        out.push_back(b);
        // A single 255 in the data would read as the start of a telnet command.
        if (b == IAC) out.push_back(IAC);
    }
    out.push_back(IAC);
    out.push_back(SE);
    return out;
}

}  // namespace cvn::rfc2217
