// Telnet Com Port Control Option (RFC 2217): the codes both ends of a COM-port
// socket use. The host is the client (it owns DTR and the port settings); the
// modem bank is the server (it reports carrier and ring).
#pragma once

#include <cstdint>

namespace cvn::rfc2217 {

inline constexpr std::uint8_t COM_PORT_OPTION = 44;

// Client-to-server subcommands; the server answers with the same code + 100.
inline constexpr std::uint8_t SIGNATURE = 0;
inline constexpr std::uint8_t SET_BAUDRATE = 1;
inline constexpr std::uint8_t SET_DATASIZE = 2;
inline constexpr std::uint8_t SET_PARITY = 3;
inline constexpr std::uint8_t SET_STOPSIZE = 4;
inline constexpr std::uint8_t SET_CONTROL = 5;
inline constexpr std::uint8_t NOTIFY_LINESTATE = 6;
inline constexpr std::uint8_t NOTIFY_MODEMSTATE = 7;
inline constexpr std::uint8_t FLOWCONTROL_SUSPEND = 8;
inline constexpr std::uint8_t FLOWCONTROL_RESUME = 9;
inline constexpr std::uint8_t SET_LINESTATE_MASK = 10;
inline constexpr std::uint8_t SET_MODEMSTATE_MASK = 11;
inline constexpr std::uint8_t PURGE_DATA = 12;
inline constexpr std::uint8_t SERVER_OFFSET = 100;

// Subcommands of this suite's own, beyond RFC 2217's (a server that does not
// know them ignores them), for the modem bank's character translation.
// CHARSET with CHARSET_ASK asks for the caller's character set, with
// CHARSET_CP437 or CHARSET_UTF8 sets it for the rest of the call, with
// CHARSET_LEARNT goes back to what the caller's terminal said. The server
// answers, and reports every change, with CHARSET + 100 and the set in use
// (CHARSET_NONE while no caller is on line).
inline constexpr std::uint8_t CHARSET = 40;
inline constexpr std::uint8_t CHARSET_NONE = 0;
inline constexpr std::uint8_t CHARSET_ASK = 0;
inline constexpr std::uint8_t CHARSET_CP437 = 1;
inline constexpr std::uint8_t CHARSET_UTF8 = 2;
inline constexpr std::uint8_t CHARSET_LEARNT = 3;
// TRANSPARENT 1: bytes pass the server unchanged both ways (a program that
// owns the line is running); 0: translated again. Answered with +100.
inline constexpr std::uint8_t TRANSPARENT = 41;

// SET-CONTROL values.
inline constexpr std::uint8_t CONTROL_REQUEST_DTR = 7;
inline constexpr std::uint8_t CONTROL_DTR_ON = 8;
inline constexpr std::uint8_t CONTROL_DTR_OFF = 9;
inline constexpr std::uint8_t CONTROL_RTS_ON = 11;
inline constexpr std::uint8_t CONTROL_RTS_OFF = 12;

// NOTIFY-MODEMSTATE bits.
inline constexpr std::uint8_t MODEM_DCD = 0x80;
inline constexpr std::uint8_t MODEM_RI = 0x40;
inline constexpr std::uint8_t MODEM_DSR = 0x20;
inline constexpr std::uint8_t MODEM_CTS = 0x10;
inline constexpr std::uint8_t MODEM_DELTA_DCD = 0x08;
inline constexpr std::uint8_t MODEM_TRAILING_RI = 0x04;
inline constexpr std::uint8_t MODEM_DELTA_DSR = 0x02;
inline constexpr std::uint8_t MODEM_DELTA_CTS = 0x01;

}  // namespace cvn::rfc2217
