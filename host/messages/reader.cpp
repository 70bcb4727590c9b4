// The read loop, the message display and the read prompt.
#include "host/messages/reader.h"

#include <algorithm>
#include <cctype>

#include "global/constants.h"
#include "global/dates.h"
#include "global/text.h"
#include "global/user.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/menus/display.h"
#include "host/menus/macros.h"
#include "host/menus/prompts.h"
#include "host/messages/base.h"
#include "host/messages/conference.h"
#include "host/messages/entry.h"
#include "host/messages/mail.h"
#include "host/messages/scans.h"
#include "host/session/ask.h"
#include "host/session/input.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "host/users/sysop.h"

namespace cvn::host {

namespace {

// Entries of the prompt table, which a sysop's prompt file may replace.
constexpr int READ_PROMPT_TEXT = 22, MOTHER_PROMPT_TEXT = 26, NO_MORE_TEXT = 27, NOTHING_TO_READ = 59,
              NOTHING_TO_SCAN = 60;

std::string c(Host& h, int n) { return CATEGORY_COLOUR(h, n); }

// A text put together in the order it is written. A colour is sent only when
// it differs from the last one asked for, so the colours of one text must be
// asked for in that order; the operands of one "+" chain are not evaluated
// left to right. Calls chained on a Painter are.
class Painter {
public:
    explicit Painter(Host& h) : h_(h) {}
    Painter& operator()(int colour) {
        text_ += CATEGORY_COLOUR(h_, colour);
        return *this;
    }
    Painter& operator()(std::string_view text) {
        text_ += text;
        return *this;
    }
    Painter& operator()(int colour, std::string_view text) { return (*this)(colour)(text); }
    // The reference is good as long as the Painter lives. For a temporary that is the end of the
    // full expression, so pass it on or copy it there.
    const std::string& str() const { return text_; }

private:
    Host& h_;
    std::string text_;
};

void coloured_line(Host& h, int n, std::string_view text) { OUT_LINE(h, c(h, n) + std::string(text)); }

// The base the reader works on: network mail while it is the one open,
// else the current conference.
int reading_base(const Host& h) {
    return h.messages.last_base == -1 ? -1 : static_cast<int>(h.session.conference);
}

// The count the last opened base left behind; it stays readable after the base is closed. Code
// that opens another base must open the reader's own again before relying on it.
int entry_count(const Host& h) { return static_cast<int>(h.messages.index_count); }

int conference_no(const Host& h) { return static_cast<int>(h.session.conference); }

// Stores a sequence number, not a position in the index; last_read_position turns it back into
// one. Conference 0 keeps no mark.
void set_last_read(Host& h, std::int32_t seq) {
    const int k = conference_no(h);
    if (k > 0) h.session.user.LAST_READ[static_cast<std::size_t>(k)] = seq;
}

// Whether the current header's message is still in the index.
bool still_exists(Host& h) {
    if (OPEN_MESSAGE_BASE(h, false, reading_base(h))) return false;
    bool found = false;
    FIND_SEQ_NO(h, h.messages.header.SEQ_NO, found);
    CLOSE_MESSAGE_BASE(h);
    return found;
}

// ESC "[" up to the closing letter, for callers without colour.
std::string strip_ansi(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < s.size() && !std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
            // Stops on the closing letter; the loop's own step then passes it.
            i = j;
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

// Keys typed ahead go; the rest of an answer stacked on purpose ("5 NS":
// the jump, then non-stop) stays for the next prompt.
void flush_typed_ahead(Host& h) {
    // Moved out before the flush and put back after it, so the flush cannot touch the stacked
    // rest.
    std::string stacked = std::move(h.in.stacked);
    FLUSH_INPUT(h);
    h.in.stacked = std::move(stacked);
}

// The addressee, a sysop of the conference and the author count as owners. It decides whether K is
// offered, and KILL_AT_PROMPT asks it again before killing.
bool owner_rights(Host& h) {
    const MESSAGE_RECORD_TYPE& m = h.messages.header;
    return IS_ME(h, m.WHOTO) || IS_CONF_SYSOP(h, conference_no(h)) ||
           upper(trim(h.session.user.NAME)) == upper(trim(m.WHOFROM));
}

bool sysop_level(const Host& h) { return h.session.access_level >= h.config.SECURITY[11]; }

// The set depends on the message loaded and the mode, so it must be built anew for each prompt.
// Digits are in it for mail too, where READ_PROMPT ignores the number, and N is there to let a hot
// key begin "NS".
CHARSET allowed_keys(Host& h) {
    std::string keys = "\r/\\123456789?FHQR";
    if (!h.messages.mail_mode) keys += "+-MNPY";
    if (owner_rights(h)) keys += "K";
    if (IS_CONF_SYSOP(h, conference_no(h))) keys += "LT";
    if (sysop_level(h)) keys += "#V";
    if (IS_ME(h, h.messages.header.WHOFROM)) keys += "E";
    return key_set(keys);
}

// What Enter leads to. At position 3 of 10 this is "4" going forward and "2" going back; past the
// end it is "10+", before the start "1-".
std::string default_text(const Host& h) {
    const ReaderState& r = h.reader;
    const int d = r.forward ? r.position + 1 : r.position - 1;
    if (d < 1) return "1-";
    if (d > entry_count(h)) return int_to_text(entry_count(h)) + "+";
    return int_to_text(d);
}

// Signs do not count as digits, so "+" and "-" stay commands, and an empty answer is not a number.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The answer at the read prompt, upper case, at most 5 characters; "" for
// a carriage return.
std::string read_answer(Host& h, const std::string& text, const CHARSET& allowed) {
    // The rest of an answer ("5 NS") is the next answer with hot keys too: a
    // key read would leave it stacked, and the output held back behind it.
    if (user_hot_keys(h.session.user) && !stacked_pending(h)) {
        const int key = std::toupper(OPTION_INPUT(h, text, true, allowed));
        if (!ONLINE(h)) return {};
        // These keys may begin a longer answer, a number or "NS". The key is handed to the line
        // input as its first character, so "1" followed by "2" and Enter reads as "12".
        if ((key >= '1' && key <= '9') || key == 'N') {
            h.in.pending_key = static_cast<std::uint8_t>(key);
            h.in.pending_key_enabled = true;
            std::string a = upper(trim(INPUT_LINE(h, 5, h.core.input_chars, UCASE, ECHO_ON, false)));
            // Withdrawn after the input as well, so that a key not used up cannot turn up in a
            // later answer.
            h.in.pending_key_enabled = false;
            h.in.pending_key = 0;
            return a;
        }
        if (key == 13) return {};
        return std::string(1, static_cast<char>(key));
    }
    OUT_TEXT(h, text);
    return upper(trim(INPUT_LINE(h, 5, h.core.input_chars, UCASE, ECHO_ON, false)));
}

// Writing a message reuses the message state; the prompt goes on with the
// message it was at.
struct LoadedMessage {
    MESSAGE_RECORD_TYPE header;
    std::vector<std::string> text;
    int number, parent;
    std::string ref;
    // Copies the fields, since h.messages is overwritten while a message is written.
    explicit LoadedMessage(const Host& h)
        : header(h.messages.header), text(h.messages.text), number(h.messages.number),
          parent(h.messages.parent), ref(h.messages.ref) {}
    // The index count is not among the fields; a caller that opened another base has to bring it
    // back by opening its own, as REPLY_AT_PROMPT does.
    void restore(Host& h) const {
        h.messages.header = header;
        h.messages.text = text;
        h.messages.number = number;
        h.messages.parent = parent;
        h.messages.ref = ref;
    }
};

// A scan started from the prompt: one at a time, the reading place kept.
void nested_scan(Host& h, bool from_you) {
    ReaderState& r = h.reader;
    if (r.nested_scan) {
        coloured_line(h, 5, "You can't do that here.");
        return;
    }
    r.nested_scan = true;
    const int k = conference_no(h);
    const std::int32_t saved = k > 0 ? h.session.user.LAST_READ[static_cast<std::size_t>(k)] : 0;
    const int position = r.position;
    const bool forward = r.forward;
    // The prompt goes on with its own message (a kill, a lock or a reply
    // after the scan must not reach the last one the scan showed).
    const LoadedMessage kept(h);
    if (from_you)
        FROM_YOU_SCAN(h, k);
    else
        YOUR_MESSAGES_SCAN(h, k);
    coloured_line(h, 5, "End of Messages");
    if (k > 0) h.session.user.LAST_READ[static_cast<std::size_t>(k)] = saved;
    r.position = position;
    r.forward = forward;
    kept.restore(h);
    r.nested_scan = false;
}

void help_file(Host& h) {
    SHOW_FILE(h, true, false, true, work_file(h, h.messages.mail_mode ? "MAILHELP" : "READHELP"));
}

// Does not end the reading itself: READ_LOOP stops because r.command still holds "Q". Answering no
// here keeps zip_read set but leaves the prompt all the same.
void quit(Host& h) {
    ReaderState& r = h.reader;
    if (r.zip_read) {
        if (YES_NO(h, Painter(h)(3, "Abort the Zip Read? ")(6).str(), YNONE)) r.zip_read = false;
    }
    OUT_LINE(h, "");
}

// Runs a one-letter command; true when it ends the prompt.
bool run_command(Host& h, char key) {
    ReaderState& r = h.reader;
    const bool mail = h.messages.mail_mode;
    switch (key) {
        case '/':
        case '\\':
            OUT_IF_HOT_KEYS(h, "Re-Read");
            return REREAD_MESSAGE(h);
        case '?':
        case 'H':
            OUT_IF_HOT_KEYS(h, "Help");
            help_file(h);
            return false;
        case '#':
            OUT_IF_HOT_KEYS(h, "User");
            AUTHOR_RECORD(h);
            return false;
        case 'E':
            OUT_IF_HOT_KEYS(h, "Edit");
            if (IS_ME(h, h.messages.header.WHOFROM))
                EDIT_MESSAGE(h);
            else
                OUT_LINE(h, "You can't edit this message.");
            return false;
        case 'F':
            if (mail) {
                OUT_IF_HOT_KEYS(h, "Forward message");
                OUT_LINE(h, "");
                FORWARD_MESSAGE(h);
            } else {
                OUT_IF_HOT_KEYS(h, "From You");
                nested_scan(h, true);
            }
            return false;
        case 'Y':
            OUT_IF_HOT_KEYS(h, "Your Messages");
            nested_scan(h, false);
            return false;
        case 'K':
            OUT_IF_HOT_KEYS(h, "Kill");
            KILL_AT_PROMPT(h);
            return true;
        case 'L':
            OUT_IF_HOT_KEYS(h, "Lock/unlock");
            LOCK_MESSAGE(h);
            return false;
        case 'M':
            OUT_IF_HOT_KEYS(h, "Mother Read");
            MOTHER_READ(h);
            return false;
        case 'P': {
            OUT_IF_HOT_KEYS(h, "Post");
            const LoadedMessage kept(h);
            POST_COMMAND(h);
            kept.restore(h);
            return false;
        }
        case 'Q':
            OUT_IF_HOT_KEYS(h, "Quit");
            quit(h);
            return true;
        case 'R':
            OUT_IF_HOT_KEYS(h, "Reply");
            REPLY_AT_PROMPT(h);
            return false;
        case 'T':
            OUT_IF_HOT_KEYS(h, "Transfer message");
            TRANSFER_MESSAGE(h);
            return false;
        case 'V':
            OUT_IF_HOT_KEYS(h, "Validate");
            VALIDATE_AUTHOR(h);
            return false;
        case '+':
            OUT_IF_HOT_KEYS(h, "+");
            r.forward = true;
            return true;
        case '-':
            OUT_IF_HOT_KEYS(h, "-");
            r.forward = false;
            return true;
        default:
            return false;
    }
}

const char* const MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                              "July",    "August",   "September", "October", "November", "December"};

// A letter is shown only to its addressee, its writer and the sysop
// thresholds, whichever way its number was reached.
bool may_see(Host& h, const MESSAGE_RECORD_TYPE& m) {
    if (reading_base(h) != 0 || privileged(h)) return true;
    // The names as stored: a macro in WHOTO would name whoever reads it.
    return IS_ME(h, m.WHOTO) || IS_ME(h, m.WHOFROM);
}

}  // namespace

// Where reading from LAST_READ starts: the last message at or before it,
// so the next step reaches the first one not read yet.
int last_read_position(Host& h, std::int32_t last_read) {
    bool found = false;
    int p = FIND_SEQ_NO(h, last_read, found);
    if (!found && p > 0) {
        // When the number itself is gone, the position found may belong to a later message, so it
        // is checked and moved back by one. With numbers 10, 12 and 15 and a last read of 13, both
        // neighbours lead to position 2, and the next step shows 15.
        if (LOAD_MESSAGE(h, p) && h.messages.entry.SEQ_NO > last_read) --p;
        // The load above was a probe. Its result is wiped so that it does not pass for the current
        // message before one was shown.
        h.messages.header = MESSAGE_RECORD_TYPE{};
        h.messages.text.clear();
        h.messages.number = 0;
        h.messages.parent = 0;
    }
    return p;
}

// Gives "March 10, 2026  10:05am". Hour 0 is written as 12am, 12 as 12pm and 15 as 3pm; a month
// outside 1..12 becomes "?" instead of reading past the table.
std::string long_message_date(std::int32_t packed) {
    const DateTimeFields t = unpack_date_time(packed);
    const std::string month = t.month >= 1 && t.month <= 12 ? MONTHS[t.month - 1] : "?";
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    return month + " " + int_to_text(t.day) + ", " + int_to_text(t.year) + "  " + int_to_text(hour12) + ":" +
           zero_pad(t.minute, 2) + (t.hour < 12 ? "am" : "pm");
}

void MESSAGE_COMMAND(Host& h, char letter, std::string_view params) {
    h.messages.quiet_save = false;
    h.entry.editing = false;
    h.reader.loaded = false;
    switch (std::toupper(static_cast<unsigned char>(letter))) {
        case 'A':
            CONFERENCE_CHOICE(h);
            break;
        case 'F':
        case 'P':
            POST_COMMAND(h);
            break;
        case 'I':
            PRESET_POST(h, params);
            break;
        case 'Q':
        case 'S': {
            const bool failed = OPEN_MESSAGE_BASE(h, false, reading_base(h));
            const int count = failed ? 0 : entry_count(h);
            if (!failed) CLOSE_MESSAGE_BASE(h);
            if (count == 0) {
                OUT_LINE(h, EXPAND_PROMPT(h, prompt_text(h, NOTHING_TO_SCAN)));
                break;
            }
            if (ONLINE(h)) SCAN_START(h, std::toupper(static_cast<unsigned char>(letter)) == 'S');
            break;
        }
        case 'R': {
            // Nothing is current until the loop shows a message: no parent
            // to read back to, nothing to copy.
            h.messages.header = MESSAGE_RECORD_TYPE{};
            h.messages.text.clear();
            h.messages.number = 0;
            h.messages.parent = 0;
            if (OPEN_MESSAGE_BASE(h, false, reading_base(h))) break;
            const int count = entry_count(h);
            CLOSE_MESSAGE_BASE(h);
            if (count == 0) {
                OUT_LINE(h, EXPAND_PROMPT(h, prompt_text(h, NOTHING_TO_READ)));
                break;
            }
            if (ONLINE(h)) {
                h.reader.start_position = 0;
                READ_LOOP(h, true, true);
            }
            break;
        }
        case 'C':
            MAIL_CHECK(h);
            break;
        case 'M':
            MAIL_MENU(h);
            break;
        case 'Z':
            ZIP_READ(h);
            break;
        default:
            break;
    }
}

void READ_COMMAND(Host& h) {
    // The right to read is tested here, before the hand-over; the 'R' branch of MESSAGE_COMMAND
    // does not ask for it.
    if (!may_read(h, conference_no(h))) {
        OUT_LINE(h, prompt(h, 55));
        return;
    }
    MESSAGE_COMMAND(h, 'R');
}

// Between rounds, position is the message last shown; the step to the next one is made after the
// prompt. With the last read message at 4 of 10, Enter moves to 5, shows it and stores its SEQ_NO.
// The loop ends on "Q", on a position of 0 or past the last message, or on a lost connection.
void READ_LOOP(Host& h, bool from_last_read, bool prompt_first) {
    ReaderState& r = h.reader;
    r.just_killed = false;
    r.command.clear();
    r.forward = true;
    r.nested_scan = false;
    r.position = r.start_position;

    bool first = true;
    for (;;) {
        if (first && from_last_read) {
            const int k = conference_no(h);
            // OPEN_MESSAGE_BASE returns true on failure, so this branch is the successful one and
            // the other leaves the loop.
            if (!OPEN_MESSAGE_BASE(h, false, reading_base(h))) {
                const std::int32_t last = k > 0 ? h.session.user.LAST_READ[static_cast<std::size_t>(k)] : 0;
                r.position = last_read_position(h, last);
                CLOSE_MESSAGE_BASE(h);
            } else {
                return;
            }
        }
        if (prompt_first || !first) {
            READ_PROMPT(h, prompt_text(h, READ_PROMPT_TEXT));
            if (r.forward) {
                // After a kill the following message has moved into the free position; a step
                // forward would pass over it. Going back, the step is right either way.
                if (!r.just_killed) ++r.position;
            } else if (r.position > 1) {
                --r.position;
            }
        }
        first = false;
        if (r.command != "Q" && r.position >= 1 && r.position <= entry_count(h)) {
            r.just_killed = false;
            SHOW_MESSAGE(h, r.position);
            // A number of 0 means the load failed and the header is not that of a message just
            // shown, so the last read mark must stay.
            if (h.messages.number != 0) set_last_read(h, h.messages.header.SEQ_NO);
        }
        if (r.position > entry_count(h) || r.position == 0 || r.command == "Q" || !ONLINE(h)) break;
    }
}

void SHOW_MESSAGE(Host& h, int m) {
    MessageState& ms = h.messages;
    ReaderState& r = h.reader;
    h.in.wrap_carry.clear();
    ms.text.clear();
    begin_abortable_output(h);
    flush_typed_ahead(h);
    r.killed = false;
    OUT_LINE(h, "");

    if (OPEN_MESSAGE_BASE(h, false, reading_base(h))) return;
    const bool ok = LOAD_MESSAGE(h, m);
    CLOSE_MESSAGE_BASE(h);
    if (!ok) {
        ms.number = 0;
        return;
    }
    if (!may_see(h, ms.header)) {
        ms.header = MESSAGE_RECORD_TYPE{};
        ms.text.clear();
        ms.number = 0;
        ms.parent = 0;
        return;
    }
    r.loaded = true;

    const MESSAGE_RECORD_TYPE& hd = ms.header;
    const int k = conference_no(h);
    const bool conf_sysop = IS_CONF_SYSOP(h, k);

    Painter date(h);
    date(1, "Date: ")(2, pad_right(long_message_date(hd.DATETIME), 28));
    if (k != 0)
        date(1, " No: ")(2, int_to_text(m))(1, " [")(2, trim_right(h.conferences.current.NAME))(1, "]");
    else
        date(1, "  [")(2, "Private Mail")(1, "]");
    OUT_LINE(h, date.str());

    Painter to(h);
    to(1, "  To: ");
    if (user_mess_beep(h.session.user) && !ms.mail_mode && IS_ME(h, hd.WHOTO))
        to("\x07")(5);
    else
        to(2);
    // What a caller typed is shown as typed: a macro in an addressee, a
    // subject or the text would otherwise run in the reader's session.
    to(pad_right(hd.WHOTO, 26))(1, " Read: ")(2);
    if (upper(trim(hd.WHOTO)) == "ALL")
        to("(N/A)");
    else
        to((hd.FLAGS & M_RECEIVED) ? "YES" : "NO");
    OUT_LINE(h, to.str());

    const std::string from = hd.WHOFROM + ((hd.FLAGS & M_EDITED) ? " (Edited)" : "");
    OUT_LINE(h, Painter(h)(1, "From: ")(2, pad_right(from, 26))(1, "  Ref: ")(2, ms.ref).str());

    const bool locked = (hd.FLAGS & M_LOCKED) != 0;
    const bool alias = (hd.FLAGS & M_ALIAS) != 0;
    Painter subj(h);
    if ((locked && conf_sysop && !ms.mail_mode) || (alias && conf_sysop)) {
        subj(1, "Subj: ")(2, pad_right(hd.SUBJECT, 25))(1, "Status:");
        if (alias) subj(5, " (")(2, hd.REAL_NAME)(5, ")");
        if (locked) subj(5, " (P)");
    } else {
        subj(1, "Subj: ")(2, hd.SUBJECT);
    }
    OUT_LINE(h, subj.str());

    bool aborted = output_aborted(h);
    if (!aborted) {
        const bool colour = user_color(h.session.user);
        for (const std::string& t : ms.text) {
            if (output_aborted(h)) break;
            OUT_LINE(h, colour ? t : strip_ansi(t));
        }
        aborted = h.out.abort;
    }
    if (aborted) r.non_stop = false;
    end_abortable_output(h);
    OUT_LINE(h, "");

    if (IS_ME(h, hd.WHOTO) && !(hd.FLAGS & M_RECEIVED)) MARK_RECEIVED(h);
}

void MARK_RECEIVED(Host& h) {
    MESSAGE_RECORD_TYPE& hd = h.messages.header;
    const std::uint8_t before = hd.FLAGS;
    hd.FLAGS = static_cast<std::uint8_t>(hd.FLAGS | M_RECEIVED);
    if (!REWRITE_HEADER(h)) {
        hd.FLAGS = before;
        return;
    }
    if ((hd.FLAGS & M_ACK) != 0 && reading_base(h) == 0) MAIL_NOTICE(h);
}

// Repeats until an answer ends the prompt and hands the result to READ_LOOP through r.command,
// r.position and r.forward. A lost connection returns too; the loop then finds the caller offline
// and stops.
void READ_PROMPT(Host& h, std::string_view templ) {
    ReaderState& r = h.reader;
    for (;;) {
        flush_typed_ahead(h);
        // SHOW_MESSAGE returns before its own closing call when a message cannot be loaded, so the
        // abortable output is ended here, before the prompt is printed.
        end_abortable_output(h);
        r.command.clear();
        if (!ONLINE(h)) return;

        const CHARSET allowed = allowed_keys(h);
        PromptParams p;
        p[0] = int_to_text(entry_count(h)) + c(h, 3);
        p[1] = r.forward ? "+" : "-";
        p[2] = default_text(h);
        const std::string text = EXPAND_PROMPT(h, templ, p);
        std::string answer = read_answer(h, text, allowed);
        if (answer.size() > 5) answer.resize(5);
        r.command = answer;
        if (!ONLINE(h)) return;

        const bool mail = h.messages.mail_mode;
        if (answer.empty()) {
            OUT_LINE(h, "");
            return;
        }
        if (all_digits(answer)) {
            if (mail) continue;
            const ValResult v = text_to_int(answer);
            // "0" is made of digits too and is turned down here, along with numbers past the last
            // message.
            if (!v.ok() || v.value < 1 || v.value > entry_count(h)) {
                coloured_line(h, 5, "Message Number Invalid.");
                continue;
            }
            // Set one short of the target because READ_LOOP still makes its step: 7 is stored as 6
            // going forward and as 8 going back, and both arrive at 7.
            r.position = r.forward ? v.value - 1 : v.value + 1;
            return;
        }
        // Tested before the length check below, which would drop a two-letter answer.
        if (answer == "NS") {
            if (mail) continue;
            r.non_stop = true;
            NON_STOP_READ(h);
            continue;
        }
        if (answer.size() != 1) continue;
        const char key = answer[0];
        // Needed although hot keys were already limited to this set: an answer typed as a line can
        // hold any character.
        if (!IN_SET255(allowed, static_cast<std::uint8_t>(key))) {
            // Without the rights a kill only ends the prompt.
            if (key == 'K') return;
            continue;
        }
        if (run_command(h, key)) return;
    }
}

// Shows the messages after the current one in the reading direction without prompting, then
// returns to the prompt. From position 3 of 6 forward it shows 4, 5 and 6. The step comes before
// the display, so the current message is not repeated.
void NON_STOP_READ(Host& h) {
    ReaderState& r = h.reader;
    const int count = entry_count(h);
    if (r.position == 0 || r.position > count + 1) {
        OUT_LINE(h, EXPAND_PROMPT(h, prompt_text(h, NO_MORE_TEXT)));
        return;
    }
    USERRECORD& u = h.session.user;
    const std::uint8_t lines = u.SCRL_LINES;
    // The caller's own value must be put back after the loop, so do not add a return between the
    // two places.
    u.SCRL_LINES = 0;
    OUT_LINE(h, Painter(h)(2, "< ^S to pause ^C to abort >")(1, " Non Stop mode.").str());
    do {
        begin_abortable_output(h);
        r.just_killed = false;
        r.position += r.forward ? 1 : -1;
        if (r.position >= 1 && r.position <= entry_count(h)) {
            SHOW_MESSAGE(h, r.position);
            // Marks messages here because READ_LOOP, which does it for single ones, is waiting for
            // the prompt to return.
            if (h.messages.number != 0) set_last_read(h, h.messages.header.SEQ_NO);
        }
        TIME_CHECK(h, 0);
    } while (ONLINE(h) && r.position < entry_count(h) && r.position > 1 && r.non_stop);
    u.SCRL_LINES = lines;
}

// True when the message is gone, which ends the prompt and lets READ_LOOP move on; after a re-read
// the same prompt comes back.
bool REREAD_MESSAGE(Host& h) {
    if (!still_exists(h)) {
        coloured_line(h, 5, "Message no longer exists.");
        return true;
    }
    if (h.reader.killed) {
        coloured_line(h, 5, "You can' read a killed message.");
        return false;
    }
    OUT_LINE(h, "");
    SHOW_MESSAGE(h, h.reader.position);
    OUT_LINE(h, "");
    return false;
}

void KILL_AT_PROMPT(Host& h) {
    ReaderState& r = h.reader;
    if (!still_exists(h)) {
        coloured_line(h, 5, "Message is already killed");
        return;
    }
    // Asked again at this point, so the function does not depend on the key set of the prompt that
    // led to it.
    if (!owner_rights(h)) return;
    if (h.messages.header.FLAGS & M_LOCKED) {
        coloured_line(h, 5, "This Message is Locked");
        return;
    }
    bool confirmed = true;
    // Mail is killed without a question. For a public message, Enter counts as no, as only Y
    // confirms.
    if (!h.messages.mail_mode) {
        const int key = OPTION_INPUT(h, c(h, 3) + "Are you sure? ", false, key_set("\rNY"));
        confirmed = std::toupper(key) == 'Y';
        if (confirmed) OUT_IF_HOT_KEYS(h, "Yes");
    }
    if (!confirmed) {
        OUT_LINE(h, "");
        return;
    }
    if (!KILL_MESSAGE(h)) return;
    // Set only after the kill succeeded: READ_LOOP would otherwise stay on a message that is still
    // there.
    r.just_killed = true;
    const int k = conference_no(h);
    if (k > 0) {
        // The mark goes back by one sequence number and stops at 0; last_read_position copes with
        // a number that no message has.
        std::int32_t& last = h.session.user.LAST_READ[static_cast<std::size_t>(k)];
        if (last > 0) --last;
    }
    coloured_line(h, 5, "Message Killed");
}

void LOCK_MESSAGE(Host& h) {
    MESSAGE_RECORD_TYPE& hd = h.messages.header;
    const std::uint8_t before = hd.FLAGS;
    // Flips the lock bit alone. If the header cannot be written, the old flags return below and
    // the message in memory keeps its earlier state.
    hd.FLAGS = static_cast<std::uint8_t>(hd.FLAGS ^ M_LOCKED);
    OUT_LINE(h, (hd.FLAGS & M_LOCKED) ? "Message Locked" : "Message Unlocked");
    if (!REWRITE_HEADER(h)) hd.FLAGS = before;
}

// Follows the parents upwards. SHOW_MESSAGE loads each one and with it the next ms.parent, while
// r.position stays put. From message 20 with parent 12, whose parent is 5, M shows 5 after 12, and
// another key returns to 20. The last read mark is not moved by the parents shown.
void MOTHER_READ(Host& h) {
    MessageState& ms = h.messages;
    if (ms.parent == 0) {
        OUT_LINE(h, "There is no parent to this message.");
        return;
    }
    int next = ms.parent;
    while (ONLINE(h)) {
        SHOW_MESSAGE(h, next);
        bool back = false;
        while (ONLINE(h)) {
            const int key = std::toupper(OPTION_INPUT(h, EXPAND_PROMPT(h, prompt_text(h, MOTHER_PROMPT_TEXT)), false, any_key()));
            // Leaves the inner loop only; the outer one then ends on the same test.
            if (!ONLINE(h)) break;
            if (key == '?') {
                OUT_LINE(h, "");
                OUT_LINE(h, Painter(h)("M")(3, "=Mother Read (")(4, "Any other key to return to the read prompt")(3, ")")
                                .str());
                continue;
            }
            if (key == 'M') {
                OUT_IF_HOT_KEYS(h, "Mother Read");
                // Without a parent, or when the last load failed, the prompt is repeated and the
                // caller stays where he is.
                if (ms.parent == 0 || ms.number == 0) {
                    OUT_LINE(h, "There is no previous message.");
                    continue;
                }
                next = ms.parent;
                break;
            }
            back = true;
            break;
        }
        if (back) break;
    }
    SHOW_MESSAGE(h, h.reader.position);
}

// Writing a reply can change the current message, the conference, the open base and the mail mode.
// The place of reading is therefore noted before the reply and brought back in steps after it.
void REPLY_AT_PROMPT(Host& h) {
    MessageState& ms = h.messages;
    ReaderState& r = h.reader;
    if (!r.loaded) {
        coloured_line(h, 5, "There is nothing to reply to.");
        return;
    }
    if (upper(trim(ms.header.WHOFROM)) == "MAIL SUBSYSTEM") {
        OUT_LINE(h, "You can't reply to a mail notice.");
        return;
    }
    const int k = conference_no(h);
    const int base = reading_base(h);
    const LoadedMessage kept(h);
    // Refers to the kept copy, since the header in h.messages may be overwritten by the kill or
    // the reply before the fields are used.
    const MESSAGE_RECORD_TYPE& saved = kept.header;
    OUT_LINE(h, "");
    const bool mail = ms.mail_mode;
    // Asked before the reply is written; the copy above still supplies the author and subject
    // after the letter is gone. The flag set on success makes a later re-read refuse.
    if (mail && YES_NO(h, c(h, 3) + "Kill it now? ", YNONE)) {
        if (KILL_MESSAGE(h)) r.killed = true;
    }
    if (conference_level(h, k) > 1 || mail || IS_CONF_SYSOP(h, k)) {
        ReplyContext parent;
        parent.active = true;
        parent.parent_number = r.position;
        parent.reply_to = saved.WHOFROM;
        parent.subject = saved.SUBJECT;
        // The field has 16 bits, so a larger number is cut: 70000 is passed on as 4464.
        parent.parent_seq = static_cast<std::uint16_t>(saved.SEQ_NO);
        parent.parent_board = saved.BOARDNO;
        ENTER_REPLY(h, parent);
        // Back to public reading when the message replied to was public, even if the reply itself
        // was a private letter.
        if (!mail) ms.mail_mode = false;
    } else {
        coloured_line(h, 5, "You can't post here.");
    }
    // A private or echoed reply was saved in another base, whose counts the
    // open left behind: opening this one again brings its own back.
    if (!OPEN_MESSAGE_BASE(h, false, base)) CLOSE_MESSAGE_BASE(h);
    if (conference_no(h) != k) SELECT_CONFERENCE(h, k);
    // Comes last, so that neither opening the base nor selecting the conference can disturb the
    // restored message.
    kept.restore(h);
}

void TRANSFER_MESSAGE(Host& h) {
    MessageState& ms = h.messages;
    // Before a message is shown there is no header to copy (an empty
    // message would be saved).
    if (trim(ms.header.WHOFROM).empty()) {
        coloured_line(h, 6, "No active message");
        return;
    }
    const int from = conference_no(h);
    const int highest = highest_conference(h);
    // An empty answer gives -1, because 0 is itself a valid conference number.
    const std::int32_t n = NUMBER_INPUT(h, "Transfer to what board (Blank to abort): ", 0, highest, -1);
    if (n < 0 || !ONLINE(h)) return;
    if (n == from) {
        OUT_LINE(h, Painter(h)(5, "Message already posted on board")(2, int_to_text(n)).str());
        return;
    }
    // Copying into a conference is posting there.
    if (!may_post(h, n)) {
        OUT_LINE(h, prompt(h, 54));
        return;
    }
    // Copied before the conference changes, both for the save and for putting the reader's message
    // back at the end.
    const MESSAGE_RECORD_TYPE header = ms.header;
    const std::vector<std::string> text = ms.text;
    std::vector<std::string> lines = ms.text;
    // The read buffer ends with the empty line after the last carriage
    // return; saving it would add an empty line at every copy.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    MESSAGE_RECORD_TYPE out = header;
    // The link names a parent in the old conference; in the new one the same number would point to
    // some unrelated message.
    out.REPLY_TO = 0;
    // Must come before the save: SAVE_MESSAGE is given no base here, so the selected conference
    // decides where the copy goes.
    SELECT_CONFERENCE(h, n);
    const bool saved = SAVE_MESSAGE(h, out, lines);
    if (saved) OUT_LINE(h, Painter(h)(5, "Message Copied to board")(2, int_to_text(n)).str());
    // Done whether or not the save worked: the reader's base brings back its counts, then the
    // conference and the message shown are restored.
    if (!OPEN_MESSAGE_BASE(h, false, from)) CLOSE_MESSAGE_BASE(h);
    if (conference_no(h) != from) SELECT_CONFERENCE(h, from);
    ms.header = header;
    ms.text = text;
}

void VALIDATE_AUTHOR(Host& h) {
    const std::string who = trim(h.messages.header.WHOFROM);
    if (who.empty()) {
        coloured_line(h, 6, "No active message");
        return;
    }
    USERRECORD validated;
    if (YES_NO(h, Painter(h)(3, "Validate ")(4, who + "? ")(6).str(), YNO)) VALIDATE_USER(h, who, validated);
}

void AUTHOR_RECORD(Host& h) {
    if (trim(h.messages.header.WHOFROM).empty()) {
        coloured_line(h, 6, "No active message");
        return;
    }
    USER_MAINTENANCE_KEY(h, trim(h.messages.header.WHOFROM));
}

}  // namespace cvn::host
