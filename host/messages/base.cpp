// The message base: OPEN/CLOSE/CREATE, the index search, loading, saving,
// killing and rewriting. Records are read and written at their offsets, so
// a base is never left positioned between operations.
#include "host/messages/base.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "global/bitmap.h"
#include "global/config.h"
#include "global/constants.h"
#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/messages/conference.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/output.h"
#include "host/session/serial.h"

namespace cvn::host {

namespace {

constexpr std::string_view READ_INDEX = "-Read/Index";
constexpr std::string_view WRITE_INDEX = "-Write/Index";
constexpr std::string_view READ_MESSAGE = "-Read/Message";
constexpr std::string_view WRITE_MESSAGE = "-Write/Message";

// Host errors of a failed positioning.
constexpr int CANT_READ_INDEX = 1;
constexpr int CANT_WRITE_INDEX = 2;
constexpr int CANT_READ_MESSAGE = 3;
constexpr int CANT_WRITE_MESSAGE = 4;

constexpr std::uint32_t MAX_COUNT = 65535;

std::string strip_separators(std::string d) {
    d = trim(d);
    while (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.pop_back();
    return d;
}

// Errors another node's open can cause; the others fail at once.
bool busy(const Host& h, int code) {
    if (!GETBIT(h.config.FLAGS, UNDER_NETWORK)) return false;
    switch (code) {
        case 0: case 2: case 3: case 4: case 6: case 12: case 15: case 16: case 17: return false;
        default: return true;
    }
}

// One file of the base, retried while busy. True when it FAILED.
bool open_with_retry(Host& h, platform::File& f, const std::string& path, bool lock) {
    const std::uint16_t start = h.session.seconds_on;
    const unsigned delay = h.config.NETWORK_DELAY;
    unsigned pauses = 0;
    const platform::OpenMode mode = lock ? platform::OpenMode::read_write : platform::OpenMode::read;
    for (;;) {
        f = platform::open_file(path, mode);
        if (f) return false;
        if (!busy(h, f.error())) return true;
        // The pauses count as well, so a call whose seconds are not being
        // counted still times out.
        const unsigned waited =
            std::max<unsigned>(static_cast<std::uint16_t>(h.session.seconds_on - start), pauses);
        if (delay != 0 && waited >= delay) {
            SHOW_ERROR(h, true, "File time out on " + path);
            return true;
        }
        if (pause_for_file(h, f, path, mode, 1.0)) return false;
        TIME_CHECK(h, 1);
        ++pauses;
    }
}

std::uint32_t count_of(platform::File& f, std::uint64_t record) {
    const std::int64_t size = f.size();
    if (size <= 0) return 0;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(size / static_cast<std::int64_t>(record), 0x7FFFFFFF));
}

// Blocks of .MSG: a torn last block counts, so nothing is ever appended
// over it.
std::uint32_t block_count_of(platform::File& f) {
    const std::int64_t size = f.size();
    if (size <= 0) return 0;
    return static_cast<std::uint32_t>(
        std::min<std::int64_t>((size + static_cast<std::int64_t>(MESSAGE_BLOCK) - 1) / static_cast<std::int64_t>(MESSAGE_BLOCK), 0x7FFFFFFF));
}

constexpr std::size_t INDEX_CHUNK = 4096;   // a search probes far apart
constexpr std::size_t MESSAGE_CHUNK = 65536;  // loading runs through in order

// The `size` bytes at `offset`, through the file's read-ahead: `out`
// points into the read-ahead, valid until the next read or write of the
// base. 0 or the DOS error. `size` is at most `chunk`.
int cached_view(platform::File& f, BaseReadCache& c, std::size_t chunk, std::uint64_t offset, std::size_t size,
                const std::uint8_t*& out) {
    if (c.data.empty() || offset < c.start || offset + size > c.start + c.data.size()) {
        c.data.resize(chunk);
        f.clear_error();
        const std::size_t got = f.read_at(offset, c.data.data(), chunk);
        if (got == 0 && f.error() != 0) {
            c.clear();
            return f.error();
        }
        c.data.resize(got);
        c.start = offset;
        if (got < size) return platform::dos_error::disk_read_error;
    }
    out = c.data.data() + (offset - c.start);
    return 0;
}

void drop_caches(MessageState& m) {
    m.idx_cache.clear();
    m.msg_cache.clear();
}

// Failure of a record read or write: reported, and the base closed.
bool record_failed(Host& h, int code, std::string_view operation) {
    REPORT_ERROR(h, code == 0 ? platform::dos_error::disk_read_error : code, operation);
    CLOSE_MESSAGE_BASE(h);
    return false;
}

// Failure of a positioning (a record outside its file): host error n, or
// while saving the save's own report (none with quiet save).
bool position_failed(Host& h, int n) {
    if (h.messages.saving) {
        static constexpr std::string_view OPERATIONS[] = {"- Unknown", "Reading the Index File", "Writing the Index File",
                                                          "Reading the Message File", "Writing the Message File"};
        const std::string op(OPERATIONS[n >= 1 && n <= 4 ? n : 0]);
        if (!h.messages.quiet_save) {
            OUT_LINE(h, "");
            OUT_LINE(h, "ERROR " + op + " while saving message");
            OUT_LINE(h, "Message Aborted with errors");
            LOG_LINE(h, NOHEAD, PRIVATE, " ERROR " + op + " while saving message");
        }
    } else {
        h.errors.io_result = platform::dos_error::disk_read_error;
        IO_CHECK(h, n);
    }
    CLOSE_MESSAGE_BASE(h);
    return false;
}

}  // namespace

bool read_entry(Host& h, std::uint32_t i, INDEX_RECORD_TYPE& e) {
    MessageState& m = h.messages;
    if (i >= m.index_count) return position_failed(h, CANT_READ_INDEX);
    ++m.index_reads;
    const std::uint8_t* b = nullptr;
    if (const int rc = cached_view(m.idx, m.idx_cache, INDEX_CHUNK, static_cast<std::uint64_t>(i) * INDEX_RECORD_TYPE::SIZE,
                                   INDEX_RECORD_TYPE::SIZE, b))
        return record_failed(h, rc, READ_INDEX);
    e.decode({b, INDEX_RECORD_TYPE::SIZE});
    return true;
}

bool write_entry(Host& h, std::uint32_t i, const INDEX_RECORD_TYPE& e) {
    MessageState& m = h.messages;
    if (i > m.index_count || i >= MAX_COUNT) return position_failed(h, CANT_WRITE_INDEX);
    const auto b = e.bytes();
    drop_caches(m);
    if (!m.idx.write_at(static_cast<std::uint64_t>(i) * INDEX_RECORD_TYPE::SIZE, b.data(), b.size()))
        return record_failed(h, m.idx.error(), WRITE_INDEX);
    if (i == m.index_count) ++m.index_count;
    return true;
}

bool read_block(Host& h, std::uint32_t n, MESSAGE_RECORD_TYPE& r) {
    MessageState& m = h.messages;
    if (n >= m.block_count) return position_failed(h, CANT_READ_MESSAGE);
    const std::uint8_t* b = nullptr;
    if (const int rc = cached_view(m.msg, m.msg_cache, MESSAGE_CHUNK, static_cast<std::uint64_t>(n) * MESSAGE_BLOCK,
                                   MESSAGE_BLOCK, b))
        return record_failed(h, rc, READ_MESSAGE);
    r.decode({b, MESSAGE_BLOCK});
    return true;
}

// A header block: the block read and carrying the 255 flag.
bool read_header(Host& h, std::uint32_t n, MESSAGE_RECORD_TYPE& r) {
    if (!read_block(h, n, r)) return false;
    if (r.HEADER_FLAG != HEAD_FLAG) return record_failed(h, platform::dos_error::disk_read_error, READ_MESSAGE);
    return true;
}

bool write_block(Host& h, std::uint32_t n, const MESSAGE_RECORD_TYPE& r) {
    MessageState& m = h.messages;
    if (n >= m.block_count) return position_failed(h, CANT_WRITE_MESSAGE);
    const auto b = r.bytes();
    drop_caches(m);
    if (!m.msg.write_at(static_cast<std::uint64_t>(n) * MESSAGE_BLOCK, b.data(), b.size()))
        return record_failed(h, m.msg.error(), WRITE_MESSAGE);
    return true;
}

namespace {

std::vector<std::string> split_items(std::string_view list) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        const auto semi = list.find(';', pos);
        out.push_back(upper(trim(list.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos))));
        if (semi == std::string_view::npos) break;
        pos = semi + 1;
    }
    return out;
}

bool in_list(std::string_view list, const std::string& name) {
    for (const auto& item : split_items(list))
        if (!item.empty() && item == name) return true;
    return false;
}

// The base a kill or header rewrite goes to: the one the current message
// came from when that was network mail, else the current conference.
int current_base(const Host& h) {
    return h.messages.last_base == -1 ? -1 : static_cast<int>(h.session.conference);
}

void message_error(Host& h, int board) {
    OUT_LINE(h, "Message System Error.  Message aborted.");
    LOG_LINE(h, NOHEAD, PRIVATE, "Message Error on board #" + int_to_text(board));
}

}  // namespace

namespace {

void paths_of(const CONFERENCE_TYPE& rec, int n, std::string& msg_path, std::string& idx_path) {
    const std::string dir = strip_separators(rec.MESSAGE_DIRECTORY);
    const std::string prefix = dir.empty() ? std::string() : dir + "\\";
    const std::string name = n < 0 ? std::string("NETMAIL") : trim(rec.FILE_NAME);
    msg_path = prefix + name + ".MSG";
    idx_path = prefix + name + ".IDX";
}

}  // namespace

bool message_base_paths(Host& h, int n, std::string& msg_path, std::string& idx_path) {
    CONFERENCE_TYPE rec;
    if (!READ_CONFERENCE(h, n < 0 ? 0 : n, rec)) return false;
    paths_of(rec, n, msg_path, idx_path);
    return true;
}

bool OPEN_MESSAGE_BASE(Host& h, bool lock, int n) {
    MessageState& m = h.messages;
    if (n > highest_conference(h) || n < -1) n = 1;
    const int record = n < 0 ? 0 : n;
    if (n < 0 || n != static_cast<int>(h.session.conference) || n != m.last_base ||
        h.conferences.record != record) {
        SELECT_CONFERENCE(h, n);
        m.last_base = n;
    }
    if (m.msg.is_open() || m.idx.is_open()) CLOSE_MESSAGE_BASE(h);
    drop_caches(m);
    m.open_base = n;
    // The record still held belongs to another conference when n's could not
    // be read (already reported): its files are not n's.
    if (h.conferences.record != record) return true;

    // The paths come from the record loaded for n (conference 0's for -1).
    const CONFERENCE_TYPE& rec = h.conferences.current;
    std::string msg_path, idx_path;
    paths_of(rec, n, msg_path, idx_path);
    if (!FILE_EXISTS(h, msg_path)) CREATE_MESSAGE_BASE(h, msg_path, idx_path);

    bool failed = open_with_retry(h, m.msg, msg_path, lock);
    if (!failed) failed = open_with_retry(h, m.idx, idx_path, lock);
    if (!failed) {
        m.block_count = block_count_of(m.msg);
        m.index_count = count_of(m.idx, INDEX_RECORD_TYPE::SIZE);
        return false;
    }
    m.msg.close();
    m.idx.close();
    SHOW_ERROR(h, true, "Couldn't reset " + trim(rec.NAME) + " message base");
    return true;
}

void CLOSE_MESSAGE_BASE(Host& h) {
    MessageState& m = h.messages;
    drop_caches(m);
    if (m.msg.is_open()) m.block_count = block_count_of(m.msg);
    if (m.idx.is_open()) m.index_count = count_of(m.idx, INDEX_RECORD_TYPE::SIZE);
    m.msg.close();
    m.idx.close();
}

void CREATE_MESSAGE_BASE(Host& h, std::string_view msg_path, std::string_view idx_path) {
    const std::string path(msg_path);
    const auto sep = path.find_last_of("\\/");
    const std::string dir = sep == std::string::npos ? std::string() : path.substr(0, sep);
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    SHOW_ERROR(h, true, "Creating message file: " + (dir.empty() ? name : dir + "\\" + name));
    if (!dir.empty() && !MAKE_PATH(h, dir)) return;

    // Another node may create the base (and post to it) at the same moment:
    // the .MSG is made under a node-private name and moved into place only
    // if it is still missing, and the .IDX is emptied only while the new
    // .MSG holds nothing but its control block.
    if (!platform::file_exists(idx_path)) {
        platform::File idx = platform::open_file(idx_path, platform::OpenMode::create);
        if (!idx) {
            SHOW_ERROR(h, false, "Couldn't Create Index File: " + std::string(idx_path));
            return;
        }
        idx.close();
    }
    const std::string temp = (dir.empty() ? name : dir + "\\" + name) + ".$" + int_to_text(h.core.node);
    {
        platform::File msg = platform::open_file(temp, platform::OpenMode::create);
        const auto control = MESSAGE_RECORD_TYPE::control_block(0).bytes();
        if (!msg || !msg.write(control.data(), control.size()) || msg.close() != 0) {
            msg.close();
            platform::delete_file(temp);
            SHOW_ERROR(h, true, "Couldn't Create Message File: " + std::string(msg_path));
            return;
        }
    }
    const int moved = platform::rename_file(temp, msg_path);
    if (moved != 0) {
        platform::delete_file(temp);
        // Someone else's base is there now: theirs stands.
        if (!platform::file_exists(msg_path))
            SHOW_ERROR(h, true, "Couldn't Create Message File: " + std::string(msg_path));
        return;
    }
    platform::File msg = platform::open_file(msg_path, platform::OpenMode::read_write);
    if (msg && msg.size() == static_cast<std::int64_t>(MESSAGE_BLOCK)) {
        platform::File idx = platform::open_file(idx_path, platform::OpenMode::create);
        if (!idx) SHOW_ERROR(h, false, "Couldn't Create Index File: " + std::string(idx_path));
        idx.close();
    }
    msg.close();
}

int FIND_SEQ_NO(Host& h, std::int32_t seq, bool& found) {
    MessageState& m = h.messages;
    found = false;
    const std::uint32_t c = m.index_count;
    if (c == 0) return 0;
    long lo = 0, hi = static_cast<long>(c), mid = 0;
    for (;;) {
        mid = (lo + hi) / 2;
        if (mid >= static_cast<long>(c)) break;
        INDEX_RECORD_TYPE e;
        ++m.index_reads;
        const std::uint8_t* b = nullptr;
        if (const int rc = cached_view(m.idx, m.idx_cache, INDEX_CHUNK,
                                       static_cast<std::uint64_t>(mid) * INDEX_RECORD_TYPE::SIZE, INDEX_RECORD_TYPE::SIZE,
                                       b)) {
            REPORT_ERROR(h, rc, READ_INDEX);
            break;
        }
        e.decode({b, INDEX_RECORD_TYPE::SIZE});
        if (e.SEQ_NO == seq) {
            found = true;
            break;
        }
        if (e.SEQ_NO < seq)
            lo = mid + 1;
        else
            hi = mid - 1;
        if (hi < lo) break;
    }
    return (found || mid != 0) ? static_cast<int>(mid + 1) : 0;
}

bool LOAD_MESSAGE(Host& h, int n) {
    MessageState& m = h.messages;
    const std::uint32_t c = m.index_count;
    m.text.clear();
    if (c == 0 || !m.idx.is_open() || !m.msg.is_open()) {
        m.header = MESSAGE_RECORD_TYPE{};
        m.number = 0;
        m.entry = INDEX_RECORD_TYPE{};
        return false;
    }
    n = std::clamp<int>(n, 1, static_cast<int>(std::min<std::uint32_t>(c, MAX_COUNT)));
    m.number = n;
    if (!read_entry(h, static_cast<std::uint32_t>(n - 1), m.entry)) return false;
    if (!read_header(h, m.entry.HEADER_LOC, m.header)) return false;

    // The text blocks, read in runs; the last block and the length are
    // checked against the file before anything is taken from them.
    const std::uint32_t first = static_cast<std::uint32_t>(m.entry.HEADER_LOC) + 1;
    const std::uint32_t length = m.header.LENGTH;
    if (first + length > m.block_count) return position_failed(h, CANT_READ_MESSAGE);
    m.text.emplace_back();
    int complete = 0;
    for (std::uint32_t done = 0; done < length && complete < MESSAGE_MAX_LINES; ++done) {
        const std::uint8_t* block = nullptr;
        if (const int rc = cached_view(m.msg, m.msg_cache, MESSAGE_CHUNK,
                                       static_cast<std::uint64_t>(first + done) * MESSAGE_BLOCK, MESSAGE_BLOCK, block))
            return record_failed(h, rc, READ_MESSAGE);
        for (std::size_t i = 0; i < MESSAGE_BLOCK; ++i) {
            const std::uint8_t ch = block[i];
            if (ch == 0) break;
            if (ch == '\r') {
                if (++complete >= MESSAGE_MAX_LINES) break;
                m.text.emplace_back();
            } else if (m.text.back().size() < MESSAGE_LINE_CAP) {
                m.text.back().push_back(static_cast<char>(ch));
            }
        }
    }

    m.parent = 0;
    if (m.mail_mode) {
        m.ref = "(N/A)";
        return true;
    }
    bool found = false;
    int at = 0;
    if (m.header.REPLY_TO != 0) at = FIND_SEQ_NO(h, m.header.REPLY_TO, found);
    if (found) {
        m.ref = "#" + int_to_text(at);
        m.parent = at;
    } else {
        m.ref = "NONE";
        m.header.REPLY_TO = 0;
    }
    return true;
}

bool SAVE_MESSAGE(Host& h, const MESSAGE_RECORD_TYPE& outgoing, const std::vector<std::string>& lines, bool edit,
                  int target) {
    MessageState& m = h.messages;
    MESSAGE_RECORD_TYPE header = outgoing;
    const auto blocks = static_cast<std::uint32_t>(message_text_blocks(lines).size() / MESSAGE_BLOCK);

    if (lines.empty()) {
        OUT_LINE(h, "");
        OUT_TEXT(h, CATEGORY_COLOUR(h, 5));
        OUT_LINE(h, "Empty message aborted...");
        return false;
    }

    // The conference current now, network mail being -1: opening another
    // base makes that one current, and the kill, rewrite and reading that
    // follow a save must find the session where it was.
    const int was_current = m.last_base == -1 ? -1 : static_cast<int>(h.session.conference);
    auto reselect = [&] {
        SELECT_CONFERENCE(h, was_current);
        m.last_base = was_current;
    };
    if (target < -1) target = m.comment_mode ? 0 : was_current;
    if (OPEN_MESSAGE_BASE(h, LOCK, target)) {
        message_error(h, target);
        if (m.open_base != was_current) reselect();
        return false;
    }
    target = m.open_base;
    const bool quiet = m.quiet_save;
    m.saving = true;

    auto finish = [&](bool saved) {
        m.saving = false;
        CLOSE_MESSAGE_BASE(h);
        reselect();
        if (!quiet) OUT_LINE(h, "");
        return saved;
    };

    // Where the edited message stands now: another node may have killed
    // messages before it since it was read.
    int number = static_cast<int>(m.index_count) + 1;
    bool found = true;
    if (edit) number = FIND_SEQ_NO(h, header.SEQ_NO, found);
    if (!quiet) {
        if (edit) OUT_TEXT(h, "Re-");
        OUT_TEXT(h, "Saving ");
        OUT_TEXT(h, target > 0 ? "#" + int_to_text(number) : std::string("private message"));
        OUT_TEXT(h, "...");
    }

    // A base whose numbers or blocks are used up takes nothing more.
    const bool full = m.block_count + 1 + blocks > MAX_COUNT || (!edit && m.index_count >= MAX_COUNT);
    if (edit && !found) {
        if (!quiet) {
            OUT_LINE(h, "");
            OUT_LINE(h, "Message already killed");
        }
        LOG_LINE(h, NOHEAD, PRIVATE, "Message Error on board #" + int_to_text(target));
        return finish(false);
    }

    MESSAGE_RECORD_TYPE control;
    if (!edit) {
        // A .MSG left empty (its creation cut short) gets its control block
        // now, while the base is ours alone; nothing else is in it to lose.
        if (m.block_count == 0 && m.index_count == 0) {
            control = MESSAGE_RECORD_TYPE::control_block(0);
            const auto cb = control.bytes();
            drop_caches(m);
            if (!m.msg.write_at(0, cb.data(), cb.size())) {
                record_failed(h, m.msg.error(), WRITE_MESSAGE);
                return finish(false);
            }
            m.block_count = 1;
        }
        if (!read_block(h, 0, control)) return finish(false);
        if (full || control.SEQ_NO >= MESSAGE_MAX_SEQ_NO || control.SEQ_NO < 0) {
            OUT_LINE(h, "");
            message_error(h, target);
            return finish(false);
        }
        ++control.SEQ_NO;
        if (!write_block(h, 0, control)) return finish(false);
        header.SEQ_NO = control.SEQ_NO;
    } else if (full) {
        OUT_LINE(h, "");
        message_error(h, target);
        return finish(false);
    }

    INDEX_RECORD_TYPE old_entry;
    MESSAGE_RECORD_TYPE old_header;
    if (edit) {
        if (!read_entry(h, static_cast<std::uint32_t>(number - 1), old_entry)) return finish(false);
        if (!read_header(h, old_entry.HEADER_LOC, old_header)) return finish(false);
        header.FLAGS = static_cast<std::uint8_t>(header.FLAGS | M_EDITED);
    }

    // The new blocks go in first and the index entry after them, so an
    // entry never points at blocks that are not there yet.
    const std::uint32_t loc = m.block_count;
    const MessageImage image = message_image(header, lines, static_cast<std::uint16_t>(loc));
    drop_caches(m);
    if (!m.msg.write_at(static_cast<std::uint64_t>(loc) * MESSAGE_BLOCK, image.blocks.data(), image.blocks.size())) {
        record_failed(h, m.msg.error(), WRITE_MESSAGE);
        return finish(false);
    }
    m.block_count = loc + 1 + blocks;

    const std::uint32_t at = edit ? static_cast<std::uint32_t>(number - 1) : m.index_count;
    if (!write_entry(h, at, image.entry)) return finish(false);

    if (edit) {
        old_header.FLAGS = static_cast<std::uint8_t>(old_header.FLAGS | M_KILLED);
        if (!write_block(h, old_entry.HEADER_LOC, old_header)) return finish(false);
    }
    return finish(true);
}

bool KILL_MESSAGE(Host& h) {
    MessageState& m = h.messages;
    end_abortable_output(h);
    if (OPEN_MESSAGE_BASE(h, LOCK, current_base(h))) return false;
    bool found = false;
    int k = FIND_SEQ_NO(h, m.header.SEQ_NO, found);
    if (k == 0) k = 1;
    if (!found) {
        OUT_LINE(h, "Message already killed");
        CLOSE_MESSAGE_BASE(h);
        return false;
    }
    INDEX_RECORD_TYPE e;
    if (!read_entry(h, static_cast<std::uint32_t>(k - 1), e)) return false;
    m.header.FLAGS = static_cast<std::uint8_t>(m.header.FLAGS | M_KILLED);
    m.header.HEADER_FLAG = HEAD_FLAG;
    if (!write_block(h, e.HEADER_LOC, m.header)) return false;

    if (!remove_entry(h, static_cast<std::uint32_t>(k - 1))) return false;
    CLOSE_MESSAGE_BASE(h);
    return true;
}

void read_whole_index(Host& h) {
    MessageState& m = h.messages;
    if (!m.idx.is_open()) return;
    const std::size_t size = static_cast<std::size_t>(m.index_count) * INDEX_RECORD_TYPE::SIZE;
    BaseReadCache& c = m.idx_cache;
    c.data.resize(size);
    m.idx.clear_error();
    if (size == 0 || !m.idx.read_exact_at(0, c.data.data(), size)) {
        c.clear();
        return;
    }
    c.start = 0;
}

bool remove_entry(Host& h, std::uint32_t i) {
    MessageState& m = h.messages;
    const std::uint32_t c = m.index_count;
    if (i >= c) return position_failed(h, CANT_WRITE_INDEX);
    // The later entries move down one place in one pass, then the last
    // place is cut off.
    const std::size_t later = static_cast<std::size_t>(c - i - 1) * INDEX_RECORD_TYPE::SIZE;
    drop_caches(m);
    if (later > 0) {
        std::vector<std::uint8_t> buf(later);
        ++m.index_reads;
        if (!m.idx.read_exact_at(static_cast<std::uint64_t>(i + 1) * INDEX_RECORD_TYPE::SIZE, buf.data(), later))
            return record_failed(h, m.idx.error(), READ_INDEX);
        if (!m.idx.write_at(static_cast<std::uint64_t>(i) * INDEX_RECORD_TYPE::SIZE, buf.data(), later))
            return record_failed(h, m.idx.error(), WRITE_INDEX);
    }
    if (!m.idx.truncate(static_cast<std::uint64_t>(c - 1) * INDEX_RECORD_TYPE::SIZE))
        return record_failed(h, m.idx.error(), WRITE_INDEX);
    m.index_count = c - 1;
    return true;
}

bool REWRITE_HEADER(Host& h) {
    MessageState& m = h.messages;
    if (OPEN_MESSAGE_BASE(h, LOCK, current_base(h))) return false;
    bool found = false;
    const int k = FIND_SEQ_NO(h, m.header.SEQ_NO, found);
    if (!found) {
        CLOSE_MESSAGE_BASE(h);
        return false;
    }
    INDEX_RECORD_TYPE e;
    if (!read_entry(h, static_cast<std::uint32_t>(k - 1), e)) return false;
    m.header.HEADER_FLAG = HEAD_FLAG;
    if (!write_block(h, e.HEADER_LOC, m.header)) return false;
    CLOSE_MESSAGE_BASE(h);
    return true;
}

bool IS_ME(Host& h, std::string_view name) {
    const std::string n = upper(trim(name));
    if (n.empty()) return false;
    const USERRECORD& u = h.session.user;
    if (n == upper(trim(u.NAME))) return true;
    if (in_list(u.ALIAS, n)) return true;
    if (upper(trim(u.NAME)) == upper(trim(h.config.SYSOP_NAME)) && !trim(u.NAME).empty() &&
        in_list(h.config.SYSOP_SYN, n))
        return true;
    return false;
}

}  // namespace cvn::host
