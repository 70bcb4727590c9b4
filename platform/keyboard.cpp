#include "platform/keyboard.h"

#include "platform/cp437.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace cvn::platform {

namespace {

// Modifier bits of the xterm convention (parameter value - 1).
constexpr unsigned kShift = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;
constexpr unsigned kMeta = 8;

constexpr std::size_t kMaxParams = 16;   // longer parameter strings are junk
// Tested before a read and not per key, so the queue can overshoot by what one buffer decodes to.
constexpr std::size_t kMaxQueued = 256;  // keys decoded ahead of the reader

// The 0 must go first: a reader takes it as the sign that the next byte is a scan code.
void extended(std::deque<std::uint8_t>& out, std::uint8_t code) {
    out.push_back(0);
    out.push_back(code);
}

// Code-page byte of a typed character outside ASCII, or -1 when the page
// lacks it. The glyphs the PC drew for control codes (a smiley for 1) are
// not typed as those controls.
int code_page_byte(std::uint32_t code) {
    int b = cp437_from_unicode(static_cast<char32_t>(code));
    return b >= 0x80 ? b : -1;
}

// An ordinary byte as the PC delivered it.
void plain(std::uint8_t b, std::deque<std::uint8_t>& out) {
    // A raw 0 in the stream would make the reader swallow the following key as a scan code, so NUL
    // goes out as the pair 0, 3.
    if (b == 0) {
        extended(out, scan::ctrl_at);
    } else if (b == 127) {
        out.push_back(8);
    } else {
        out.push_back(b);
    }
}

// The codes of one navigation key. There is no Shift entry because nav() gives the plain code for
// Shift.
struct NavCodes {
    std::uint8_t plain, ctrl, alt;
};
constexpr NavCodes kHome{scan::home, scan::ctrl_home, scan::alt_home};
constexpr NavCodes kUp{scan::up, scan::ctrl_up, scan::alt_up};
constexpr NavCodes kPageUp{scan::page_up, scan::ctrl_page_up, scan::alt_page_up};
constexpr NavCodes kLeft{scan::left, scan::ctrl_left, scan::alt_left};
constexpr NavCodes kRight{scan::right, scan::ctrl_right, scan::alt_right};
constexpr NavCodes kEnd{scan::end, scan::ctrl_end, scan::alt_end};
constexpr NavCodes kDown{scan::down, scan::ctrl_down, scan::alt_down};
constexpr NavCodes kPageDown{scan::page_down, scan::ctrl_page_down, scan::alt_page_down};
constexpr NavCodes kInsert{scan::insert, scan::ctrl_insert, scan::alt_insert};
constexpr NavCodes kDelete{scan::del, scan::ctrl_del, scan::alt_del};

// The PC let Alt win over Ctrl and Ctrl over Shift; Shift leaves the grey
// keys as they are.
std::uint8_t nav(const NavCodes& k, unsigned mods) {
    if (mods & (kAlt | kMeta)) return k.alt;
    if (mods & kCtrl) return k.ctrl;
    return k.plain;
}

// Expects n in 1..12. Alt or Meta is tested before Ctrl and Ctrl before Shift, the same precedence
// as nav().
std::uint8_t function_key(int n, unsigned mods) {
    if (n >= 1 && n <= 10) {
        if (mods & (kAlt | kMeta)) return scan::alt_f(n);
        if (mods & kCtrl) return scan::ctrl_f(n);
        if (mods & kShift) return scan::shift_f(n);
        return scan::f(n);
    }
    // These two need their own bases because their codes do not follow on from F10: f(10) is 68
    // but F11 is 133. Ctrl-F12 gives i = 1 and 137 + 1 = 138.
    int i = n - 11;  // F11, F12
    if (mods & (kAlt | kMeta)) return static_cast<std::uint8_t>(scan::alt_f11 + i);
    if (mods & kCtrl) return static_cast<std::uint8_t>(scan::ctrl_f11 + i);
    if (mods & kShift) return static_cast<std::uint8_t>(scan::shift_f11 + i);
    return static_cast<std::uint8_t>(scan::f11 + i);
}

// Up to four numeric fields of a parameter string ("15;5", "27;3;120");
// a sub-parameter after ":" is ignored. Missing fields are -1.
struct Fields {
    std::array<int, 4> v{-1, -1, -1, -1};
    std::size_t count = 0;
};

// "27;3;120" gives v = {27, 3, 120, -1} and count 3; ";5" gives {-1, 5, -1, -1} and count 2, so an
// empty field stays distinct from a typed 0. An empty string has count 0. Fields past the fourth
// are skipped and count stops at 4.
Fields parse_fields(const std::string& params) {
    Fields f;
    if (params.empty()) return f;
    std::size_t field = 0;
    bool in_sub = false;
    f.count = 1;
    for (char c : params) {
        if (c == ';') {
            ++field;
            in_sub = false;
            if (field < f.v.size()) f.count = field + 1;
            continue;
        }
        if (c == ':') {
            in_sub = true;
            continue;
        }
        if (in_sub || field >= f.v.size() || c < '0' || c > '9') continue;
        int& x = f.v[field];
        if (x < 0) x = 0;
        // The test stops a field at six digits, 999999 at most, so a long run of digits cannot
        // overflow the int.
        if (x < 100000) x = x * 10 + (c - '0');
    }
    return f;
}

// The wire value is the modifier bits plus one: 5 becomes 4, which is kCtrl. Missing (-1), 0 and 1
// all mean no modifier.
unsigned modifiers(int field) { return field >= 2 ? static_cast<unsigned>(field - 1) : 0; }

// False for an empty string, so a "$" straight after ESC [ is not taken as the end of a key.
bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Folds the key to its unshifted lower-case form, then derives a letter's code from its place in
// its keyboard row: 's' is at index 1 of the second row, so 30 + 1 = 31. '!' becomes '1' and gives
// 120.
std::uint8_t scan::alt(char key) {
    static constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr std::uint8_t row_start[] = {16, 30, 44};
    char c = key;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Shifted punctuation is the same key on the US layout.
    static constexpr std::string_view shifted = "!@#$%^&*()_+{}:\"~|<>?";
    // Must match `shifted` position by position, since the index found there is used here.
    static constexpr std::string_view unshifted = "1234567890-=[];'`\\,./";
    if (auto p = shifted.find(c); p != std::string_view::npos) c = unshifted[p];
    for (int r = 0; r < 3; ++r)
        if (auto p = rows[r].find(c); p != std::string_view::npos)
            return static_cast<std::uint8_t>(row_start[r] + p);
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(alt_1 + (c - '1'));
    switch (c) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    case 127:
    case 8: return alt_backspace;
    case 13: return alt_enter;
    case 9: return alt_tab;
    default: return 0;
    }
}

// Returns to ground and forgets any held sequence without emitting it; escape_time_ is kept.
void KeyDecoder::reset() {
    state_ = State::ground;
    deadline_ = -1.0;
    params_.clear();
    overlong_ = false;
    code_ = 0;
    more_ = 0;
    alt_utf8_ = false;
}

// Emits one typed character with its modifiers, whether it came as UTF-8, after an ESC, or as a
// number inside a CSI report. Alt is settled before Ctrl and Ctrl before Shift; a combination
// without a PC code may yield nothing.
void KeyDecoder::character(std::uint32_t code, unsigned mods, std::deque<std::uint8_t>& out) {
    const bool alt = mods & (kAlt | kMeta);
    const bool ctrl = mods & kCtrl;
    const bool shift = mods & kShift;
    if (code == 9 && shift && !alt && !ctrl) {
        extended(out, scan::shift_tab);
        return;
    }
    // Has to come before the narrowing to char below. Ctrl and Shift make no difference to these
    // characters.
    if (code >= 0x80) {
        if (alt) return;
        if (int b = code_page_byte(code); b >= 0) out.push_back(static_cast<std::uint8_t>(b));
        return;
    }
    auto c = static_cast<char>(code);
    if (alt) {
        if (c == ' ') {
            out.push_back(' ');  // the PC's Alt-Space is a plain blank
        } else if (std::uint8_t k = scan::alt(c); k != 0) {
            extended(out, k);
        }
        return;
    }
    // Ctrl keeps the low five bits: 'c' becomes 'C' (0x43) and then 3. Space is treated as '@',
    // which gives 0 and so the extended key 3. Characters outside '@'..'_', such as digits, fall
    // through and are typed as themselves.
    if (ctrl) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c == ' ') c = '@';
        if (c >= '@' && c <= '_') {
            plain(static_cast<std::uint8_t>(c & 0x1F), out);
            return;
        }
    }
    // A report may carry the unshifted letter with Shift as a separate bit, so the capital is made
    // here.
    if (shift && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    plain(static_cast<std::uint8_t>(c), out);
}

// Letter finals name the key themselves and take modifiers from the second field: ESC [ 1;5 A has
// mods 4 and gives Ctrl-Up, 141. With "~" and the rxvt finals the first field names the key
// instead.
void KeyDecoder::finish_csi(std::uint8_t final_byte, std::deque<std::uint8_t>& out) {
    if (overlong_) return;
    // Private markers (mouse reports, replies to queries) and intermediates
    // are never keys.
    if (!params_.empty() && (params_[0] == '<' || params_[0] == '=' || params_[0] == '>' || params_[0] == '?'))
        return;
    // Bytes below 0x30 are intermediates, which parse_fields() would otherwise skip silently.
    for (char c : params_)
        if (static_cast<unsigned char>(c) < 0x30) return;
    Fields f = parse_fields(params_);
    const int p1 = f.v[0];
    unsigned mods = modifiers(f.v[1]);
    switch (final_byte) {
    case 'A': extended(out, nav(kUp, mods)); return;
    case 'B': extended(out, nav(kDown, mods)); return;
    case 'C': extended(out, nav(kRight, mods)); return;
    case 'D': extended(out, nav(kLeft, mods)); return;
    case 'H': extended(out, nav(kHome, mods)); return;
    case 'F': extended(out, nav(kEnd, mods)); return;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        // A cursor position report such as ESC [ 24;80 R ends like F3. Requiring a first field
        // that is missing, 0 or 1 keeps that one from being read as a key.
        if (p1 <= 1) extended(out, function_key(final_byte - 'P' + 1, mods));
        return;
    case 'Z': extended(out, scan::shift_tab); return;
    case 'u':
        // The first field is the character code: 97;5 is 'a' with Ctrl and yields 1.
        if (p1 >= 0) character(static_cast<std::uint32_t>(p1), mods, out);
        return;
    case '~':
    case '^':  // rxvt: Ctrl
    case '$':  // rxvt: Shift
    case '@':  // rxvt: Ctrl and Shift
        break;
    default: return;
    }
    // Added to whatever the second field gave: ESC [ 3 ^ becomes Ctrl-Delete, 147.
    if (final_byte == '^') mods |= kCtrl;
    if (final_byte == '$') mods |= kShift;
    if (final_byte == '@') mods |= kCtrl | kShift;
    // The function-key numbers have gaps at 16 and 22, hence the changing offsets: 15 - 10 is F5,
    // 17 - 11 is F6, 21 - 11 is F10 and 23 - 12 is F11.
    switch (p1) {
    case 1:
    case 7: extended(out, nav(kHome, mods)); return;
    case 2: extended(out, nav(kInsert, mods)); return;
    case 3: extended(out, nav(kDelete, mods)); return;
    case 4:
    case 8: extended(out, nav(kEnd, mods)); return;
    case 5: extended(out, nav(kPageUp, mods)); return;
    case 6: extended(out, nav(kPageDown, mods)); return;
    case 11: case 12: case 13: case 14: case 15:
        extended(out, function_key(p1 - 10, mods));
        return;
    case 17: case 18: case 19: case 20: case 21:
        extended(out, function_key(p1 - 11, mods));
        return;
    case 23:
    case 24: extended(out, function_key(p1 - 12, mods)); return;
    // The Linux console and rxvt number Shift-F3..Shift-F10 on from F12.
    case 25:
    // The gaps go on at 27 and 30: 26 - 22 is F4, 28 - 23 is F5 and 31 - 24 is F7, with Shift
    // added because the number itself implies it.
    case 26: extended(out, function_key(p1 - 22, mods | kShift)); return;
    case 28:
    case 29: extended(out, function_key(p1 - 23, mods | kShift)); return;
    case 31: case 32: case 33: case 34:
        extended(out, function_key(p1 - 24, mods | kShift));
        return;
    case 27:  // xterm modifyOtherKeys: 27 ; modifiers ; character
        // 27;3;120 is Alt with 'x', which comes out as 0, 45.
        if (f.v[2] >= 0) character(static_cast<std::uint32_t>(f.v[2]), mods, out);
        return;
    default: return;
    }
}

// Handles ESC O sequences, where the final byte alone names the key and the parameters carry
// nothing but modifiers.
void KeyDecoder::finish_ss3(std::uint8_t final_byte, std::deque<std::uint8_t>& out) {
    if (overlong_) return;
    for (char c : params_)
        if (c != ';' && (c < '0' || c > '9')) return;
    Fields f = parse_fields(params_);
    // Older terminals put the modifier alone in front (ESC O 5 P).
    unsigned mods = modifiers(f.count >= 2 ? f.v[1] : f.v[0]);
    switch (final_byte) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S': extended(out, function_key(final_byte - 'P' + 1, mods)); return;
    case 'A': extended(out, nav(kUp, mods)); return;
    case 'B': extended(out, nav(kDown, mods)); return;
    case 'C': extended(out, nav(kRight, mods)); return;
    case 'D': extended(out, nav(kLeft, mods)); return;
    case 'H': extended(out, nav(kHome, mods)); return;
    case 'F': extended(out, nav(kEnd, mods)); return;
    // The numeric keypad in application mode types what its keys show.
    case 'M': out.push_back(13); return;
    case 'X': out.push_back('='); return;
    case 'j': out.push_back('*'); return;
    case 'k': out.push_back('+'); return;
    case 'l': out.push_back(','); return;
    case 'm': out.push_back('-'); return;
    case 'n': out.push_back('.'); return;
    case 'o': out.push_back('/'); return;
    default:
        // 'p' to 'y' stand for the digits 0 to 9, so 'r' types '2'.
        if (final_byte >= 'p' && final_byte <= 'y') out.push_back(static_cast<std::uint8_t>('0' + final_byte - 'p'));
        return;
    }
}

// Starts a new key from b. feed() also calls this for a byte that broke off another sequence,
// after setting state_ to ground, because a dropped byte here leaves state_ as it was.
void KeyDecoder::ground(std::uint8_t b, double now, std::deque<std::uint8_t>& out) {
    if (b == 0x1B) {
        state_ = State::escape;
        deadline_ = now + escape_time_;
        return;
    }
    if (b < 0x80) {
        plain(b, out);
        return;
    }
    // UTF-8 lead bytes; stray continuation bytes and invalid leads are dropped.
    if (b >= 0xC2 && b <= 0xDF) {
        // The lead byte supplies the top bits and feed() shifts in six per continuation byte: 0xC3
        // leaves 3, then 0xA9 makes 0xE9.
        code_ = b & 0x1F;
        more_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        code_ = b & 0x0F;
        more_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
        code_ = b & 0x07;
        more_ = 3;
    } else {
        return;
    }
    alt_utf8_ = false;
    state_ = State::utf8;
    deadline_ = now + escape_time_;
}

// State survives between calls, so a sequence split over two reads still decodes. The deadline
// runs from the ESC or lead byte and is not extended by parameter bytes, so a stalled sequence
// cannot be held indefinitely.
void KeyDecoder::feed(const std::uint8_t* bytes, std::size_t size, double now, std::deque<std::uint8_t>& out) {
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t b = bytes[i];
        switch (state_) {
        case State::ground:
            ground(b, now, out);
            break;

        case State::escape:
            if (b == '[') {
                state_ = State::csi;
                params_.clear();
                overlong_ = false;
            } else if (b == 'O') {
                state_ = State::ss3;
                params_.clear();
                overlong_ = false;
            } else if (b == 0x1B) {
                out.push_back(27);  // ESC ESC: the first is the ESC key
                // The second ESC is now the held one and gets a full wait of its own, so ESC ESC [
                // A gives 27 and then Up.
                deadline_ = now + escape_time_;
            } else if (b >= 0x80) {
                // Alt with a character outside the main block: consumed.
                state_ = State::ground;
                ground(b, now, out);
                // Set after ground() because that call clears the flag when it starts a character.
                if (state_ == State::utf8) alt_utf8_ = true;
            } else {
                state_ = State::ground;
                character(b, kAlt, out);
            }
            break;

        case State::csi:
        case State::ss3: {
            const bool csi = state_ == State::csi;
            // The Linux console sends F1 to F5 as ESC [ [ A to E. This must precede the final-byte
            // branch, whose range includes '['.
            if (csi && params_.empty() && b == '[') {
                state_ = State::linux_fkey;
            } else if (csi && b == '$' && all_digits(params_)) {
                // rxvt ends shifted keys with "$".
                state_ = State::ground;
                finish_csi(b, out);
            } else if (b >= 0x20 && b <= 0x3F) {
                if (params_.size() < kMaxParams) {
                    params_.push_back(static_cast<char>(b));
                } else {
                    // The sequence is still followed to its final byte, so its tail is not typed
                    // as keys; the finish methods then ignore it.
                    overlong_ = true;
                }
            } else if (b >= 0x40 && b <= 0x7E) {
                state_ = State::ground;
                if (csi) {
                    finish_csi(b, out);
                } else {
                    finish_ss3(b, out);
                }
            } else {
                // A control byte or ESC breaks the sequence off: what came so
                // far is dropped and the byte starts afresh.
                state_ = State::ground;
                ground(b, now, out);
            }
            break;
        }

        case State::linux_fkey:
            if (b >= 0x40 && b <= 0x7E) {
                state_ = State::ground;
                if (b >= 'A' && b <= 'E') extended(out, scan::f(b - 'A' + 1));
            } else if (b < 0x20 || b >= 0x7F) {
                state_ = State::ground;
                ground(b, now, out);
            } else {
                state_ = State::ground;  // unknown: swallowed
            }
            break;

        case State::utf8:
            if ((b & 0xC0) == 0x80) {
                code_ = (code_ << 6) | (b & 0x3F);
                if (--more_ == 0) {
                    state_ = State::ground;
                    // Overlong forms and surrogates decode to nothing usable.
                    bool overlong = code_ < 0x80;
                    bool surrogate = code_ >= 0xD800 && code_ <= 0xDFFF;
                    if (!alt_utf8_ && !overlong && !surrogate && code_ <= 0x10FFFF)
                        character(code_, 0, out);
                }
            } else {
                // The partial character is given up, but this byte may be an ESC or a key in its
                // own right.
                state_ = State::ground;
                ground(b, now, out);
            }
            break;
        }
    }
}

void KeyDecoder::expire(double now, std::deque<std::uint8_t>& out) {
    // Due at the deadline itself, the same comparison as in TerminalKeyboard::pending(), so a
    // wake-up at that moment finds something to settle.
    if (state_ == State::ground || now < deadline_) return;
    switch (state_) {
    case State::escape: out.push_back(27); break;
    // ESC [ and ESC O with nothing after them are Alt-[ and Alt-O.
    case State::csi:
        if (params_.empty()) extended(out, scan::alt('['));
        break;
    case State::ss3:
        if (params_.empty()) extended(out, scan::alt('o'));
        break;
    default: break;  // a partial sequence or character: dropped
    }
    // Leaves the held state even when nothing was emitted; otherwise pending() would stay true.
    reset();
}

int wait_key(Clock& clock, Keyboard& keyboard, double seconds) {
    const bool limited = seconds >= 0;
    const double deadline = limited ? clock.monotonic() + seconds : 0;
    for (;;) {
        if (keyboard.key_available()) return keyboard.read_key();
        if (!keyboard.present()) return -1;
        double left = limited ? deadline - clock.monotonic() : -1.0;
        if (limited && left <= 0) return -1;
        if (clock.stop_request() != 0) return -1;
        clock.wait({&keyboard}, left);
    }
}

TerminalKeyboard::TerminalKeyboard(int fd, Clock& clock, double escape_time)
    : fd_(fd), clock_(clock), decoder_(escape_time) {
    // A negative descriptor starts out closed: pull() then never touches it and present() is
    // false.
    if (fd_ < 0) closed_ = true;
}

// Cannot settle a held sequence because it is const, so it reports one that is due. True does not
// promise a key: an expired partial sequence is dropped.
bool TerminalKeyboard::pending() const {
    return !keys_.empty() || (decoder_.holding() && clock_.monotonic() >= decoder_.deadline());
}

// Without this a lone ESC would sit undelivered until another key was pressed.
double TerminalKeyboard::wake_time() const { return decoder_.holding() ? decoder_.deadline() : -1.0; }

// Takes in what is ready without blocking, at most four reads of 256 bytes a call. The result
// counts bytes and not keys, so it can be positive while the queue stays empty.
std::size_t TerminalKeyboard::pull() {
    if (closed_) return 0;
    std::size_t total = 0;
    std::uint8_t buf[256];
    for (int reads = 0; reads < 4 && keys_.size() < kMaxQueued; ++reads) {
        // A zero-timeout poll goes before each read because the descriptor may be in blocking
        // mode.
        pollfd p{fd_, POLLIN, 0};
        int n = poll(&p, 1, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;
        if (p.revents & POLLNVAL) {
            closed_ = true;
            break;
        }
        ssize_t got = read(fd_, buf, sizeof buf);
        if (got > 0) {
            decoder_.feed(buf, static_cast<std::size_t>(got), clock_.monotonic(), keys_);
            total += static_cast<std::size_t>(got);
            // A short read means the input is drained for now; a full buffer goes round again.
            if (static_cast<std::size_t>(got) < sizeof buf) break;
            continue;
        }
        // Passing conditions: the keyboard stays open and a later call tries again.
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) break;
        closed_ = true;  // end of file, or the terminal went away (EIO)
        break;
    }
    return total;
}

void TerminalKeyboard::on_readable() {
    // A held ESC whose time ran out is settled before newer bytes join it.
    decoder_.expire(clock_.monotonic(), keys_);
    pull();
}

// The first expire() keeps an old ESC from joining newly read bytes as an Alt key. The second
// settles one whose time is already up after the read, as with an escape time of 0.
bool TerminalKeyboard::key_available() {
    decoder_.expire(clock_.monotonic(), keys_);
    pull();
    decoder_.expire(clock_.monotonic(), keys_);
    return !keys_.empty();
}

int TerminalKeyboard::read_key() {
    // Queued keys are served without touching the device.
    if (keys_.empty() && !key_available()) return -1;
    int k = keys_.front();
    keys_.pop_front();
    return k;
}

void TerminalKeyboard::discard() {
    keys_.clear();
    // Clearing on every round keeps the queue below kMaxQueued, at which pull() would stop
    // reading. The limit of 64 rounds lets the call end even if input keeps arriving.
    for (int i = 0; i < 64 && pull() > 0; ++i) keys_.clear();
    keys_.clear();
    // Comes last because the final pull may have left the start of a sequence in the decoder,
    // whose remainder would otherwise complete a key typed before the discard.
    decoder_.reset();
}

}  // namespace cvn::platform
