// CONFRNCE.CVN: one 166-byte record per conference, record 0 the mail
// conference. The host only reads it, opened without retry for one read.
#include "host/messages/conference.h"

#include <array>

#include "global/bitmap.h"
#include "global/constants.h"
#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/files/files.h"
#include "host/core/startup.h"
#include "host/menus/display.h"
#include "host/menus/menus.h"
#include "host/menus/prompts.h"
#include "host/messages/base.h"
#include "host/session/input.h"
#include "host/session/output.h"
#include "host/session/log.h"
#include "platform/files.h"

namespace cvn::host {

namespace {

// Entries of the prompt table (PROMPTS.CVN may replace them).
constexpr int PROMPT_CONFERENCE_CHOICE = 18;
constexpr int PROMPT_CONFERENCE_LIST = 19;
constexpr int PROMPT_INVALID_CONFERENCE = 28;

void read_failed(Host& h) {
    static constexpr std::string_view text = "Error reading the conference definition file";
    local_line(h, text);
    LOG_LINE(h, NOHEAD, PRIVATE, std::string(ERROR_ST) + std::string(text));
}

}  // namespace

std::string conference_file_path(const Host& h) { return work_file(h, "CONFRNCE.CVN"); }

bool READ_CONFERENCE(Host& h, int n, CONFERENCE_TYPE& rec) {
    // Keeps the low byte, so the record number stays within 0..255: 256 reads record 0 and -1
    // reads record 255.
    n &= 0xFF;
    platform::File f = platform::open_file(conference_file_path(h), platform::OpenMode::read);
    if (!f) {
        read_failed(h);
        return false;
    }
    const std::int64_t size = f.size();
    // A size that cannot be told counts as a failed read and leaves `highest` as it was.
    if (size < 0) {
        f.close();
        read_failed(h);
        return false;
    }
    // The division drops a partial record at the end: with 166-byte records, a 400-byte file holds
    // 2 of them and `highest` becomes 1. The count is stored even when record n turns out to be
    // missing, which is what highest_conference relies on.
    const std::int64_t records = size / static_cast<std::int64_t>(CONFERENCE_TYPE::SIZE);
    // An empty file has no conference at all, not 255 of them.
    h.conferences.highest = records <= 0 ? 0 : static_cast<int>(records - 1 > 255 ? 255 : records - 1);
    bool ok = false;
    // A number past the last record skips the read and ends in the same error report as a failed
    // one. Record 2 would start at byte 332.
    if (n < records) {
        std::array<std::uint8_t, CONFERENCE_TYPE::SIZE> buf{};
        if (f.read_exact_at(static_cast<std::uint64_t>(n) * CONFERENCE_TYPE::SIZE, buf.data(), buf.size()))
            ok = rec.decode(buf);
    }
    f.close();
    if (!ok) read_failed(h);
    return ok;
}

int highest_conference(Host& h) {
    // The stored number is reused once it is known. Here only READ_CONFERENCE's side effect on
    // `highest` matters, so its result and the scratch record are ignored. While the file cannot
    // be opened the value stays -1, and each further call tries, and reports, again.
    if (h.conferences.highest < 0) {
        CONFERENCE_TYPE scratch;
        READ_CONFERENCE(h, 0, scratch);
    }
    return h.conferences.highest < 0 ? 0 : h.conferences.highest;
}

namespace {

// The number becomes current; the record only when it could be read.
void load_conference(Host& h, int n) {
    const int record = n < 0 ? 0 : n;
    h.session.conference = static_cast<std::uint8_t>(record & 0xFF);
    // Reading into a local record keeps a failed read or decode from spoiling the one in use.
    CONFERENCE_TYPE rec;
    if (READ_CONFERENCE(h, record, rec)) {
        h.conferences.current = rec;
        h.conferences.loaded = true;
        h.conferences.record = record;
    }
}

}  // namespace

void SELECT_CONFERENCE(Host& h, int n) {
    load_conference(h, n);
    if (n >= 0) {
        check_file_area(h);
        SELECT_MENU(h, h.session.menu);
    }
}

void JOIN_CONFERENCE(Host& h, int n) { load_conference(h, n); }

int conference_level(const Host& h, int n) {
    // Conference 0 has no level of its own, so the checks below let a caller into it through
    // privileged() alone.
    if (n <= 0 || n > 256) return 0;
    return GET_CONF_ACCESS(h.session.user.M_ACCESS, n);
}

bool privileged(const Host& h) {
    const auto level = h.session.access_level;
    // Either threshold is enough, so the lower one decides: with 50 and 100, a level of 60 passes.
    return level >= h.config.SECURITY[8] || level >= h.config.SECURITY[11];
}

bool MAY_ENTER(Host& h, int n) { return (n != 0 && conference_level(h, n) != 0) || privileged(h); }

bool IS_CONF_SYSOP(Host& h, int n) { return (n != 0 && conference_level(h, n) == 3) || privileged(h); }

// The second test admits privileged callers whose own level in n is 0, and is the one way to read
// conference 0.
bool may_read(Host& h, int n) { return conference_level(h, n) >= 1 || IS_CONF_SYSOP(h, n); }

bool may_post(Host& h, int n) { return conference_level(h, n) >= 2 || IS_CONF_SYSOP(h, n); }

namespace {

std::string menu_directory_of(const CONFERENCE_TYPE& rec) {
    // Without trailing separators callers can append "\" and a file name without doubling it. A
    // field of nothing but blanks or separators comes out empty, which CONFERENCE_WELCOME takes as
    // no directory.
    std::string d = trim(rec.MENU_DIRECTORY);
    while (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.pop_back();
    return d;
}

}  // namespace

std::string menu_directory(const Host& h) { return menu_directory_of(h.conferences.current); }

void CONFERENCE_WELCOME(Host& h, int k) {
    if (k <= 0 || k > 255) return;
    SessionState& s = h.session;
    if (IN_SET255(s.welcome, k)) return;
    // Marked before the files are looked for, so a conference without a welcome is not searched
    // again during this call.
    PUT_SET255(s.welcome, k, true);
    const std::string name = "Welco" + int_to_text(k);
    // Conference k's own directory, whether or not k is the current one.
    CONFERENCE_TYPE rec;
    // The test is on the number of the loaded record, not on the session's conference: after a
    // failed load the two differ, and the old record must not lend its directory to k.
    const bool current = h.conferences.record == k;
    if (current || READ_CONFERENCE(h, k, rec)) {
        const std::string dir = current ? menu_directory(h) : menu_directory_of(rec);
        const std::string own = dir.empty() ? name : dir + "\\" + name;
        if (DISPLAY_FILE_EXISTS(h, own)) {
            SHOW_FILE(h, true, false, true, own);
            return;
        }
    }
    // Reached when k's record cannot be read as well as when its directory has no such file.
    const std::string shared = work_file(h, name);
    if (DISPLAY_FILE_EXISTS(h, shared)) SHOW_FILE(h, true, false, true, shared);
}

bool take_message_counts(Host& h) {
    // OPEN_MESSAGE_BASE returns true when it fails.
    if (OPEN_MESSAGE_BASE(h, NOLOCK, h.session.conference)) return false;
    CLOSE_MESSAGE_BASE(h);
    return true;
}

void ENTER_CONFERENCE(Host& h, int n) {
    SELECT_CONFERENCE(h, n);
    if (!ONLINE(h)) return;
    // The result is ignored on purpose of flow: the welcome is shown even when the base cannot be
    // opened.
    take_message_counts(h);
    CONFERENCE_WELCOME(h, n);
}

void LIST_CONFERENCES(Host& h) {
    const std::string master = work_file(h, "CONFMSTR");
    if (DISPLAY_FILE_EXISTS(h, master)) {
        SHOW_FILE(h, true, false, true, master);
        return;
    }
    std::vector<std::string> list;
    const std::string list_path = work_file(h, "CONFLIST");
    const bool have_list = FILE_EXISTS(h, list_path) && !open_text_read_quiet(h, list_path, list);
    OUT_LINE(h, "");
    OUT_LINE(h, prompt(h, PROMPT_CONFERENCE_LIST));
    OUT_LINE(h, "");
    OUT_LINE(h, CATEGORY_COLOUR(h, 1) + " #   Access  Description");
    const int highest = highest_conference(h);
    for (int i = 1; i <= highest && ONLINE(h) && !output_aborted(h); ++i) {
        // Line i of the list describes conference i, listed or not.
        const std::string line = have_list && static_cast<std::size_t>(i) <= list.size() ? list[static_cast<std::size_t>(i - 1)] : std::string();
        if (!MAY_ENTER(h, i)) continue;
        std::string row;
        if (i < 100) row += ' ';
        if (i < 10) row += ' ';
        const int level = conference_level(h, i);
        const char* access = IS_CONF_SYSOP(h, i) ? "SysOp   " : level == 1 ? "Read    " : level == 2 ? "Normal  " : "SysOp   ";
        std::string description = line;
        if (!have_list) {
            CONFERENCE_TYPE rec;
            description = READ_CONFERENCE(h, i, rec) ? rec.NAME : std::string();
        }
        OUT_TEXT(h, row + CATEGORY_COLOUR(h, 3) + int_to_text(i) + "  " + CATEGORY_COLOUR(h, 4) + access);
        OUT_LINE(h, CATEGORY_COLOUR(h, 3) + description);
    }
}

void CONFERENCE_CHOICE(Host& h) {
    end_abortable_output(h);
    const int highest = highest_conference(h);
    int enterable = 0;
    // Counting down makes the first hit the highest conference open to this caller. It stays 0
    // when there is none.
    for (int n = highest; n >= 1; --n)
        if (MAY_ENTER(h, n)) {
            enterable = n;
            break;
        }
    PromptParams params;
    params[0] = int_to_text(enterable);
    int chosen = -1;
    while (ONLINE(h)) {
        OUT_LINE(h, "");
        OUT_TEXT(h, prompt(h, PROMPT_CONFERENCE_CHOICE, params));
        const std::string answer = trim(INPUT_LINE(h, 3, h.core.input_chars, UCASE, ECHO_ON, false));
        if (!ONLINE(h) || answer.empty()) return;
        if (answer == "?") {
            // The list may be aborted, the question may not, so the permission lasts just as long
            // as the listing.
            begin_abortable_output(h);
            LIST_CONFERENCES(h);
            end_abortable_output(h);
            continue;
        }
        bool digits = answer.size() <= 3;
        for (const char c : answer)
            if (c < '0' || c > '9') digits = false;
        if (digits) {
            const int k = static_cast<int>(text_to_int(answer).value);
            // Two ways in: a level of the caller's own within 1..enterable, or sysop rights within
            // 0..highest. With levels in 2 and 5 alone, 3 is refused although it lies below 5.
            // Conference 0 passes by the second way only.
            if ((k > 0 && k <= enterable && conference_level(h, k) != 0) ||
                (k >= 0 && k <= highest && IS_CONF_SYSOP(h, k))) {
                chosen = k;
                break;
            }
        }
        OUT_LINE(h, prompt(h, PROMPT_INVALID_CONFERENCE));
    }
    if (chosen < 0 || !ONLINE(h)) return;
    SELECT_CONFERENCE(h, chosen);
    if (ONLINE(h)) CONFERENCE_WELCOME(h, chosen);
}

}  // namespace cvn::host
