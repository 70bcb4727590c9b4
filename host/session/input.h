// State and operations of input, time limits and inactivity.
//
// Keys come from the import file, the local key ring or the serial driver.
// There is no timer interrupt: each poll applies the tick rules once for
// every whole second the monotonic clock has moved on since the last poll.
// Every wait is a Clock::wait() on the line and the keyboard. What may run
// inside a key poll is in host/session/reentry.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "global/bitmap.h"
#include "host/session/reentry.h"
#include "host/session/session_state.h"
#include "platform/clock.h"

namespace cvn::host {

struct Host;

// allowed: usually CoreState::input_chars.
std::string INPUT_LINE(Host& h, int max_length, const CHARSET& allowed, bool ucase, bool echo,
                       bool wrap);
int GET_KEY(Host& h);
void POLL_KEYS(Host& h);
// True when POLL_KEYS has something in memory to act on: a pause or abort
// flag, a chat to start, keys or line bytes already received. Between the
// characters of a run of output this is the part of the poll done for each.
bool poll_keys_due(const Host& h);
// ONLINE as the last poll left it, without reading the line again.
bool online_as_polled(const Host& h);
void TIME_CHECK(Host& h, int n);
bool ONLINE(Host& h);

// The next key without waiting (import, local ring, serial); 255 = none.
int next_available_key(Host& h);
// One pass over the local keyboard: console keys, extended keys to
// SYSOP_KEY, keys into the ring.
void local_keyboard(Host& h);
// A key into the local key ring, as if the sysop had typed it (dropped when
// the ring is full).
void put_local_key(Host& h, std::uint8_t key);
// Applies the tick rules for every whole second passed since the last call.
void apply_ticks(Host& h);
// The tick starts again from now: time spent in a child program (the shell,
// an external, a transfer), when the PC's timer handler was removed, is not
// counted. Call it when the child has ended.
void restart_ticks(Host& h);
// Waits up to `seconds` for the line or the keyboard (no processor time).
void wait_for_input(Host& h, double seconds);

// Inactivity counter := INACTIVITY_TIME, no reminder given.
void reset_inactivity(Host& h);
// Empties the serial receive buffer and the stacked input.
void flush_input(Host& h);
void flush_key_ring(Host& h);
bool stacked_pending(const Host& h);

// "10:05am" and "Mar 10, 2026" as the logoff messages show them.
std::string time_text(const platform::LocalTime& t);
std::string date_text(const platform::LocalTime& t);

// Starts feeding the lines of a text file as keys; a running import is
// stopped first. Returns 0 or the DOS error of reading the file.
int start_import(Host& h, std::string_view path);
void stop_import(Host& h);

}  // namespace cvn::host
