// The conference maintenance menu and its commands.
#include "host/messages/maintenance.h"

#include <array>
#include <cctype>
#include <string>

#include "global/bitmap.h"
#include "global/constants.h"
#include "global/text.h"
#include "global/user.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/messages/base.h"
#include "host/messages/conference.h"
#include "host/messages/entry_support.h"
#include "host/session/ask.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/output.h"
#include "host/users/userfile.h"

namespace cvn::host {

namespace {

// Where M_ACCESS lies in a user record: the only bytes a level change
// writes, so nothing else in any record can change.
constexpr std::uint64_t USER_RECORD = USERRECORD::SIZE;
constexpr std::uint64_t M_ACCESS_AT = 1196;
constexpr std::size_t M_ACCESS_SIZE = 64;

constexpr std::array<std::string_view, 4> LEVEL_TEXTS = {"0 -> None   ", "1 -> Read   ", "2 -> Normal ",
                                                         "3 -> SysOp  "};

std::string c(Host& h, int n) { return CATEGORY_COLOUR(h, n); }

int conference(const Host& h) { return static_cast<int>(h.session.conference); }

void echo_key(Host& h, int key) { OUT_IF_HOT_KEYS(h, std::string(1, static_cast<char>(key))); }

// One character, trimmed and upper-cased: a level 0..3 or -1 for an
// empty answer; '?' gives -2, anything else -3.
int level_answer(Host& h) {
    const std::string a = upper(trim(INPUT_LINE(h, 1, h.core.input_chars, UCASE, ECHO_ON, false)));
    if (a.empty()) return -1;
    if (a == "?") return -2;
    if (a.size() == 1 && a[0] >= '0' && a[0] <= '3') return a[0] - '0';
    return -3;
}

void list_levels(Host& h) {
    for (std::string_view t : LEVEL_TEXTS) OUT_LINE(h, t);
}

// The level of conference k in record `number` of the open (exclusive)
// user file becomes `level`.
bool patch_access(Host& h, long number, int k, int level) {
    platform::File& f = h.users.file;
    MACTYPE mac;
    const std::uint64_t at = static_cast<std::uint64_t>(number) * USER_RECORD + M_ACCESS_AT;
    if (!f.read_exact_at(at, mac.BITS.data(), M_ACCESS_SIZE)) {
        REPORT_ERROR(h, f.error() == 0 ? platform::dos_error::disk_read_error : f.error(), "-Read/User");
        return false;
    }
    SET_CONF_ACCESS(mac, k, level);
    if (!f.write_at(at, mac.BITS.data(), M_ACCESS_SIZE)) {
        REPORT_ERROR(h, f.error() == 0 ? platform::dos_error::disk_write_error : f.error(), "-Write/User");
        return false;
    }
    return true;
}

// The caller's record in memory takes the change too, or the logoff would
// write the old levels back over it.
void mirror_online(Host& h, const std::string& name, int k, int level) {
    if (upper(trim(h.session.user.NAME)) == upper(trim(name))) SET_CONF_ACCESS(h.session.user.M_ACCESS, k, level);
}

void single_user(Host& h) {
    const int k = conference(h);
    USERRECORD rec;
    std::string name;
    for (;;) {
        OUT_LINE(h, "");
        OUT_TEXT(h, "User name: ");
        name = upper(trim(entry_whole_line(h, 25))).substr(0, 30);
        if (name.empty() || !ONLINE(h)) return;
        rec = USERRECORD{};
        rec.NAME = name;
        if (FIND_USER(h, false, rec)) break;
        OUT_LINE(h, name + " is not in the userfile!");
    }
    int level = -1;
    while (ONLINE(h)) {
        OUT_LINE(h, "");
        OUT_LINE(h, "Current Access is: " + int_to_text(GET_CONF_ACCESS(rec.M_ACCESS, k)));
        OUT_TEXT(h, (c(h, 3) + "New access is: " + c(h, 6)));
        level = level_answer(h);
        if (level == -2) list_levels(h);
        if (level >= -1) break;
    }
    if (level < 0 || !ONLINE(h)) return;
    OUT_LINE(h, "New Access is: " + int_to_text(level));
    USERRECORD again;
    again.NAME = name;
    long number = -1;
    bool found = false;
    FIND_USER(h, true, again, number, found);
    if (found && patch_access(h, number, k, level)) mirror_online(h, again.NAME, k, level);
    close_user_file(h);
}

void all_users(Host& h) {
    const int k = conference(h);
    int level = -1;
    while (ONLINE(h)) {
        OUT_TEXT(h, "Enter new access level for ALL USERS: ");
        level = level_answer(h);
        if (level == -2) {
            OUT_LINE(h, "Access levels:");
            list_levels(h);
        }
        if (level >= 0) break;
    }
    if (level < 0 || !ONLINE(h)) return;
    if (!OPEN_USER_FILE(h, true)) return;
    platform::File& f = h.users.file;
    const std::int64_t size = f.size();
    // A file of torn records would be patched at the wrong places.
    if (size < 0 || static_cast<std::uint64_t>(size) % USER_RECORD != 0) {
        OUT_LINE(h, "The userfile is damaged; no access was changed.");
        LOG_LINE(h, NOHEAD, PRIVATE, "Userfile size not a multiple of the record; all-users access refused");
        close_user_file(h);
        return;
    }
    const long count = static_cast<long>(static_cast<std::uint64_t>(size) / USER_RECORD);
    for (long i = 0; i < count; ++i)
        if (!patch_access(h, i, k, level)) break;
    close_user_file(h);
    SET_CONF_ACCESS(h.session.user.M_ACCESS, k, level);
}

void kill_all(Host& h) {
    const int k = conference(h);
    const auto& sec = h.config.SECURITY;
    const int level = h.session.access_level;
    if (!(level >= sec[11] || level >= sec[8] || conference_level(h, k) == 3)) return;
    const std::string n = int_to_text(k);
    if (!YES_NO(h, " You want to kill all messages on board #" + n + "? ", YNO)) {
        OUT_LINE(h, "You can't do that here.");
        LOG_LINE(h, NOHEAD, PRIVATE, "Attempted to kill all messages on Board #" + n);
        return;
    }
    OUT_LINE(h, "O.K., The messages are a thing of the past.");
    if (OPEN_MESSAGE_BASE(h, LOCK, k)) return;
    MessageState& m = h.messages;
    MESSAGE_RECORD_TYPE control;
    if (!read_block(h, 0, control)) return;
    // The control block stays block 0, so numbering goes on after the kill.
    const auto cb = control.bytes();
    bool ok = m.msg.truncate(0) && m.msg.write_at(0, cb.data(), cb.size());
    if (ok) {
        m.block_count = 1;
        ok = m.idx.truncate(0);
        if (ok) m.index_count = 0;
    }
    if (!ok) {
        OUT_LINE(h, "Board Kill failure.");
        OUT_LINE(h, "Only partial kill completed");
    }
    CLOSE_MESSAGE_BASE(h);
    LOG_LINE(h, NOHEAD, PRIVATE, "Killed All Messages on Board #" + n);
}

void block_kill(Host& h) {
    if (GETBIT(h.config.FLAGS, UNDER_NETWORK)) {
        OUT_LINE(h, "Block kill not available under active network");
        return;
    }
    const int k = conference(h);
    if (OPEN_MESSAGE_BASE(h, false, k)) return;
    const int count = static_cast<int>(h.messages.index_count);
    CLOSE_MESSAGE_BASE(h);
    OUT_LINE(h, "");
    OUT_LINE(h, "Kill messages.");
    const std::int32_t start = NUMBER_INPUT(h, "Starting with message #", 1, count, -1);
    if (start < 1 || !ONLINE(h)) return;
    const std::int32_t end = NUMBER_INPUT(h, "Ending with message #", 1, count, -1);
    if (end < 1 || !ONLINE(h)) return;
    TimeChecksOff off(h);
    if (start >= end) return;
    if (OPEN_MESSAGE_BASE(h, LOCK, k)) return;
    MessageState& m = h.messages;
    // From the end down: the numbers still to come keep their messages.
    for (std::int32_t n = end; n >= start; --n) {
        // Another node may have killed some since the count was taken.
        if (static_cast<std::uint32_t>(n) > m.index_count) continue;
        INDEX_RECORD_TYPE e;
        MESSAGE_RECORD_TYPE hd;
        if (!read_entry(h, static_cast<std::uint32_t>(n - 1), e) || !read_header(h, e.HEADER_LOC, hd)) return;
        OUT_TEXT(h, "#" + int_to_text(n));
        if ((hd.FLAGS & M_LOCKED) != 0) {
            OUT_LINE(h, " is locked.  Delete failed.");
            continue;
        }
        hd.FLAGS = static_cast<std::uint8_t>(hd.FLAGS | M_KILLED);
        if (!write_block(h, e.HEADER_LOC, hd)) return;
        if (!remove_entry(h, static_cast<std::uint32_t>(n - 1))) return;
    }
    CLOSE_MESSAGE_BASE(h);
}

bool killed_header(const MESSAGE_RECORD_TYPE& b) {
    return b.HEADER_FLAG == static_cast<char>(HEAD_FLAG) && (b.FLAGS & M_KILLED) != 0;
}

// The write step of a recovery, under the exclusive open. A header another
// node recovered meanwhile is left alone, so no message is indexed twice.
bool recover_block(Host& h, int k, std::uint32_t block) {
    if (OPEN_MESSAGE_BASE(h, LOCK, k)) return false;
    MESSAGE_RECORD_TYPE hd;
    if (!read_block(h, block, hd)) return false;
    if (!killed_header(hd)) {
        CLOSE_MESSAGE_BASE(h);
        return true;
    }
    hd.FLAGS = static_cast<std::uint8_t>(hd.FLAGS & ~M_KILLED);
    if (!write_block(h, block, hd)) return false;
    if (!INSERT_INDEX_ENTRY(h, static_cast<std::uint16_t>(hd.SEQ_NO), static_cast<std::uint16_t>(block))) return false;
    CLOSE_MESSAGE_BASE(h);
    return true;
}

void recover(Host& h) {
    const int k = conference(h);
    OUT_LINE(h, "");
    bool shown = false;
    std::uint32_t block = 1;
    for (;;) {
        if (OPEN_MESSAGE_BASE(h, false, k)) return;
        MessageState& m = h.messages;
        MESSAGE_RECORD_TYPE hd;
        bool hit = false;
        // Header to header by LENGTH: a text block that begins with 255 is
        // never taken for a header. A block that is no header (a damaged
        // file) is stepped over one at a time.
        while (block < m.block_count && ONLINE(h)) {
            if (!read_block(h, block, hd)) return;
            if (hd.HEADER_FLAG != static_cast<char>(HEAD_FLAG)) {
                ++block;
                continue;
            }
            if ((hd.FLAGS & M_KILLED) != 0) {
                hit = true;
                break;
            }
            block += 1u + hd.LENGTH;
        }
        CLOSE_MESSAGE_BASE(h);
        if (!hit || !ONLINE(h)) break;
        shown = true;
        OUT_LINE(h, "");
        OUT_LINE(h, c(h, 2) + short_date_time(hd.DATETIME));
        OUT_LINE(h, (c(h, 1) + "To: " + c(h, 2) + hd.WHOTO));
        OUT_LINE(h, (c(h, 1) + "From: " + c(h, 2) + hd.WHOFROM));
        OUT_LINE(h, (c(h, 1) + "Subject: " + c(h, 2) + hd.SUBJECT));
        OUT_LINE(h, "");
        OUT_TEXT(h, (c(h, 3) + "Recover this message? " + c(h, 6)));
        const std::string a = upper(trim(INPUT_LINE(h, 2, h.core.input_chars, UCASE, ECHO_ON, false)));
        if (!ONLINE(h)) return;
        const char first = a.empty() ? '\0' : a[0];
        if (first == 'Q') return;
        if (first == 'Y') {
            if (!recover_block(h, k, block)) return;
            if (!YES_NO(h, "Continue with more messages? ", YNONE)) return;
        }
        block += 1u + hd.LENGTH;
    }
    if (!shown) OUT_LINE(h, "No killed messages to recover.");
}

}  // namespace

bool INSERT_INDEX_ENTRY(Host& h, std::uint16_t s, std::uint16_t loc) {
    MessageState& m = h.messages;
    INDEX_RECORD_TYPE e;
    e.SEQ_NO = s;
    e.HEADER_LOC = loc;
    const std::uint32_t count = m.index_count;
    if (count == 0) {
        if (!write_entry(h, 0, e)) return false;
    } else {
        INDEX_RECORD_TYPE last;
        if (!read_entry(h, count - 1, last)) return false;
        if (last.SEQ_NO < s) {
            if (!write_entry(h, count, e)) return false;
        } else {
            std::uint32_t free = count;
            while (free > 0) {
                INDEX_RECORD_TYPE below;
                if (!read_entry(h, free - 1, below)) return false;
                if (below.SEQ_NO <= s) break;
                if (!write_entry(h, free, below)) return false;
                --free;
            }
            if (!write_entry(h, free, e)) return false;
        }
    }
    OUT_LINE(h, "Message recovered.");
    return true;
}

void CONFERENCE_MAINTENANCE(Host& h) {
    static constexpr std::array<std::pair<char, std::string_view>, 6> ITEMS = {{{'S', ")ingle user."},
                                                                                {'A', ")ll users."},
                                                                                {'Q', ")uit."},
                                                                                {'K', ")ill all messages."},
                                                                                {'R', ")ecover killed messages."},
                                                                                {'I', ")ndex reset."}}};
    while (ONLINE(h)) {
        OUT_LINE(h, "");
        for (const auto& [key, text] : ITEMS) OUT_LINE(h, (c(h, 3) + std::string(1, key) + c(h, 4) + std::string(text)));
        OUT_LINE(h, "");
        const int key =
            std::toupper(OPTION_INPUT(h, (c(h, 3) + "Select: " + c(h, 6)), false, key_set("\rABIKQRS")));
        if (!ONLINE(h) || key == 13) break;
        switch (key) {
            case 'S': echo_key(h, key); single_user(h); break;
            case 'A': echo_key(h, key); all_users(h); break;
            case 'K': echo_key(h, key); kill_all(h); break;
            case 'B': OUT_IF_HOT_KEYS(h, "Block Kill"); block_kill(h); break;
            case 'R': OUT_IF_HOT_KEYS(h, "Recover Messages"); recover(h); break;
            case 'I': echo_key(h, key); break;
            default: break;
        }
        if (key == 'Q') {
            echo_key(h, key);
            break;
        }
    }
}

}  // namespace cvn::host
