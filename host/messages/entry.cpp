// The header dialogue, line-by-line text entry and the posting commands.
#include "host/messages/entry.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "global/config.h"
#include "global/constants.h"
#include "global/dates.h"
#include "global/text.h"
#include "global/user.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/menus/prompts.h"
#include "host/messages/base.h"
#include "host/messages/conference.h"
#include "host/messages/entry_support.h"
#include "host/messages/fsedit.h"
#include "host/messages/line_editor.h"
#include "host/session/ask.h"
#include "host/session/input.h"
#include "host/session/output.h"
#include "host/users/settings.h"
#include "host/users/userfile.h"

namespace cvn::host {

namespace {

// PRESET_POST parses no more than this many characters of its parameters; a marker beyond them is
// not found.
constexpr std::size_t PRESET_MAX = 80;

std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, std::min(n, s.size()))); }

std::string col(Host& h, int n) { return entry_colour(h, n); }

// "Date: " and the posting time, padded to 27, without line end.
void show_date(Host& h) {
    OUT_TEXT(h, col(h, 1) + "Date: " + col(h, 2) + pad_right(cut(long_date_time(h.entry.outgoing.DATETIME), 27), 27));
}

void show_private_tag(Host& h, bool network) {
    OUT_LINE(h, col(h, 1) + "[" + col(h, 2) + "Private " + (network ? "Network " : "") + "Mail" + col(h, 1) + "]");
}

// The author's name, or the alias where the board, the conference and the
// caller all allow it.
void set_author(Host& h) {
    MESSAGE_RECORD_TYPE& o = h.entry.outgoing;
    const USERRECORD& u = h.session.user;
    const std::string alias = trim(u.ALIAS);
    // The name and the M_ALIAS bit are set as a pair in both branches, so the flag tells truly
    // which kind of name WHOFROM holds.
    if (USES_ALIAS(h) && !alias.empty()) {
        o.WHOFROM = cut(alias, 20);
        o.FLAGS = static_cast<std::uint8_t>(o.FLAGS | M_ALIAS);
    } else {
        o.WHOFROM = cut(u.NAME, 20);
        o.FLAGS = static_cast<std::uint8_t>(o.FLAGS & ~M_ALIAS);
    }
    // Stored in either case, so the account name stays with the message when an alias is
    // displayed.
    o.REAL_NAME = cut(u.NAME, 30);
}

// The reply part of the header dialogue; false when the entry ends.
bool reply_header(Host& h) {
    EntryState& e = h.entry;
    MessageState& m = h.messages;
    MESSAGE_RECORD_TYPE& o = e.outgoing;
    const ReplyContext& r = e.reply;
    o.WHOTO = cut(NAME_CASE(r.reply_to), 20);

    bool priv = m.mail_mode;
    if (!priv) {
        const int key =
            std::toupper(OPTION_INPUT(h, col(h, 3) + "Private (y/N/x)? " + col(h, 6), true, key_set("\rNXY")));
        OUT_IF_HOT_KEYS(h, key == 13 ? std::string("N") : std::string(1, static_cast<char>(key)));
        if (!ONLINE(h)) return false;
        if (key == 'X') {
            OUT_LINE(h, entry_colour(h, 5) + "Aborted.");
            return false;
        }
        if (key == 'Y') {
            priv = true;
            m.mail_mode = true;
        }
    }

    const int current = h.session.conference;
    if (priv) {
        bool network = false;
        if ((h.conferences.current.FLAGS & 0x01) != 0 || (current == 0 && r.parent_board != 0))
            network = YES_NO(h, col(h, 3) + "Echo the message? (CR=yes): " + col(h, 6), YYES);
        if (!ONLINE(h)) return false;
        if (network) {
            e.network = true;
        } else {
            const std::string author = r.reply_to;
            if (!user_on_system(h, author)) {
                OUT_LINE(h, col(h, 3) + author + col(h, 5) + " is not on this system.");
                return false;
            }
            SELECT_CONFERENCE(h, 0);
        }
    }

    show_date(h);
    if (priv)
        show_private_tag(h, e.network);
    else
        OUT_LINE(h, col(h, 1) + " [" + col(h, 2) + trim(h.conferences.current.NAME) + col(h, 1) + "]");
    o.BOARDNO = static_cast<std::uint8_t>(e.network ? r.parent_board : (priv ? 0 : h.session.conference));

    OUT_LINE(h, col(h, 1) + "  To: " + col(h, 2) + pad_right(cut(o.WHOTO, 29), 29) + col(h, 1) +
                    "   Ref: " + col(h, 2) + (priv ? std::string("(N/A)") : int_to_text(r.parent_number)));
    OUT_LINE(h, col(h, 1) + "Subject: " + col(h, 2) + r.subject);
    OUT_TEXT(h, col(h, 3) + "(<CR> if same): " + col(h, 6));
    const std::string subject = trim(entry_whole_line(h, 30));
    if (!ONLINE(h)) return false;
    o.SUBJECT = cut(subject.empty() ? r.subject : subject, 30);
    return true;
}

// A private letter outside a reply (mail-reading mode); false when the
// entry ends.
bool private_header(Host& h) {
    MESSAGE_RECORD_TYPE& o = h.entry.outgoing;
    if (h.messages.comment_mode) {
        o.WHOTO = cut(NAME_CASE(trim(h.config.SYSOP_NAME)), 20);
        o.BOARDNO = 0;
        show_date(h);
        show_private_tag(h, false);
        OUT_LINE(h, col(h, 1) + "To: " + col(h, 2) + o.WHOTO);
        return true;
    }
    show_date(h);
    show_private_tag(h, false);
    while (ONLINE(h)) {
        OUT_TEXT(h, col(h, 1) + "To: " + col(h, 6));
        const std::string name = NAME_CASE(trim(entry_whole_line(h, 20)));
        if (name.empty() || !ONLINE(h)) return false;
        if (user_on_system(h, name)) {
            o.WHOTO = cut(name, 20);
            return true;
        }
        OUT_LINE(h, entry_colour(h, 5) + name + " is not a user.");
    }
    return false;
}

bool public_header(Host& h) {
    MESSAGE_RECORD_TYPE& o = h.entry.outgoing;
    show_date(h);
    OUT_LINE(h, "Area: [" + trim(h.conferences.current.NAME) + "]");
    OUT_TEXT(h, col(h, 1) + "To: " + col(h, 5) + "(CR for all): " + col(h, 6));
    const std::string name = NAME_CASE(trim(entry_whole_line(h, 20)));
    if (!ONLINE(h)) return false;
    o.WHOTO = name.empty() ? std::string("All") : cut(name, 20);
    return true;
}

// The caller's POST_LINES, held to what a message can store.
int post_lines(const Host& h) {
    const int n = h.session.user.POST_LINES;
    // A stored 0 still allows one line, and a value above MESSAGE_MAX_LINES cannot run past the
    // line buffer.
    return std::clamp(n, 1, MESSAGE_MAX_LINES);
}

// Writes the text into the edit buffer (without a file) or from the file
// and saves; the part of PRESET_POST after the header is built.
void preset_text(Host& h, const std::vector<std::string>* file) {
    EntryState& e = h.entry;
    if (file != nullptr) {
        e.count = 0;
        for (const std::string& raw : *file) {
            if (e.count >= MESSAGE_MAX_LINES) break;
            // A zero byte would end the stored text early and a carriage
            // return would split the line: neither belongs in a line.
            std::string line;
            for (char ch : raw)
                if (ch != '\0' && ch != '\r' && ch != '\n') line.push_back(ch);
            e.lines[static_cast<std::size_t>(e.count++)] = cut(line, MESSAGE_LINE_CAP);
        }
        const bool quiet = h.messages.quiet_save;
        h.messages.quiet_save = true;
        SAVE_MESSAGE(h, e.outgoing, std::vector<std::string>(e.lines.begin(), e.lines.begin() + e.count), false,
                     entry_target(h));
        h.messages.quiet_save = quiet;
        return;
    }
    clear_entry_flags(h);
    if (GETBIT(h.session.user.FLAGS, U_FSEDIT))
        FULL_SCREEN_EDIT(h);
    else
        TEXT_ENTRY(h, 0, post_lines(h));
    OUT_LINE(h, "");
    LINE_EDITOR(h);
    OUT_LINE(h, "");
}

// The text after marker `at` (two characters) up to the next "/" or the
// end, at most cap characters, trimmed.
std::string preset_field(const std::string& p, std::size_t at, std::size_t cap) {
    // For "/Tjohn doe/Shello" and at = 0, from is 2 and the next "/" stands at 10, which gives the
    // eight characters "john doe". A value can therefore not contain a "/" itself, and the cap is
    // applied before the blanks are trimmed.
    const std::size_t from = at + 2;
    std::size_t to = p.find('/', from);
    if (to == std::string::npos) to = p.size();
    return trim(cut(p.substr(std::min(from, p.size()), to - std::min(from, to)), cap));
}

}  // namespace

// ------------------------------------------------------------- helpers

std::string entry_colour(Host& h, int category) { return CATEGORY_COLOUR(h, category); }

std::string entry_whole_line(Host& h, int max) {
    // The typed line may reach max characters; one more starts a wrap,
    // which a one-line answer does not want: the carry is dropped.
    std::string s = INPUT_LINE(h, std::max(max - 1, 0), h.core.input_chars, LCASE, ECHO_ON, true);
    // Both the carried word and the pending input go, or they would turn up as the answer to the
    // next question.
    if (!h.in.wrap_carry.empty()) {
        h.in.wrap_carry.clear();
        flush_input(h);
    }
    return cut(s, static_cast<std::size_t>(max));
}

bool user_on_system(Host& h, std::string_view name) {
    USERRECORD rec;
    // The lookup uses the trimmed upper-case name, so any spelling in large or small letters finds
    // the account. The record is local, and the online user's own is untouched.
    rec.NAME = upper(trim(name));
    if (rec.NAME.empty()) return false;
    return FIND_USER(h, false, rec);
}

TimeChecksOff::TimeChecksOff(Host& h) : h_(h), was_(h.session.time_checks) { h.session.time_checks = false; }
TimeChecksOff::~TimeChecksOff() { h_.session.time_checks = was_; }

// Follows e.network at the moment of the call, so it must not be asked before the header dialogue
// has settled that flag.
int entry_target(const Host& h) { return h.entry.network ? -1 : -2; }

int entry_conference(const Host& h) { return h.entry.network ? -1 : static_cast<int>(h.session.conference); }

namespace {

platform::LocalTime unpacked(std::int32_t packed) {
    const DateTimeFields f = unpack_date_time(packed);
    platform::LocalTime t;
    t.year = f.year;
    t.month = f.month;
    t.day = f.day;
    t.hour = f.hour;
    t.minute = f.minute;
    t.second = f.second;
    return t;
}

std::string twelve_hour(const platform::LocalTime& t) {
    // Hours 0 and 12 both leave 0 and become 12: 0:05 prints as "12:05am", 12:05 as "12:05pm" and
    // 13:05 as "1:05pm".
    int hour = t.hour % 12;
    if (hour == 0) hour = 12;
    return int_to_text(hour) + ":" + zero_pad(t.minute, 2) + (t.hour < 12 ? "am" : "pm");
}

constexpr std::array<std::string_view, 12> MONTH_NAMES = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};

}  // namespace

std::string long_date_time(std::int32_t packed) {
    const platform::LocalTime t = unpacked(packed);
    // Keeps the index inside MONTH_NAMES when the packed value holds no real month; a month of 0
    // prints as January.
    const int m = std::clamp(t.month, 1, 12);
    return std::string(MONTH_NAMES[static_cast<std::size_t>(m - 1)]) + " " + int_to_text(t.day) + ", " +
           int_to_text(t.year) + "  " + twelve_hour(t);
}

std::string short_date_time(std::int32_t packed) {
    const platform::LocalTime t = unpacked(packed);
    // The remainder gives the two-digit year: 1995 prints as 95 and 2005 as 05.
    return zero_pad(t.month, 2) + "/" + zero_pad(t.day, 2) + "/" + zero_pad(t.year % 100, 2) + "  " +
           twelve_hour(t);
}

// ---------------------------------------------------------- operations

std::string NAME_CASE(std::string_view name) {
    std::string s = upper(name);
    // Starting at 1 leaves the first letter a capital and is harmless for an empty name. Only a
    // blank keeps the next letter large: "JOHN DOE" becomes "John Doe", but "ANN-MARIE" becomes
    // "Ann-marie".
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] != ' ' && std::isalpha(static_cast<unsigned char>(s[i])))
            s[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    return s;
}

void prepare_outgoing(Host& h) {
    MESSAGE_RECORD_TYPE o;
    o.WHOFROM.clear();
    o.WHOTO.clear();
    o.SUBJECT.clear();
    o.DATETIME = 0;
    o.FLAGS = 0;
    o.BOARDNO = h.session.conference;
    o.HEADER_FLAG = static_cast<char>(HEAD_FLAG);
    // The clock is read once, so the date and time belong together even at midnight.
    const platform::LocalTime now = h.os.clock->now();
    DateTimeFields f;
    f.year = now.year;
    f.month = now.month;
    f.day = now.day;
    f.hour = now.hour;
    f.minute = now.minute;
    f.second = now.second;
    o.DATETIME = pack_date_time(f);
    // Replaces the whole record, so nothing of an earlier message survives. Fields such as
    // REPLY_TO or the author must be set after this call.
    h.entry.outgoing = o;
}

// A save or abort request left from an earlier entry would end text_entry after its first line.
void clear_entry_flags(Host& h) {
    EntryState& e = h.entry;
    e.save_request = false;
    e.abort_request = false;
    e.continue_mode = false;
    e.list_header = false;
}

bool ENTER_MESSAGE(Host& h) {
    EntryState& e = h.entry;
    MessageState& m = h.messages;
    // Writing a message is no listing: a ^C must not silence its prompts
    // and echo. Whatever allowed output abort before (a display file, the
    // logon) gets it back afterwards.
    const OutputAbortScope no_abort = OutputAbortScope::quiet(h, OutputAbortScope::ABORT_ALLOWED);
    const std::string dir = trim(h.conferences.current.MESSAGE_DIRECTORY);
    if (CHECK_DISK_SPACE(h, dir + "\\")) return false;

    const int current = h.session.conference;
    if (OPEN_MESSAGE_BASE(h, false, current)) return false;
    CLOSE_MESSAGE_BASE(h);
    clear_entry_flags(h);
    e.network = false;
    e.count = 0;
    prepare_outgoing(h);
    e.outgoing.REPLY_TO = e.reply.active ? e.reply.parent_seq : 0;

    bool go = false;
    if (e.reply.active)
        go = reply_header(h);
    else if (m.mail_mode)
        go = private_header(h);
    else
        go = public_header(h);
    if (go && !e.reply.active) {
        OUT_TEXT(h, col(h, 1) + "Subject: " + col(h, 6));
        const std::string subject = trim(entry_whole_line(h, 30));
        go = !subject.empty() && ONLINE(h);
        e.outgoing.SUBJECT = subject;
    }
    if (!go) {
        OUT_LINE(h, "");
        return false;
    }

    set_author(h);
    e.count = 0;
    for (auto& l : e.lines) l.clear();
    if (GETBIT(h.session.user.FLAGS, U_FSEDIT))
        FULL_SCREEN_EDIT(h);
    else
        TEXT_ENTRY(h, 0, post_lines(h));
    OUT_LINE(h, "");
    const bool saved = LINE_EDITOR(h);
    OUT_LINE(h, "");
    return saved;
}

int TEXT_ENTRY(Host& h, int start, int max_lines) { return text_entry(h, start, max_lines, max_lines); }

int text_entry(Host& h, int start, int max_lines, int shown) {
    EntryState& e = h.entry;
    const std::string term = h.session.user.TERMINATOR;
    int n = std::min(max_lines, MESSAGE_MAX_LINES);
    int c = std::clamp(start, 0, MESSAGE_MAX_LINES);
    OUT_LINE(h, "");
    OUT_LINE(h, col(h, 1) + "Enter message text. " + col(h, 2) + int_to_text(shown) + col(h, 1) + " lines maximum.");
    OUT_LINE(h, col(h, 2) + (term.empty() ? std::string("Blank Line ") : term) + col(h, 1) +
                    (term.empty() ? "to end." : " on a line to end."));
    OUT_LINE(h, "");
    if (c >= n) {
        e.count = c;
        return c;
    }
    // Continue mode re-opens the last line with its text already typed.
    const bool reopened = h.in.preset;
    if (!reopened) h.in.wrap_carry.clear();

    std::string line;
    bool dropped = false;
    for (;;) {
        ++c;
        if (c < 10) OUT_TEXT(h, " ");
        OUT_TEXT(h, col(h, 3) + int_to_text(c) + ": " + col(h, 6));
        // The 72nd character fits; the 73rd carries its word to the next line.
        line = cut(INPUT_LINE(h, static_cast<int>(MESSAGE_LINE_CAP) - 1, h.core.input_chars, LCASE, ECHO_ON, true),
                   MESSAGE_LINE_CAP);
        e.lines[static_cast<std::size_t>(c - 1)] = line;
        if (n == c + 2) OUT_LINE(h, col(h, 5) + " Two lines left!" + col(h, 6));
        if (line.size() > 1 && (line[0] == '/' || line[0] == '\\')) {
            const char second = static_cast<char>(std::toupper(static_cast<unsigned char>(line[1])));
            if (second == 'S') e.save_request = true;
            if (second == 'A') e.abort_request = true;
        }
        if (c >= n || line == term) break;
        if (!ONLINE(h)) {
            dropped = true;
            break;
        }
        if (e.save_request || e.abort_request) break;
    }
    if (line == term) e.lines[static_cast<std::size_t>(c - 1)].clear();
    // The re-opened line was text before this entry began: a lost carrier
    // must not take it away as if it were an unfinished new line.
    const bool keep = dropped && reopened && c == start + 1 && !e.lines[static_cast<std::size_t>(c - 1)].empty();
    if (c < n && !keep) {
        e.lines[static_cast<std::size_t>(c - 1)].clear();
        --c;
    }
    // A word carried past the last line belongs to no later question.
    h.in.wrap_carry.clear();
    e.count = c;
    return c;
}

void EDIT_MESSAGE(Host& h) {
    EntryState& e = h.entry;
    MessageState& m = h.messages;
    const OutputAbortScope no_abort = OutputAbortScope::quiet(h, OutputAbortScope::ABORT_ALLOWED);
    e.editing = true;
    e.network = false;
    std::vector<std::string> text = m.text;
    // Loading leaves an empty line after the final carriage return; saved
    // back it would add one more empty line at every edit.
    if (!text.empty() && text.back().empty()) text.pop_back();
    e.count = 0;
    for (auto& l : e.lines) l.clear();
    for (const std::string& l : text) {
        if (e.count >= MESSAGE_MAX_LINES) break;
        e.lines[static_cast<std::size_t>(e.count++)] = cut(l, MESSAGE_LINE_CAP);
    }
    e.outgoing = m.header;
    OUT_LINE(h, "");
    clear_entry_flags(h);
    LINE_EDITOR(h);
    OUT_LINE(h, "");
    e.editing = false;
}

void PRESET_POST(Host& h, std::string_view params) {
    EntryState& e = h.entry;
    MessageState& m = h.messages;
    TimeChecksOff off(h);
    const OutputAbortScope no_abort = OutputAbortScope::quiet(h, OutputAbortScope::ABORT_ALLOWED);
    const std::string p = cut(trim(params), PRESET_MAX);
    m.comment_mode = false;
    e.count = 0;
    e.network = false;
    e.editing = false;
    e.reply = ReplyContext{};

    std::vector<std::string> file;
    bool with_file = false;
    const std::size_t slash = p.find('/');
    if (slash != std::string::npos) {
        const std::string name = trim(p.substr(0, slash));
        if (!name.empty()) {
            if (open_text_read(h, name, file)) return;  // true: it failed (and said so)
            with_file = true;
        }
    }

    prepare_outgoing(h);
    const std::string up = upper(p);
    const std::size_t t = up.find("/T");
    const std::size_t f = up.find("/F");
    const std::size_t s = up.find("/S");
    if (t == std::string::npos || s == std::string::npos) return;
    MESSAGE_RECORD_TYPE& o = e.outgoing;
    o.WHOTO = preset_field(p, t, 20);
    o.SUBJECT = preset_field(p, s, 30);
    o.WHOFROM = f != std::string::npos ? preset_field(p, f, 20) : trim(cut(h.session.user.NAME, 20));
    o.BOARDNO = h.session.conference;

    preset_text(h, with_file ? &file : nullptr);
    m.mail_mode = false;
    m.comment_mode = false;
}

void POST_COMMAND(Host& h) {
    // Refused before any entry state is touched.
    if (!may_post(h, h.session.conference)) {
        OUT_LINE(h, prompt(h, 54));
        return;
    }
    TimeChecksOff off(h);
    h.messages.quiet_save = false;
    h.entry.editing = false;
    // Clearing the context makes ENTER_MESSAGE ask for a new header instead of taking the reply
    // dialogue.
    h.entry.reply = ReplyContext{};
    ENTER_MESSAGE(h);
}

void COMMENT_COMMAND(Host& h) {
    MessageState& m = h.messages;
    const bool mail = m.mail_mode;
    const bool comment = m.comment_mode;
    TimeChecksOff off(h);
    // Both modes are needed: mail_mode leads ENTER_MESSAGE to private_header, and comment_mode
    // makes that address the sysop. The caller's previous modes return afterwards, whether or not
    // the comment was saved.
    m.mail_mode = true;
    m.comment_mode = true;
    m.quiet_save = false;
    h.entry.editing = false;
    h.entry.reply = ReplyContext{};
    ENTER_MESSAGE(h);
    m.mail_mode = mail;
    m.comment_mode = comment;
}

bool ENTER_REPLY(Host& h, const ReplyContext& parent) {
    TimeChecksOff off(h);
    h.entry.reply = parent;
    // Set on the stored copy, so the context passed in need not be marked active.
    h.entry.reply.active = true;
    h.entry.editing = false;
    h.messages.quiet_save = false;
    const bool saved = ENTER_MESSAGE(h);
    // Cleared once the entry ends, or the next message would be linked to this parent.
    h.entry.reply = ReplyContext{};
    return saved;
}

bool DISPLAY_POST(Host& h, std::string_view rest) {
    std::string text = trim_left(rest);
    // Splits at the first blank: "3 /TAll/SHello" gives conference "3" and leaves "/TAll/SHello"
    // for PRESET_POST.
    std::size_t end = 0;
    while (end < text.size() && text[end] != ' ') ++end;
    const std::string number = text.substr(0, end);
    text = end < text.size() ? text.substr(end + 1) : std::string();
    if (number.empty()) return true;
    for (char ch : number)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return true;
    const ValResult v = text_to_int(number);
    // The result is true on every path, so the caller cannot tell a rejected number from a
    // finished post. A sign was already refused as a non-digit; this catches numbers that do not
    // convert or lie above the highest conference.
    if (!v.ok() || v.value < 0 || v.value > highest_conference(h)) return true;

    const int previous = h.session.conference;
    // Joined before posting because PRESET_POST takes the board number from the session. No menu
    // is loaded for the short visit; going back through SELECT_CONFERENCE restores the old
    // conference and reloads its menu.
    JOIN_CONFERENCE(h, v.value);
    PRESET_POST(h, text);
    SELECT_CONFERENCE(h, previous);
    return true;
}

}  // namespace cvn::host
