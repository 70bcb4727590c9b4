// The mail check, the mail menu, forwarding and return-receipt notices.
#include "host/messages/mail.h"

#include <cctype>
#include <string>
#include <vector>

#include "global/dates.h"
#include "global/text.h"
#include "host/core/host.h"
#include "host/menus/prompts.h"
#include "host/messages/base.h"
#include "host/messages/conference.h"
#include "host/messages/entry.h"
#include "host/messages/entry_support.h"
#include "host/messages/reader.h"
#include "host/messages/scans.h"
#include "host/session/ask.h"
#include "host/session/input.h"
#include "host/session/output.h"

namespace cvn::host {

namespace {

constexpr int CHECKING = 10, NO_MAIL = 11, YOU_HAVE_MAIL = 12, READ_IT = 13, MAIL_PROMPT = 17;

constexpr std::string_view MAIL_SUBSYSTEM = "Mail Subsystem";

std::string c(Host& h, int n) { return CATEGORY_COLOUR(h, n); }

std::string expanded(Host& h, int n) { return EXPAND_PROMPT(h, prompt_text(h, n)); }

// Mail-reading mode for the length of a command, and the conference the
// command began in current again at its end: the letters' conference is
// not one an ordinary caller may stay in.
class InMailMode {
public:
    explicit InMailMode(Host& h)
        : h_(h), was_(h.messages.mail_mode), conference_(static_cast<int>(h.session.conference)) {
        h.messages.mail_mode = true;
    }
    ~InMailMode() {
        h_.messages.mail_mode = was_;
        if (static_cast<int>(h_.session.conference) != conference_ || h_.messages.last_base == -1)
            SELECT_CONFERENCE(h_, conference_);
    }
    InMailMode(const InMailMode&) = delete;
    InMailMode& operator=(const InMailMode&) = delete;

private:
    Host& h_;
    bool was_;
    int conference_;
};

std::int32_t packed_now(Host& h) {
    const platform::LocalTime now = h.os.clock->now();
    return pack_date_time(DateTimeFields{now.year, now.month, now.day, now.hour, now.minute, now.second});
}

}  // namespace

void MAIL_CHECK(Host& h) {
    MessageState& ms = h.messages;
    InMailMode mode(h);
    end_abortable_output(h);
    h.out.line_counter = 0;
    OUT_LINE(h, "");
    OUT_TEXT(h, expanded(h, CHECKING));
    if (OPEN_MESSAGE_BASE(h, false, 0)) {
        OUT_LINE(h, c(h, 5) + "Mail subsystem is not available.");
        return;
    }
    const std::uint32_t count = ms.index_count;
    if (count == 0) {
        CLOSE_MESSAGE_BASE(h);
        OUT_LINE(h, "");
        OUT_LINE(h, expanded(h, NO_MAIL));
        OUT_LINE(h, "");
        return;
    }
    bool mine = false;
    bool open = true;
    for (std::uint32_t i = 0; i < count && ONLINE(h); ++i) {
        MESSAGE_RECORD_TYPE hd;
        if (!read_entry(h, i, ms.entry) || !read_header(h, ms.entry.HEADER_LOC, hd)) {
            open = false;
            break;
        }
        if ((hd.FLAGS & M_KILLED) == 0 && IS_ME(h, hd.WHOTO)) {
            mine = true;
            break;
        }
    }
    if (open) CLOSE_MESSAGE_BASE(h);
    if (mine) {
        OUT_LINE(h, "");
        OUT_LINE(h, expanded(h, YOU_HAVE_MAIL));
        const int key = std::toupper(OPTION_INPUT(h, expanded(h, READ_IT), false, key_set("\rNY")));
        if (!ONLINE(h)) return;
        OUT_IF_HOT_KEYS(h, key == 'N' ? "N" : "Y");
        if (key != 'N') YOUR_MESSAGES_SCAN(h, 0);
    } else {
        OUT_LINE(h, "");
        OUT_LINE(h, expanded(h, NO_MAIL));
        OUT_LINE(h, "");
    }
    h.out.line_counter = 0;
}

void MAIL_MENU(Host& h) {
    InMailMode mode(h);
    SELECT_CONFERENCE(h, 0);
    while (ONLINE(h)) {
        OUT_LINE(h, "");
        const int key = std::toupper(OPTION_INPUT(h, expanded(h, MAIL_PROMPT), false, key_set("FQRS")));
        if (!ONLINE(h)) break;
        if (key == 'R') {
            OUT_IF_HOT_KEYS(h, "Read");
            YOUR_MESSAGES_SCAN(h, 0);
        } else if (key == 'F') {
            OUT_IF_HOT_KEYS(h, "From you");
            FROM_YOU_SCAN(h, 0);
        } else if (key == 'S') {
            const TimeChecksOff off(h);
            OUT_IF_HOT_KEYS(h, "Send");
            h.messages.quiet_save = false;
            h.entry.editing = false;
            h.entry.reply = ReplyContext{};
            ENTER_MESSAGE(h);
        } else if (key == 'Q') {
            OUT_IF_HOT_KEYS(h, "Quit");
            break;
        }
        // A reply or letter may have left another base current.
        if (h.session.conference != 0 || h.messages.last_base == -1) SELECT_CONFERENCE(h, 0);
    }
    OUT_LINE(h, "");
}

void FORWARD_MESSAGE(Host& h) {
    MessageState& ms = h.messages;
    if (h.session.conference != 0 || ms.number == 0) return;
    MESSAGE_RECORD_TYPE copy = ms.header;
    std::string name;
    while (ONLINE(h)) {
        OUT_TEXT(h, (c(h, 3) + "Forward mail to whom: " + c(h, 6)));
        name = upper(trim(entry_whole_line(h, 25))).substr(0, 20);
        if (name.empty() || !ONLINE(h)) break;
        if (user_on_system(h, name)) break;
        OUT_LINE(h, c(h, 5) + name + " is not a user.");
        name.clear();
    }
    if (!ONLINE(h)) return;
    if (name.empty()) {
        OUT_LINE(h, c(h, 5) + "Forward Aborted.");
        return;
    }
    copy.WHOTO = name;
    // The new addressee has not opened it: unread, and a receipt of its own
    // when the writer asked for one.
    copy.FLAGS = static_cast<std::uint8_t>(copy.FLAGS & ~M_RECEIVED);
    std::vector<std::string> lines;
    const std::string first = "<Forwarded from " + trim(h.session.user.NAME) + " on " + short_date_time(packed_now(h)) + ">";
    lines.push_back(first.substr(0, MESSAGE_LINE_CAP));
    for (const std::string& l : ms.text) {
        if (static_cast<int>(lines.size()) >= EDIT_BUFFER_LINES) break;
        lines.push_back(l);
    }
    const MESSAGE_RECORD_TYPE header = ms.header;
    const std::vector<std::string> text = ms.text;
    const int number = ms.number;
    SAVE_MESSAGE(h, copy, lines, false, 0);
    ms.header = header;
    ms.text = text;
    ms.number = number;
}

void MAIL_NOTICE(Host& h) {
    MessageState& ms = h.messages;
    MESSAGE_RECORD_TYPE& letter = ms.header;
    letter.FLAGS = static_cast<std::uint8_t>(letter.FLAGS & ~M_ACK);
    MESSAGE_RECORD_TYPE notice;
    notice.HEADER_FLAG = static_cast<char>(HEAD_FLAG);
    notice.WHOFROM = std::string(MAIL_SUBSYSTEM);
    notice.WHOTO = letter.WHOFROM;
    notice.SUBJECT = "Mail Notice";
    notice.BOARDNO = letter.BOARDNO;
    notice.DATETIME = packed_now(h);
    notice.REPLY_TO = 0;
    notice.REAL_NAME.clear();
    notice.FLAGS = 0;
    const std::string line =
        ("Your message to " + letter.WHOTO + " on " + short_date_time(letter.DATETIME) + " has been opened.")
            .substr(0, MESSAGE_LINE_CAP);
    const MESSAGE_RECORD_TYPE kept = ms.header;
    const std::vector<std::string> text = ms.text;
    const int number = ms.number;
    const bool quiet = ms.quiet_save;
    ms.quiet_save = true;
    SAVE_MESSAGE(h, notice, {line}, false, 0);
    ms.quiet_save = quiet;
    ms.header = kept;
    ms.text = text;
    ms.number = number;
}

}  // namespace cvn::host
