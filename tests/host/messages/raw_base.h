// An independent reading of a message base: the byte layout of .IDX and
// .MSG decoded by hand, never through the project's record codecs, so a
// test can hold the files written by the host against the layout itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace cvn::test {

// A message as the bytes of .IDX and .MSG say it is.
struct RawMessage {
    std::int32_t seq = 0;
    std::uint16_t loc = 0;
    std::uint8_t flag = 0;
    std::string from, to, subject, real_name;
    std::int32_t reply_to = 0, datetime = 0, header_seq = 0;
    std::uint16_t length = 0;
    std::uint8_t flags = 0, board = 0;
    std::vector<std::uint8_t> text;  // the LENGTH blocks after the header
};

struct RawBase {
    std::vector<std::uint8_t> msg, idx;
    std::int32_t control_seq = 0;
    bool control_blank = false;  // every byte but 84..87 a space
    std::vector<RawMessage> messages;
    bool ok = false;
};

inline std::int32_t raw_i32(const std::vector<std::uint8_t>& b, std::size_t off) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[off]) | (static_cast<std::uint32_t>(b[off + 1]) << 8) |
                                     (static_cast<std::uint32_t>(b[off + 2]) << 16) |
                                     (static_cast<std::uint32_t>(b[off + 3]) << 24));
}
inline std::uint16_t raw_u16(const std::vector<std::uint8_t>& b, std::size_t off) {
    return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}
inline std::string raw_str(const std::vector<std::uint8_t>& b, std::size_t off, std::size_t cap) {
    const std::size_t len = std::min<std::size_t>(b[off], cap);
    return std::string(reinterpret_cast<const char*>(b.data() + off + 1), len);
}

// Text lines of a raw message: up to each carriage return, stopping at the
// first zero byte of a block.
inline std::vector<std::string> raw_lines(const RawMessage& m) {
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t blk = 0; blk * 128 < m.text.size(); ++blk) {
        for (std::size_t i = 0; i < 128; ++i) {
            const std::uint8_t c = m.text[blk * 128 + i];
            if (c == 0) break;
            if (c == 13) {
                lines.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(static_cast<char>(c));
            }
        }
    }
    return lines;
}

inline RawBase read_raw_base(const std::string& msg_path, const std::string& idx_path) {
    RawBase r;
    if (platform::read_file_bytes(msg_path, r.msg) != 0 || platform::read_file_bytes(idx_path, r.idx) != 0) return r;
    if (r.msg.size() < 128 || r.msg.size() % 128 != 0 || r.idx.size() % 6 != 0) return r;
    r.control_seq = raw_i32(r.msg, 84);
    r.control_blank = true;
    for (std::size_t i = 0; i < 128; ++i)
        if ((i < 84 || i > 87) && r.msg[i] != 0x20) r.control_blank = false;
    for (std::size_t e = 0; e < r.idx.size(); e += 6) {
        RawMessage m;
        m.seq = raw_i32(r.idx, e);
        m.loc = raw_u16(r.idx, e + 4);
        const std::size_t h = static_cast<std::size_t>(m.loc) * 128;
        if (h + 128 > r.msg.size()) return r;
        m.flag = r.msg[h];
        m.from = raw_str(r.msg, h + 1, 20);
        m.to = raw_str(r.msg, h + 22, 20);
        m.subject = raw_str(r.msg, h + 43, 30);
        m.reply_to = raw_i32(r.msg, h + 74);
        m.datetime = raw_i32(r.msg, h + 78);
        m.length = raw_u16(r.msg, h + 82);
        m.header_seq = raw_i32(r.msg, h + 84);
        m.flags = r.msg[h + 88];
        m.board = r.msg[h + 89];
        m.real_name = raw_str(r.msg, h + 90, 30);
        if (h + 128 + static_cast<std::size_t>(m.length) * 128 > r.msg.size()) return r;
        m.text.assign(r.msg.begin() + static_cast<std::ptrdiff_t>(h + 128),
                      r.msg.begin() + static_cast<std::ptrdiff_t>(h + 128 + m.length * 128u));
        r.messages.push_back(std::move(m));
    }
    r.ok = true;
    return r;
}

}  // namespace cvn::test
