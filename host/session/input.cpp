// Keys, the line editor, and the clocks of a call.
#include "host/session/input.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "global/constants.h"
#include "global/text.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/session/chat.h"
#include "host/session/console.h"
#include "host/session/log.h"
#include "host/session/modem.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "platform/files.h"
#include "platform/keyboard.h"

namespace cvn::host {

namespace {

// Bound for the recall text, the stacked rest and the remembered last answer, and the typing limit
// of a line without wrap.
constexpr std::size_t LINE_CAP = 80;
// Seconds. Least gap between two key probes while the keyboard reports nothing pending.
constexpr double KEYBOARD_POLL_INTERVAL = 0.01;

// A full ring drops the new key and keeps the older ones. The count tells full from empty, since
// head equals tail in both cases.
void ring_put(InputState& in, std::uint8_t k) {
    if (in.ring_count >= in.ring.size()) return;
    in.ring[in.ring_head] = k;
    in.ring_head = (in.ring_head + 1) % in.ring.size();
    ++in.ring_count;
}

// Gives -1 when empty, because 0 is a key value that can be stored.
int ring_take(InputState& in) {
    if (in.ring_count == 0) return -1;
    const std::uint8_t k = in.ring[in.ring_tail];
    in.ring_tail = (in.ring_tail + 1) % in.ring.size();
    --in.ring_count;
    return k;
}

// Plays the import file as if it were typed: the characters of a line, then 13 for its end. Past
// the last line the import stops itself with one more 13, so the lines "ab" and "" give a, b, 13,
// 13, 13.
int import_key(Host& h) {
    InputState& in = h.in;
    if (in.import_index < in.import_lines.size()) {
        const std::string& line = in.import_lines[in.import_index];
        if (in.import_pos < line.size()) return static_cast<std::uint8_t>(line[in.import_pos++]);
        ++in.import_index;
        in.import_pos = 0;
        return 13;
    }
    stop_import(h);
    STATUS_LINE_2(h);
    return 13;
}

std::string two_digits(long n) { return zero_pad(n, 2); }

// Negative means there is no clock; the tick and poll code tests for that.
double now_mono(const Host& h) { return h.os.clock != nullptr ? h.os.clock->monotonic() : -1.0; }

// The tick rules with the caller's reading of the monotonic clock.
void apply_ticks_at(Host& h, double now) {
    if (h.os.clock == nullptr) return;
    // The first reading, or a clock that went backwards, only sets the base; no time is counted.
    if (h.in.tick_base < 0 || now < h.in.tick_base) {
        h.in.tick_base = now;
        return;
    }
    // Only whole seconds are counted and the base moves by just those, so fractions are not lost:
    // base 10.0 and now 12.7 count 2, and the base becomes 12.0.
    const double whole = std::floor(now - h.in.tick_base);
    if (whole < 1) return;
    h.in.tick_base += whole;
    // Counted in 32 bits, stored as the words they are.
    const auto secs = static_cast<std::uint32_t>(std::min(whole, 4.0e9));
    SessionState& s = h.session;
    s.seconds_since_logon = static_cast<std::uint16_t>(s.seconds_since_logon + secs);
    // A chat costs the caller neither call time nor inactivity, only time since logon. The base
    // has already moved, so the chat's seconds are not charged afterwards either.
    if (h.console.chat_running) return;
    s.seconds_on = static_cast<std::uint16_t>(s.seconds_on + secs);
    // Stops at 0 instead of wrapping to a large value: 3 seconds left and 5 elapsed give 0, which
    // GET_KEY takes as expired.
    h.in.inactivity = secs >= h.in.inactivity ? 0 : static_cast<std::uint16_t>(h.in.inactivity - secs);
}

void time_check_at(Host& h, double now);
bool local_keyboard_at(Host& h, double now);

// Ticks until the status line refresh that matters. A sysop watching the
// status windows sees the call's seconds, so it comes every 10 s. With
// nobody to see them (no terminal, windows off, a dark screen) only the
// minute counts: the clock and the sysop's availability schedule move on
// minutes, so the first refresh due in a new minute is the one to wake for.
long ticks_to_status_refresh(const Host& h) {
    const SessionState& s = h.session;
    const InputState& in = h.in;
    const long due = in.next_status_refresh + 1 - static_cast<long>(s.seconds_on);
    if (!h.os.headless && h.os.screen != nullptr && status_windows(h)) return due;
    const platform::LocalTime t = h.os.clock->now();
    if (t.hour * 60 + t.minute != in.status_minute) return due;
    const double to_minute = 60.0 - t.second - t.hundredths / 100.0;
    const double since_tick = std::max(0.0, h.os.clock->monotonic() - in.tick_base);
    return std::max(due, static_cast<long>(std::ceil(since_tick + to_minute)));
}

// Whole seconds of ticks until the first of the prompt's timed rules can
// fire: an inactivity bell or logoff, the two-minute warning, time up, the
// status line's refresh. Capped at a minute; 1 while the second-by-second
// rules cannot be foreseen (a chat freezes the counters, output is waiting
// in the driver, a serial port's carrier must be asked for).
long seconds_to_next_rule(const Host& h) {
    const SessionState& s = h.session;
    const InputState& in = h.in;
    if (h.console.chat_running || !h.serial.batch.empty() || !h.serial.transmit.empty()) return 1;
    if (h.serial.line && !h.serial.line->carrier_changes_wake()) return 1;
    long next = 60;
    const auto consider = [&next](long n) { next = std::min(next, std::max(n, 1L)); };
    if (h.config.INACTIVITY_TIME != 0) {
        consider(in.inactivity);
        if (in.inactivity > h.config.INACTIVITY_REMIND)
            consider(in.inactivity - h.config.INACTIVITY_REMIND);
        else if (in.reminder_given)
            consider(static_cast<long>(in.inactivity) - (static_cast<long>(in.reminder_at) - 5));
        else
            consider(1);
    }
    if (s.seconds_on < s.call_limit) {
        const auto warn_at = static_cast<std::uint16_t>(s.call_limit - 120);
        if (!in.warning_given && warn_at > s.seconds_on) consider(warn_at - s.seconds_on);
        consider(s.call_limit - s.seconds_on);
    }
    if (s.mode != WAITING) consider(ticks_to_status_refresh(h));
    return next;
}

}  // namespace

// ------------------------------------------------------------------ clock

void apply_ticks(Host& h) { apply_ticks_at(h, now_mono(h)); }

// Forgets the time since the last count, so it is charged to nobody.
void restart_ticks(Host& h) {
    h.in.tick_base = h.os.clock != nullptr ? h.os.clock->monotonic() : -1.0;
}

void wait_for_input(Host& h, double seconds) {
    if (h.os.clock == nullptr) return;
    platform::Waitable* what[2] = {serial_waitable(h), h.os.keyboard};
    h.os.clock->wait(std::span<platform::Waitable* const>(what, 2), seconds);
    act_on_stop(h);
}

// 12-hour form in which hours 0 and 12 both show as 12: 0:05 gives "12:05am", 13:07 gives
// "1:07pm".
std::string time_text(const platform::LocalTime& t) {
    int hour = t.hour % 12;
    if (hour == 0) hour = 12;
    return int_to_text(hour) + ":" + two_digits(t.minute) + (t.hour < 12 ? "am" : "pm");
}

std::string date_text(const platform::LocalTime& t) {
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Keeps the index inside the table even for a month outside 1 to 12.
    const int m = std::clamp(t.month, 1, 12);
    return std::string(months[m - 1]) + " " + int_to_text(t.day) + ", " + int_to_text(t.year);
}

// A logoff request outranks the carrier, so setting it ends the input loops even while the line is
// still up.
bool ONLINE(Host& h) {
    if (h.session.logoff_request) return false;
    if (h.session.mode == LOCAL) return true;
    return CARRIER(h);
}

void TIME_CHECK(Host& h, int n) {
    // n > 0 asked a multitasker for the rest of the time slice; here every
    // idle moment is already a poll() wait.
    (void)n;
    time_check_at(h, now_mono(h));
}

namespace {

void time_check_at(Host& h, double mono) {
    apply_ticks_at(h, mono);
    SessionState& s = h.session;
    if (s.mode != WAITING && h.in.next_status_refresh < static_cast<long>(s.seconds_on)) {
        h.in.next_status_refresh = static_cast<long>(s.seconds_on) + 9;
        h.in.status_minute = minute_of_day(h);
        STATUS_LINE_1(h);
    }
    if (!s.time_checks) return;
    if (s.seconds_on < s.call_limit) {
        const auto warn_at = static_cast<std::uint16_t>(s.call_limit - 120);
        if (s.seconds_on >= warn_at && !h.in.warning_given) {
            h.in.warning_given = true;
            const int left = s.call_limit - s.seconds_on;
            s.time_checks = false;
            const std::string copy = h.out.current_line;
            OUT_LINE(h, "");
            OUT_LINE(h, std::string(1, BEL) + " *** You have " + int_to_text(left / 60) + ":" +
                            two_digits(left % 60) + " minutes left.  *** ");
            OUT_TEXT(h, copy);
            s.time_checks = true;
        }
        return;
    }
    h.out.pause = false;
    h.out.abort_request = false;
    s.time_checks = false;
    OUT_LINE(h, "");
    OUT_LINE(h, std::string(1, BEL) + "Your time is up.");
    const platform::LocalTime now = h.os.clock->now();
    OUT_LINE(h, std::string(1, BEL) + s.user.NAME + " logging off at " + time_text(now) + " on " +
                    date_text(now) + ".");
    LOG_LINE(h, NOHEAD, PRIVATE, "Time Limit Expired");
    OUT_LINE(h, "Thanks for calling.");
    s.logoff_request = true;
}

}  // namespace

// Gives the full allowance again and re-arms the reminder; GET_KEY does this at the start of each
// wait.
void reset_inactivity(Host& h) {
    h.in.inactivity = h.config.INACTIVITY_TIME;
    h.in.reminder_given = false;
}

// ------------------------------------------------------------------ keys

void flush_key_ring(Host& h) {
    h.in.ring_head = h.in.ring_tail = h.in.ring_count = 0;
}

// Stacked answers go too, otherwise the next INPUT_LINE would answer itself from text typed ahead.
void flush_input(Host& h) {
    FLUSH_INPUT(h);
    h.in.stacked.clear();
}

bool stacked_pending(const Host& h) { return !h.in.stacked.empty(); }

void local_keyboard(Host& h) { local_keyboard_at(h, now_mono(h)); }

void put_local_key(Host& h, std::uint8_t key) { ring_put(h.in, key); }

namespace {

// True when it did anything that may have taken time (a chat, a key).
bool local_keyboard_at(Host& h, double now) {
    platform::Keyboard* kb = h.os.keyboard;
    InputState& in = h.in;
    bool acted = false;
    if (in.console_keys && h.console.chat_request && !h.console.chat_running) {
        CHAT(h);
        acted = true;
        now = now_mono(h);
    }
    if (kb == nullptr) return acted;
    if (!kb->pending() && h.os.clock != nullptr) {
        if (in.last_key_poll >= 0 && now - in.last_key_poll < KEYBOARD_POLL_INTERVAL &&
            now >= in.last_key_poll)
            return acted;
        in.last_key_poll = now;
    }
    if (!kb->key_available()) return acted;
    const int k = kb->read_key();
    if (k < 0) return acted;
    if (in.console_keys && k == 0 && kb->key_available()) {
        const int code = kb->read_key();
        if (code >= 0) {
            const auto scan = static_cast<std::uint8_t>(code);
            // A copy: the handler may take itself away.
            const auto handler = in.extended_key;
            if (!handler || !handler(scan)) SYSOP_KEY(h, scan);
        }
        return true;
    }
    ring_put(in, static_cast<std::uint8_t>(k));
    if (!in.console_keys || in.editor_keys) return true;
    switch (k) {
        case 3:
        case 11:
            h.out.abort_request = true;
            flush_key_ring(h);
            FLUSH_INPUT(h);
            if (h.out.pause || h.out.enter_on_abort) ring_put(in, 13);
            break;
        case 19: h.out.pause = true; break;
        case 27: h.console.chat_request = true; break;
        default: break;
    }
    return true;
}

}  // namespace

int next_available_key(Host& h) {
    {
        const PollFrame frame(h);
        if (!frame.refused()) local_keyboard(h);
    }
    int k = -1;
    if (h.in.import_on) {
        k = import_key(h);
    } else {
        k = ring_take(h.in);
        if (k < 0 && h.session.mode == REMOTE && serial_installed(h) && CARRIER(h) && BYTE_READY(h))
            k = GET_BYTE(h);
    }
    if (k < 0) return 255;
    return k == 127 && !h.in.editor_keys ? 8 : k;
}

void POLL_KEYS(Host& h) {
    const PollFrame frame(h);
    if (frame.refused()) return;
    // One reading of the clock serves the whole pass unless something in it
    // may have taken time.
    double now = now_mono(h);
    // Between characters of output the batch waits to be a batch.
    serial_service(h, now);
    bool acted = local_keyboard_at(h, now);
    OutputState& out = h.out;
    if (!out.abort) {
        if (out.pause || (out.abort_request && out.abort_allowed)) acted = true;
        if (out.pause) {
            flush_key_ring(h);
            FLUSH_INPUT(h);
            GET_KEY(h);
            out.pause = false;
            flush_key_ring(h);
            FLUSH_INPUT(h);
        }
        if (out.abort_request && out.abort_allowed) {
            out.abort_allowed = false;
            OUT_LINE(h, "^c");
            out.abort = true;
            out.abort_request = false;
        } else {
            out.abort = false;
        }
    }
    if (acted) now = now_mono(h);
    time_check_at(h, now);
}

// Mirrors the triggers of POLL_KEYS and local_keyboard_at without acting on them; a new trigger
// there needs a test here. The clocks are not covered.
bool poll_keys_due(const Host& h) {
    const OutputState& out = h.out;
    if (!out.abort && (out.pause || (out.abort_request && out.abort_allowed))) return true;
    if (h.in.console_keys && h.console.chat_request && !h.console.chat_running) return true;
    if (h.os.keyboard != nullptr && h.os.keyboard->pending()) return true;
    return serial_input_waiting(h);
}

// The same decisions as ONLINE, but on the carrier as last polled; keep the two in step.
bool online_as_polled(const Host& h) {
    if (h.session.logoff_request) return false;
    if (h.session.mode == LOCAL) return true;
    return carrier_as_polled(h);
}

int GET_KEY(Host& h) {
    reset_inactivity(h);
    InputState& in = h.in;
    for (;;) {
        apply_ticks(h);
        const int key = next_available_key(h);
        // An inactivity time of 0 (which the setup program allows) means no
        // inactivity logoff and no reminder bells.
        const bool watched = h.config.INACTIVITY_TIME != 0;
        if (!watched) {
        } else if (in.inactivity == 0) {
            h.out.pause = false;
            if (!h.out.current_line.empty()) OUT_LINE(h, "");
            const platform::LocalTime now = h.os.clock->now();
            OUT_TEXT(h, std::string(1, BEL));
            if (in.console_keys)
                OUT_LINE(h, h.session.user.NAME + " logging off due to inactivity at " + time_text(now) +
                                " on " + date_text(now) + "....");
            LOG_LINE(h, NOHEAD, PRIVATE, "Logged off due to inactivity");
            HANG_UP(h);
            // A local caller has no carrier to lose, and a modem that keeps
            // the line up must not bring the caller back.
            h.session.logoff_request = true;
        } else if (in.inactivity <= h.config.INACTIVITY_REMIND &&
                   (!in.reminder_given || in.reminder_at - in.inactivity > 4)) {
            const bool paused = h.out.pause;
            h.out.pause = false;
            OUT_TEXT(h, std::string(1, BEL));
            h.out.pause = paused;
            in.reminder_given = true;
            in.reminder_at = in.inactivity;
        }
        if (key != 255 || in.import_on || !ONLINE(h)) return key;
        TIME_CHECK(h, 2);
        if (!ONLINE(h)) return 255;
        // Sleep until input or the whole second at which the tick rules
        // next have something to do.
        double left = 1.0;
        if (in.tick_base >= 0 && h.os.clock != nullptr) {
            const double ticks = static_cast<double>(seconds_to_next_rule(h));
            left = std::clamp(in.tick_base + ticks - h.os.clock->monotonic(), 0.0, ticks);
        }
        wait_for_input(h, left);
    }
}

// ------------------------------------------------------------------ line editor

namespace {

// Working state of one INPUT_LINE call. The host, the character set and the line are references
// and must outlive it.
struct Editor {
    Host& h;
    const CHARSET& allowed;
    bool ucase;
    bool echo;
    bool wrap;
    // The wrap width with wrap, otherwise LINE_CAP; without wrap, take_token cuts the answer to
    // the requested length later.
    std::size_t work_max;
    std::string& line;
    // Set by Enter or a word wrap. A tab or recalled text may still be typing then; with wrap its
    // remaining characters go to the carry.
    bool ended = false;

    void type(std::uint8_t c) {
        if (ended) {
            // Re-typed characters after a word wrap belong to the next line.
            if (wrap && h.in.wrap_carry.size() < 255) h.in.wrap_carry.push_back(static_cast<char>(c));
            return;
        }
        if (ucase) c = static_cast<std::uint8_t>(std::toupper(c));
        if (!IN_SET255(allowed, c)) return;
        if (line.size() > work_max) {
            if (wrap) word_wrap(c);
            return;
        }
        line.push_back(static_cast<char>(c));
        OUT_CHAR(h, echo ? c : static_cast<std::uint8_t>('.'));
    }

    // Moves the last word to the carry for the next line. With "hello wor" and a new "l", four
    // positions are wiped, the line becomes "hello" and the carry "worl". Without a blank the line
    // stays whole and the carry is just the new character.
    void word_wrap(std::uint8_t c) {
        std::string& carry = h.in.wrap_carry;
        const std::size_t blank = line.rfind(' ');
        if (blank != std::string::npos) {
            carry = line.substr(blank + 1);
            const std::size_t back = line.size() - blank;
            for (std::size_t i = 0; i < back; ++i) OUT_CHAR(h, 1);
            for (std::size_t i = 0; i < back; ++i) OUT_CHAR(h, ' ');
            line.erase(blank);
        } else {
            carry.clear();
        }
        OUT_CHAR(h, 13);
        ended = true;
        carry.push_back(static_cast<char>(c));
    }

    void backspace() {
        // Nothing is sent for an empty line, so the cursor cannot back into the prompt.
        if (line.empty()) return;
        line.pop_back();
        OUT_CHAR(h, 8);
    }

    // Removes back to and including the nearest blank: "one two" becomes "one". Characters enter
    // recall at the front, so it reads in typing order, and when it is full those deleted earliest
    // fall off its end.
    void delete_word() {
        std::string& recall = h.in.recall;
        while (!line.empty()) {
            const char c = line.back();
            line.pop_back();
            OUT_CHAR(h, 8);
            recall.insert(recall.begin(), c);
            if (recall.size() > LINE_CAP) recall.resize(LINE_CAP);
            if (c == ' ') break;
        }
    }

    void retype_word() {
        std::string& recall = h.in.recall;
        while (!recall.empty()) {
            const auto c = static_cast<std::uint8_t>(recall.front());
            // Leaves recall even if type() then refuses the character.
            recall.erase(recall.begin());
            type(c);
            if (c == ' ') break;
        }
    }

    // Skips one leading blank, the word and the blank after it: " two three" becomes "three".
    void drop_recall_word() {
        std::string& recall = h.in.recall;
        std::size_t i = 0;
        if (i < recall.size() && recall[i] == ' ') ++i;
        while (i < recall.size() && recall[i] != ' ') ++i;
        if (i < recall.size()) ++i;
        recall.erase(0, i);
    }
};

// The answer of a line without wrap: up to the first ";" (or blank), at
// most max_length characters; the rest after the separator stays stacked.
std::string take_token(Host& h, std::string text, int max_length) {
    // A ";" anywhere wins over blanks, so "a b;c" answers "a b" and stacks "c"; only without one
    // does a blank separate.
    std::size_t split = text.find(';');
    if (split == std::string::npos) split = text.find(' ');
    if (split == std::string::npos) split = text.size();
    const std::size_t limit = static_cast<std::size_t>(std::max(max_length, 0));
    if (split > limit) split = limit;
    std::string answer = text.substr(0, split);
    // A separator at the very end leaves nothing stacked: "y;" answers "y" and the next question
    // is asked normally.
    h.in.stacked = split + 1 < text.size() ? text.substr(split + 1) : std::string();
    if (h.in.stacked.size() > LINE_CAP) h.in.stacked.resize(LINE_CAP);
    h.in.last_answer = answer.substr(0, LINE_CAP);
    return answer;
}

}  // namespace

std::string INPUT_LINE(Host& h, int max_length, const CHARSET& allowed, bool ucase, bool echo,
                       bool wrap) {
    InputState& in = h.in;
    h.out.line_counter = 0;
    if (max_length < 0) max_length = 0;
    // Used once: the preset goes in as carried text, which forces wrap so that it appears as
    // already typed and can be edited.
    if (in.preset) {
        in.wrap_carry = in.preset_text;
        wrap = true;
        in.preset = false;
    }
    const std::size_t work_max = wrap ? static_cast<std::size_t>(max_length) : LINE_CAP;

    // Typed-ahead text answers without waiting for a key. "y;n;q" serves three questions without
    // wrap, while a wrapped line takes all of it.
    if (!in.stacked.empty()) {
        if (wrap) {
            std::string answer = in.stacked;
            in.stacked.clear();
            in.last_answer = answer.substr(0, LINE_CAP);
            return answer;
        }
        std::string text = in.stacked;
        return take_token(h, text, max_length);
    }

    std::string& line = in.typed;
    line.clear();
    if (wrap) {
        if (!in.wrap_carry.empty()) {
            OUT_TEXT(h, in.wrap_carry);
            line = in.wrap_carry;
        }
        in.wrap_carry.clear();
    }
    // A key read earlier becomes the first character, bypassing the allowed set and upper-casing.
    if (in.pending_key != 0 && in.pending_key_enabled) {
        OUT_CHAR(h, in.pending_key);
        line.push_back(static_cast<char>(in.pending_key));
        in.pending_key = 0;
    }

    Editor ed{h, allowed, ucase, echo, wrap, work_max, line};
    while (!ed.ended && ONLINE(h)) {
        const int key = GET_KEY(h);
        // A chat request during a chat asks to end it, so the text typed so far is returned.
        if (h.console.chat_running && h.console.chat_request) break;
        if (key == 255 && !ONLINE(h)) break;
        switch (key) {
            case 1: ed.delete_word(); break;
            case 6: ed.retype_word(); break;
            case 8:
            case 127: ed.backspace(); break;
            case 9:
                for (int i = 0; i < 5; ++i) ed.type(' ');
                break;
            case 13:
                OUT_CHAR(h, 13);
                ed.ended = true;
                break;
            case 18: {
                // Retyped through type(), so the set, the limit and the wrap apply as for typed
                // keys.
                const std::string again = in.last_answer;
                for (char c : again) ed.type(static_cast<std::uint8_t>(c));
                break;
            }
            case 20: ed.drop_recall_word(); break;
            case 24:
                for (std::size_t i = 0; i < line.size(); ++i) OUT_CHAR(h, 8);
                line.clear();
                break;
            default:
                // Tested here as typed and again in type() after upper-casing, so with ucase the
                // set must hold both cases. Beyond work_max only length_relaxed lets the key
                // through, and type() then wraps or drops it.
                if (key >= 0 && key <= 255 && IN_SET255(allowed, key) &&
                    (in.length_relaxed || line.size() <= work_max))
                    ed.type(static_cast<std::uint8_t>(key));
                break;
        }
    }

    // Copied before the clear, because the line is the shared typed text itself.
    std::string text = line;
    line.clear();
    if (wrap) {
        in.last_answer = text.substr(0, LINE_CAP);
        return text;
    }
    return take_token(h, text, max_length);
}

// ------------------------------------------------------------------ import

int start_import(Host& h, std::string_view path) {
    // Ends a running import first, so if the new file cannot be read its error code is returned
    // with no import active.
    stop_import(h);
    std::vector<std::string> lines;
    const int rc = platform::read_text_lines(path, lines);
    if (rc != 0) return rc;
    h.in.import_lines = std::move(lines);
    h.in.import_path = std::string(path);
    h.in.import_index = 0;
    h.in.import_pos = 0;
    h.in.import_on = true;
    return 0;
}

void stop_import(Host& h) {
    h.in.import_on = false;
    h.in.import_lines.clear();
    h.in.import_path.clear();
    h.in.import_index = 0;
    h.in.import_pos = 0;
}

}  // namespace cvn::host
