// The Hayes command set of one virtual modem, without any I/O: command-line
// assembly, command execution into actions, and the "+++" escape with its
// guard times. Times are seconds from the bank's clock, so a test can drive
// the guard times with made-up values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::modem {

inline constexpr unsigned CONNECT_SPEED = 19200;

struct HayesSettings {
    std::array<std::uint8_t, 40> s{};  // S-registers
    bool echo = false;

    HayesSettings() { reset(); }
    // ATZ and AT&F: factory values (S0=0: no auto-answer).
    void reset();
    unsigned auto_answer_rings() const { return s[0]; }
    // S12 is in fiftieths of a second.
    double guard_seconds() const { return s[12] / 50.0; }
};

// What a command line asks of the modem besides settings.
enum class HayesAction {
    Answer,   // ATA
    HangUp,   // ATH, ATH0
    OffHook,  // ATH1
    Online,   // ATO
    Dial,     // ATD...
    Reset,    // ATZ, AT&F (settings already reset)
};

struct HayesResult {
    std::vector<HayesAction> actions;  // in command order
    std::string info;                  // text before the result code (ATI, ATSn?)
    bool error = false;                // "ERROR" instead of "OK"
};

// Executes one command line (without its CR). Lines that do not start with
// "AT" are not commands; `is_command` is false for them and nothing changes.
HayesResult execute_command_line(HayesSettings& settings, std::string_view line,
                                 bool* is_command = nullptr);

// Collects command-mode bytes into lines: CR ends a line, backspace edits,
// LF and other control bytes are dropped, an over-long line is an error.
class CommandLineBuffer {
public:
    static constexpr std::size_t MAX_LINE = 255;
    // Returns true when `b` completed a line; take it with line().
    bool feed(std::uint8_t b, const HayesSettings& settings);
    const std::string& line() const { return done_; }
    bool overflowed() const { return done_overflow_; }
    // Part of a line has been typed and its CR has not come yet.
    bool partial() const { return !cur_.empty() || overflow_; }
    void clear() {
        cur_.clear();
        overflow_ = false;
    }

private:
    std::string cur_, done_;
    bool overflow_ = false, done_overflow_ = false;
};

// The escape to command mode: guard time of silence, three escape characters
// each within the guard time of the last, then the guard time of silence.
class EscapeDetector {
public:
    // Every data byte from the host while on line, in order, with its time.
    void on_byte(std::uint8_t b, double now, const HayesSettings& settings);
    // The same for bytes that arrived together (one time for all).
    void on_bytes(const std::uint8_t* data, std::size_t size, double now,
                  const HayesSettings& settings);
    // The time at which the escape completes if nothing else arrives, or a
    // negative value when no escape is pending.
    double deadline() const { return count_ == 3 ? third_ + guard_ : -1.0; }
    // True (once) when the escape has completed by `now`.
    bool complete(double now);
    // Forget the history (new call, back on line).
    void reset(double now) {
        count_ = 0;
        last_byte_ = now;
    }

private:
    int count_ = 0;
    double last_byte_ = -1e9;
    double third_ = 0;
    double guard_ = 1.0;
};

}  // namespace cvn::modem
