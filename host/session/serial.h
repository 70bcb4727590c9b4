// State and operations of the serial driver over the platform line.
//
// The driver keeps the board's two rings (INPUT_BUF and OUTPUT_BUF bytes,
// positions 1..size) and the receive rules the UART's interrupt applied:
// ^S/^P pause, ^C/^K abort, ESC may request a chat, a full ring drops. There
// is no interrupt here: SERIAL_POLL does its work, and every poll, wait and
// driver call that needs fresh bytes runs it. Bytes leaving the transmit
// ring are collected and handed to the line in batches, so a one-byte ring
// does not cost one system call per byte.
//
// Flags the receive rules set: OutputState::pause, abort_request (read:
// enter_on_abort), ConsoleState::chat_request (read: InputState::console_keys,
// SessionState::user_chat).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/session/session_state.h"
#include "platform/files.h"
#include "platform/line.h"

namespace cvn::host {

struct Host;

// The batch is handed to the line when it reaches this size, and at every
// poll; the size a telnet line takes in one write, so a long listing costs
// no more writes than the same bytes sent straight to the port.
inline constexpr std::size_t SERIAL_BATCH = 8192;

int COM_INSTALL(Host& h, int port);
void COM_REMOVE(Host& h);
// The line went away under the installed driver (the modem bank ended, the
// device was unplugged): nothing more comes or goes on it.
bool line_gone(const Host& h);
// For a line that is gone and can come back: opens the COM port again, at
// once when its name was made again (the watch saw it) and otherwise every
// few seconds. True when a new line is installed (speed and format are
// for the caller to set, as after COM_INSTALL).
bool reattach_line(Host& h);
// What a wait for the gone line's return should also wake on (null: no
// watch), and the seconds until reattach_line wants to try again (negative
// when it never will).
platform::Waitable* line_watch(Host& h);
// After a COM_INSTALL that found no port: COM_INSTALL again when the port's
// name is made anew and every few seconds, for up to `seconds`; the last
// result (0 once it is installed).
int await_com_port(Host& h, int port, double seconds);
double reattach_wait(const Host& h);
void SET_SPEED(Host& h, unsigned bps);
void SET_FORMAT(Host& h, int code, int stop_bits);
void SEND_BYTE(Host& h, std::uint8_t b);
void SEND_STRING(Host& h, std::string_view s);
bool BYTE_READY(Host& h);
std::uint8_t GET_BYTE(Host& h);
bool CARRIER(Host& h);
// Waits up to `seconds` for the line to report carrier; false when it did not
// (a line just opened knows its modem's state only once the peer reports it).
bool wait_for_carrier(Host& h, double seconds);
bool OUTPUT_EMPTY(Host& h);
void DTR_ON(Host& h);
void DTR_OFF(Host& h);
void FLUSH_INPUT(Host& h);
void FLUSH_OUTPUT(Host& h);
void DRAIN_AND_REMOVE(Host& h);
// A program that owns the port (a transfer protocol) gets the line itself:
// the driver drains and steps aside without closing it, and takes the same
// line back afterwards (a fresh one from COM_INSTALL when none is given).
std::unique_ptr<platform::ComPort> release_line(Host& h);
int reinstall_line(Host& h, int port, std::unique_ptr<platform::ComPort> line);
void DELAY_SECONDS(Host& h, double seconds);
// A retry pause of `seconds` while another node holds `path`: waits on the
// lock itself and ends with the file open in `f` (true) the moment it is
// let go; otherwise the pause lasts its full time (the line pumped for what
// is left when the open failed for another reason) and `f` holds the error.
bool pause_for_file(Host& h, platform::File& f, const std::string& path, platform::OpenMode mode,
                    double seconds);
// Waits until the transmit ring, the batch and the line's own queue are
// empty; gives up when the line is gone or takes nothing for 10 seconds.
void drain_output(Host& h);

// What the interrupt handler did: pull the line's bytes through the receive
// rules, drain the transmit ring and hand everything queued to the line.
void SERIAL_POLL(Host& h);
// The same for a poll between two characters of output: the batch goes to
// the line only once it is SERIAL_BATCH bytes or 50 ms old (and at every
// wait), so output polled per character is still written in batches.
void serial_service(Host& h);
// The same with the caller's reading of the monotonic clock.
void serial_service(Host& h, double now);
// SEND_BYTE for each of n bytes, in bulk while the batch has room. Stops
// after a byte that had to go the slow way (the batch handed to the line or
// waited for): `slow` is set and the count queued so far returned, so the
// output path can look at the keys again before the rest.
std::size_t send_run(Host& h, const std::uint8_t* p, std::size_t n, bool& slow);
bool serial_installed(const Host& h);
// CARRIER as the last read of the line left it (no read now).
bool carrier_as_polled(const Host& h);
// The line holds received bytes in memory that no poll has taken yet.
bool serial_input_waiting(const Host& h);
// The line as something to wait on (nullptr when not installed). While a
// batch waits for the line, a wait also ends when the line takes it.
platform::Waitable* serial_waitable(Host& h);
// One received byte through the interrupt's rules (ring, control bytes).
void serial_receive(Host& h, std::uint8_t b);

}  // namespace cvn::host
