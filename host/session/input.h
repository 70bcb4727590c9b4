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
#include "platform/clock.h"

namespace cvn::host {

struct Host;

struct InputState {
    // The tick: the monotonic time up to which whole seconds were counted;
    // negative until the first poll.
    double tick_base = -1.0;
    std::uint16_t inactivity = 0;      // seconds left before an inactivity logoff

    // Time checks on and logoff requested are SessionState::time_checks and
    // SessionState::logoff_request.
    bool warning_given = false;
    bool reminder_given = false;
    std::uint16_t reminder_at = 0;     // inactivity counter at the last bell
    long next_status_refresh = -1;     // seconds-on value; -1 after logon
    bool console_keys = true;          // the sysop's control keys act
    // Monotonic time the keyboard device was last asked for keys; it is
    // asked at most every 10 ms unless keys already wait in memory.
    double last_key_poll = -1.0;

    // The local key ring (KBBUFF_SIZE keys; more are dropped).
    std::array<std::uint8_t, 10> ring{};
    std::size_t ring_head = 0, ring_tail = 0, ring_count = 0;

    // The line being edited is kept apart from the stacked input, so output
    // while a caller types (the time warning) is not taken for a prompt to
    // suppress.
    std::string typed;                 // the line INPUT_LINE is editing (80)
    std::string stacked;               // stacked input: typed and not yet used (80)
    std::string wrap_carry;            // 255
    std::string recall;                // 80
    std::string last_answer;           // 80
    std::uint8_t pending_key = 0;      // set by the message reader
    bool pending_key_enabled = false;
    bool preset = false;               // placed by the line editor
    std::string preset_text;           // 80
    bool length_relaxed = true;

    // Import as keyboard: the lines of the file the console opened, fed as
    // keys line by line with a carriage return after each.
    bool import_on = false;
    std::string import_path;
    std::vector<std::string> import_lines;
    std::size_t import_index = 0;      // line being fed
    std::size_t import_pos = 0;        // next character of that line

    ReentryState reentry;
};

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
