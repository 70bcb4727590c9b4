/*
 * Turns bytes typed at a modem into settings and actions, and spots the escape back to command
 * mode. CommandLineBuffer gathers a line, and execute_command_line() changes the registers at once
 * but only lists actions such as answering or hanging up for its caller to carry out.
 * EscapeDetector follows the timing of data bytes and needs complete() to be called as time
 * passes. All three work from the same HayesSettings, so a register changed by one line governs
 * the bytes that follow.
 */
#include "modem/hayes.h"

#include <cctype>
#include <cstdio>

namespace cvn::modem {

void HayesSettings::reset() {
    // Registers not named below end up as zero.
    s.fill(0);
    s[0] = 0;     // rings before auto-answer
    s[2] = '+';   // escape character
    s[3] = 13;    // end of line
    s[4] = 10;    // line feed
    s[5] = 8;     // backspace
    s[6] = 2;
    s[7] = 50;
    s[8] = 2;
    s[9] = 6;
    s[10] = 14;
    // 50 fiftieths make a guard time of one second.
    s[12] = 50;   // escape guard time, 1/50 s
    echo = false;
}

namespace {

// A cursor over the rest of the line. At the end, peek() and next() give '\0', which matches no
// command, so callers can look ahead without a bounds test.
struct Scanner {
    std::string_view text;
    std::size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    char peek() const { return at_end() ? '\0' : text[pos]; }
    char next() { return at_end() ? '\0' : text[pos++]; }
    void skip_spaces() {
        while (!at_end() && text[pos] == ' ') ++pos;
    }
    // A decimal number; `found` says whether any digit was there.
    unsigned number(bool& found) {
        skip_spaces();
        unsigned v = 0;
        found = false;
        while (!at_end() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            found = true;
            // Stops growing before it can overflow, yet still consumes the digits so they are not
            // taken for commands: "1234567" yields 123456. Capped values remain far above the 255
            // limit for registers.
            if (v < 100000) v = v * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        return v;
    }
};

}  // namespace

// Works from left to right and undoes nothing on an error: "ATS0=1S2=300" sets S0, leaves S2 alone
// and reports the error. `is_command` may be null.
HayesResult execute_command_line(HayesSettings& st, std::string_view line, bool* is_command) {
    HayesResult r;
    std::size_t start = 0;
    while (start < line.size() && line[start] == ' ') ++start;
    // The length test comes first so that both letters exist when read. A line without AT gives
    // the same empty result as a bare "AT"; only `is_command` separates them.
    if (line.size() < start + 2 || std::toupper(static_cast<unsigned char>(line[start])) != 'A' ||
        std::toupper(static_cast<unsigned char>(line[start + 1])) != 'T') {
        if (is_command) *is_command = false;
        return r;
    }
    if (is_command) *is_command = true;
    Scanner sc{line.substr(start + 2)};
    bool found = false;
    while (true) {
        sc.skip_spaces();
        if (sc.at_end()) break;
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(sc.next())));
        switch (c) {
        case 'A':
            // Answering or dialling ends the line; what follows is ignored.
            r.actions.push_back(HayesAction::Answer);
            return r;
        case 'D':
            r.actions.push_back(HayesAction::Dial);
            return r;
        case 'O':
            sc.number(found);
            r.actions.push_back(HayesAction::Online);
            return r;
        case 'H': {
            // A missing number reads as 0, so "ATH" hangs up just as "ATH0" does.
            unsigned v = sc.number(found);
            if (v == 0) r.actions.push_back(HayesAction::HangUp);
            else if (v == 1) r.actions.push_back(HayesAction::OffHook);
            else r.error = true;
            break;
        }
        case 'Z':
            sc.number(found);
            // Resetting here, not when the action is carried out, lets later commands on the line
            // build on the defaults: "ATZS0=1" ends with S0 at 1.
            st.reset();
            r.actions.push_back(HayesAction::Reset);
            break;
        case 'E':
            st.echo = sc.number(found) != 0;
            break;
        case 'S': {
            // Without a number the register is 0, so "S=1" sets S0. A register with neither "="
            // nor "?" after it is accepted and changes nothing.
            unsigned reg = sc.number(found);
            if (!found) reg = 0;
            sc.skip_spaces();
            if (sc.peek() == '=') {
                sc.next();
                unsigned v = sc.number(found);
                // The value is checked before it is narrowed to a byte, or 256 would be stored as
                // 0.
                if (reg < st.s.size() && v <= 255) st.s[reg] = static_cast<std::uint8_t>(v);
                else r.error = true;
            } else if (sc.peek() == '?') {
                sc.next();
                if (reg < st.s.size()) {
                    char buf[8];
                    // Always three digits, so a register holding 1 is reported as "001".
                    std::snprintf(buf, sizeof buf, "%03u", st.s[reg]);
                    r.info += buf;
                    r.info += "\r\n";
                } else {
                    r.error = true;
                }
            }
            break;
        }
        case 'I': {
            unsigned v = sc.number(found);
            if (v == 0) r.info += "19200\r\n";
            else r.info += "cvmodem virtual modem\r\n";
            break;
        }
        case '&': {
            // A "&" that ends the line gives '\0' here and is an error. Letters other than F are
            // accepted with their number and have no effect.
            char what = static_cast<char>(std::toupper(static_cast<unsigned char>(sc.next())));
            sc.number(found);
            if (what == 'F') {
                st.reset();
                r.actions.push_back(HayesAction::Reset);
            } else if (what == '\0') {
                r.error = true;
            }
            break;
        }
        case '\\':
        case '%':
        case '+':
        case '*':
        case '#':
            // Extended settings: a letter and an optional number, accepted.
            sc.next();
            sc.number(found);
            break;
        default:
            if (std::isalpha(static_cast<unsigned char>(c))) {
                // B, C, L, M, N, P, Q, T, V, W, X, Y ...: settings with no
                // meaning for a modem without a phone line.
                sc.number(found);
            } else if (c == '=' || c == '?') {
                // Swallows what an extended setting leaves behind: in "%C=1" the case above takes
                // "%C", and "=1" arrives here.
                sc.number(found);
            } else {
                r.error = true;
                return r;
            }
            break;
        }
    }
    return r;
}

// Returns true when a line is complete. The line end is tested first, so it wins if S3 and S5 hold
// the same value.
bool CommandLineBuffer::feed(std::uint8_t b, const HayesSettings& st) {
    if (b == st.s[3]) {
        // Copied out before clear() makes way for the next line.
        done_ = cur_;
        done_overflow_ = overflow_;
        clear();
        return true;
    }
    if (b == st.s[5] || b == 127) {
        // Deleting does not take back overflow_, since a byte dropped earlier is still missing
        // from the line.
        if (!cur_.empty()) cur_.pop_back();
        return false;
    }
    // This also drops the line feed of a CR LF pair, which would otherwise begin the next line.
    if (b < 32) return false;
    if (cur_.size() >= MAX_LINE) {
        overflow_ = true;
        return false;
    }
    cur_.push_back(static_cast<char>(b));
    return false;
}

// The first escape character needs a full guard time of silence before it, and each further one
// must follow within the guard time. With a one-second guard and the last data at 10.0, escapes at
// 11.2, 11.4 and 11.6 count to three, and complete() succeeds at 12.7. Another byte before then
// spoils it.
void EscapeDetector::on_byte(std::uint8_t b, double now, const HayesSettings& st) {
    // Kept because complete() is not given the settings.
    guard_ = st.guard_seconds();
    // A value above 127 in S2 turns the escape off.
    const bool escape_char = st.s[2] <= 127 && b == st.s[2];
    if (escape_char && now - last_byte_ >= guard_) {
        count_ = 1;
        third_ = now;
    } else if (escape_char && count_ > 0 && count_ < 3 && now - third_ < guard_) {
        ++count_;
        // Holds the time of the latest counted character, not just the third.
        third_ = now;
    } else {
        count_ = 0;
    }
    last_byte_ = now;
}

void EscapeDetector::on_bytes(const std::uint8_t* data, std::size_t size, double now,
                              const HayesSettings& st) {
    // Bytes of one arrival have no time between them, so four or more can
    // never end in a pending escape: only a short arrival needs looking at.
    if (size >= 4) {
        count_ = 0;
        // Even a skipped arrival must restart the silence.
        last_byte_ = now;
        guard_ = st.guard_seconds();
        return;
    }
    for (std::size_t i = 0; i < size; ++i) on_byte(data[i], now, st);
}

// Reports each escape once, then asks for a fresh guard time before the next.
bool EscapeDetector::complete(double now) {
    if (count_ == 3 && now - third_ >= guard_) {
        count_ = 0;
        last_byte_ = now;
        return true;
    }
    return false;
}

}  // namespace cvn::modem
