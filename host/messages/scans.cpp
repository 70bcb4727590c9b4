// Quick scan, text search, your-messages and from-you walks, zip-read.
#include "host/messages/scans.h"

#include <algorithm>

#include "global/bitmap.h"
#include "global/text.h"
#include "host/core/host.h"
#include "host/menus/macros.h"
#include "host/menus/prompts.h"
#include "host/messages/base.h"
#include "host/messages/conference.h"
#include "host/messages/entry_support.h"
#include "host/messages/reader.h"
#include "host/session/input.h"
#include "host/session/output.h"

namespace cvn::host {

namespace {

constexpr int SEARCHING = 16, PRIVATE_MAIL = 21, FROM_YOU = 23, YOUR_MESSAGES = 24, SEARCH = 25, CHANGING = 29,
              ZIP_DONE = 30, NO_NEW = 31, MAILBOX_EMPTY = 14, NO_OUTGOING = 15;

std::string c(Host& h, int n) { return CATEGORY_COLOUR(h, n); }

void prompt_line(Host& h, int n) { OUT_LINE(h, EXPAND_PROMPT(h, prompt_text(h, n))); }
void prompt_text_only(Host& h, int n) { OUT_TEXT(h, EXPAND_PROMPT(h, prompt_text(h, n))); }

// The base the scans work on: network mail while that was the one open
// (never offered for reading, so in practice the current conference).
int scan_base(const Host& h) {
    return h.messages.last_base == -1 ? -1 : static_cast<int>(h.session.conference);
}

int count_of(const Host& h) { return static_cast<int>(h.messages.index_count); }

// Entry i (0-based) of the open base and its header into the current header.
bool read_at(Host& h, int i) {
    MessageState& m = h.messages;
    if (!read_entry(h, static_cast<std::uint32_t>(i), m.entry)) return false;
    return read_header(h, m.entry.HEADER_LOC, m.header);
}

bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

enum class Walk { to_me, from_me };

// The your-messages and from-you walks share everything but the test, the
// texts and where the banner goes.
void personal_scan(Host& h, int n, Walk kind) {
    MessageState& ms = h.messages;
    ReaderState& r = h.reader;
    const bool mail = ms.mail_mode;
    const bool from = kind == Walk::from_me;
    if (OPEN_MESSAGE_BASE(h, false, n)) return;
    if (count_of(h) == 0) {
        CLOSE_MESSAGE_BASE(h);
        if (from && mail) {
            OUT_LINE(h, "");
            prompt_line(h, NO_OUTGOING);
        }
        return;
    }
    const bool banner_wanted = from ? !mail : n != 0;
    const int prompt_no = n == 0 ? PRIVATE_MAIL : from ? FROM_YOU : YOUR_MESSAGES;
    bool found = false;
    bool banner = true;
    bool open = true;
    ProgressMarks marks;
    int i = 0;
    do {
        r.just_killed = false;
        r.command.clear();
        if (banner_wanted && banner) {
            prompt_text_only(h, SEARCHING);
            marks = ProgressMarks{};
            banner = false;
        }
        if (n != 0) marks.mark(h, i, 20);
        if (!read_at(h, i)) {
            open = false;
            break;
        }
        // A letter's addressee is the name as stored: a macro in it would
        // name whoever reads it.
        const std::string& to = ms.header.WHOTO;
        const bool mine = from ? IS_ME(h, ms.header.WHOFROM) : IS_ME(h, n == 0 ? to : EXPAND_MACROS(h, to));
        if (mine) {
            banner = true;
            r.position = i + 1;
            CLOSE_MESSAGE_BASE(h);
            SHOW_MESSAGE(h, i + 1);
            READ_PROMPT(h, prompt_text(h, prompt_no));
            found = true;
            if (OPEN_MESSAGE_BASE(h, false, n) || count_of(h) == 0) {
                open = false;
                break;
            }
        }
        if (!r.killed && !r.just_killed) ++i;
        r.killed = false;
        r.just_killed = false;
    } while (i <= count_of(h) - 1 && r.command != "Q" && ONLINE(h));

    if (!found) {
        if (!mail) OUT_LINE(h, c(h, 5) + "No Messages Found");
        OUT_LINE(h, "");
        if (mail) prompt_line(h, from ? NO_OUTGOING : MAILBOX_EMPTY);
    }
    if (open) CLOSE_MESSAGE_BASE(h);
}

}  // namespace

void ProgressMarks::mark(Host& h, long item, long interval) {
    if (interval <= 0 || item % interval != 0) return;
    if (count > 4) {
        dots = !dots;
        count = 0;
    }
    OUT_CHAR(h, dots ? '.' : 8);
    ++count;
}

void SCAN_START(Host& h, bool search) {
    ReaderState& r = h.reader;
    std::string text;
    if (search) {
        OUT_TEXT(h, (c(h, 3) + "String to search for: " + c(h, 6)));
        text = trim(entry_whole_line(h, 80));
        if (text.empty() || !ONLINE(h)) return;
    }
    const int k = static_cast<int>(h.session.conference);
    if (OPEN_MESSAGE_BASE(h, false, scan_base(h))) return;
    const std::int32_t last_read = k > 0 ? h.session.user.LAST_READ[static_cast<std::size_t>(k)] : 0;
    const int last = last_read_position(h, last_read);
    const int count = count_of(h);
    CLOSE_MESSAGE_BASE(h);

    std::string ask = (c(h, 3) + "Start #" + c(h, 4) + "1-" + int_to_text(count));
    ask += (c(h, 3) + " [" + c(h, 4));
    if (last < count)
        ask += (int_to_text(last + 1) + c(h, 3) + "]: ");
    else
        ask += (int_to_text(last) + c(h, 3) + "+]: ");
    OUT_TEXT(h, ask + c(h, 6));
    const std::string answer = upper(trim(INPUT_LINE(h, 5, h.core.input_chars, UCASE, ECHO_ON, false)));
    if (!ONLINE(h)) return;
    if (answer == "Q") {
        OUT_LINE(h, "");
        return;
    }
    if (answer.empty()) {
        if (last >= count) return;
        r.scan_start = last;
    } else {
        const ValResult v = text_to_int(answer);
        // n - 1 is taken unsigned: 0 is as invalid as a number past the end.
        if (!all_digits(answer) || !v.ok() || v.value < 1 || v.value - 1 > count) {
            OUT_LINE(h, "");
            OUT_LINE(h, c(h, 5) + "Message number invalid");
            return;
        }
        r.scan_start = v.value - 1;
    }
    if (search)
        TEXT_SEARCH(h, text);
    else
        QUICK_SCAN(h);
}

void QUICK_SCAN(Host& h) {
    MessageState& ms = h.messages;
    // Abortable while it lists, not after.
    const OutputAbortScope listing = OutputAbortScope::listing(h, 0);
    OUT_LINE(h, "");
    if (OPEN_MESSAGE_BASE(h, false, scan_base(h))) return;
    read_whole_index(h);
    OUT_LINE(h, "< ^S to pause ^C to abort >");
    OUT_LINE(h, c(h, 1) + "Msg#    Ref#    To              From            Subject");
    OUT_LINE(h, (c(h, 2) + "----    ----    --              ----            -------" + c(h, 7)));
    bool open = true;
    for (int k = std::max(h.reader.scan_start, 0); k < count_of(h) && !output_aborted(h) && ONLINE(h); ++k) {
        if (!read_at(h, k)) {
            open = false;
            break;
        }
        const MESSAGE_RECORD_TYPE& m = ms.header;
        std::string row = pad_left(int_to_text(k + 1), 4) + "    ";
        bool found = false;
        int at = 0;
        if (m.REPLY_TO != 0) at = FIND_SEQ_NO(h, m.REPLY_TO, found);
        row += found ? pad_left(int_to_text(at), 4) + " " : std::string(5, ' ');
        row += "   ";
        row += pad_right(m.WHOTO, 15) + " ";
        row += pad_right(m.WHOFROM, 15) + " ";
        row += m.SUBJECT;
        OUT_LINE(h, row);
    }
    if (open) CLOSE_MESSAGE_BASE(h);
    OUT_LINE(h, "");
}

void TEXT_SEARCH(Host& h, const std::string& text) {
    MessageState& ms = h.messages;
    ReaderState& r = h.reader;
    const std::string wanted = upper(text);
    const int base = scan_base(h);
    r.command.clear();
    r.position = r.scan_start + 1;
    r.forward = true;
    r.nested_scan = true;
    r.just_killed = false;
    prompt_text_only(h, SEARCHING);
    begin_abortable_output(h);
    ProgressMarks marks;
    bool open = !OPEN_MESSAGE_BASE(h, false, base);
    if (open) read_whole_index(h);
    while (open && r.position >= 1 && r.position <= count_of(h) && LOAD_MESSAGE(h, r.position)) {
        marks.mark(h, r.position, 5);
        bool match = upper(ms.header.WHOFROM).find(wanted) != std::string::npos ||
                     upper(ms.header.WHOTO).find(wanted) != std::string::npos ||
                     upper(ms.header.SUBJECT).find(wanted) != std::string::npos;
        // Matched as stored, as the reader shows it: a macro another caller
        // typed is not run to be searched. The last line is the empty one
        // after the final carriage return.
        for (std::size_t l = 0; !match && l + 1 < ms.text.size() && ONLINE(h); ++l)
            match = upper(ms.text[l]).find(wanted) != std::string::npos;
        if (match) {
            CLOSE_MESSAGE_BASE(h);
            OUT_LINE(h, "");
            r.just_killed = false;
            SHOW_MESSAGE(h, r.position);
            READ_PROMPT(h, prompt_text(h, SEARCH));
            prompt_text_only(h, SEARCHING);
            marks = ProgressMarks{};
            // The prompt ended abortable output; the search stays stoppable.
            begin_abortable_output(h);
            open = !OPEN_MESSAGE_BASE(h, false, base);
            if (!open) break;
            read_whole_index(h);
        }
        if (!r.forward)
            --r.position;
        else if (!r.just_killed)
            ++r.position;
        // A kill keeps the walk on its place once, not for good.
        r.just_killed = false;
        if (r.position > count_of(h) || r.position == 0 || r.command == "Q" || output_aborted(h) || !ONLINE(h)) break;
    }
    if (open && (ms.msg.is_open() || ms.idx.is_open())) CLOSE_MESSAGE_BASE(h);
    end_abortable_output(h);
    OUT_LINE(h, "");
    OUT_LINE(h, c(h, 5) + "End of Messages");
    r.nested_scan = false;
}

void YOUR_MESSAGES_SCAN(Host& h, int n) { personal_scan(h, n, Walk::to_me); }

void FROM_YOU_SCAN(Host& h, int n) { personal_scan(h, n, Walk::from_me); }

void ZIP_READ(Host& h) {
    ReaderState& r = h.reader;
    USERRECORD& u = h.session.user;
    const int highest = highest_conference(h);
    bool usable = false;
    for (int i = 1; i <= highest && !usable; ++i) {
        if (!IN_SET255(u.ZIP, i)) continue;
        if (MAY_ENTER(h, i))
            usable = true;
        else
            PUT_SET255(u.ZIP, i, false);
    }
    if (!usable) {
        OUT_LINE(h, "Your Zip is not configured.");
        return;
    }
    r.forward = true;
    r.non_stop = false;
    bool found = false;
    const int remembered = static_cast<int>(h.session.conference);
    r.zip_read = true;
    int i = 1;
    while (i <= highest && r.zip_read && ONLINE(h)) {
        if (!IN_SET255(u.ZIP, i) || !MAY_ENTER(h, i)) {
            ++i;
            continue;
        }
        SELECT_CONFERENCE(h, i);
        if (OPEN_MESSAGE_BASE(h, false, i)) break;
        const int last = last_read_position(h, u.LAST_READ[static_cast<std::size_t>(i)]);
        const int count = count_of(h);
        CLOSE_MESSAGE_BASE(h);
        if (last < count) {
            found = true;
            OUT_LINE(h, "");
            prompt_line(h, CHANGING);
            CONFERENCE_WELCOME(h, i);
            r.start_position = last + 1;
            READ_LOOP(h, false, false);
        }
        i = std::max(i, static_cast<int>(h.session.conference)) + 1;
    }
    SELECT_CONFERENCE(h, remembered);
    OUT_LINE(h, "");
    if (r.zip_read)
        prompt_line(h, found ? ZIP_DONE : NO_NEW);
    else
        OUT_LINE(h, c(h, 5) + "Zip-Read Aborted.");
    OUT_LINE(h, "");
    r.zip_read = false;
}

}  // namespace cvn::host
