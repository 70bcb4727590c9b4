// The stored form of a message, built in memory: the one place that decides
// how a header, its text and its index entry are laid out in a base.
#include "global/messages.h"

#include <algorithm>

#include "global/constants.h"

namespace cvn {

std::vector<std::uint8_t> message_text_blocks(const std::vector<std::string>& lines) {
    std::vector<std::uint8_t> out;
    const std::size_t count = std::min<std::size_t>(lines.size(), MESSAGE_MAX_LINES);
    for (std::size_t l = 0; l < count; ++l) {
        std::size_t kept = 0;
        // A zero byte would end the block's text and a carriage return would
        // split the line, so neither is stored inside a line.
        for (const char ch : lines[l]) {
            if (ch == '\0' || ch == '\r') continue;
            if (kept++ == MESSAGE_LINE_CAP) break;
            out.push_back(static_cast<std::uint8_t>(ch));
        }
        out.push_back('\r');
    }
    out.resize((out.size() + MESSAGE_BLOCK - 1) / MESSAGE_BLOCK * MESSAGE_BLOCK, 0);
    return out;
}

MessageImage message_image(const MESSAGE_RECORD_TYPE& header, const std::vector<std::string>& lines,
                           std::uint16_t header_loc) {
    const std::vector<std::uint8_t> text = message_text_blocks(lines);
    MESSAGE_RECORD_TYPE stored = header;
    stored.HEADER_FLAG = HEAD_FLAG;
    stored.LENGTH = static_cast<std::uint16_t>(text.size() / MESSAGE_BLOCK);
    MessageImage image;
    image.blocks.resize(MESSAGE_BLOCK);
    stored.encode(image.blocks);
    image.blocks.insert(image.blocks.end(), text.begin(), text.end());
    image.entry.SEQ_NO = stored.SEQ_NO;
    image.entry.HEADER_LOC = header_loc;
    return image;
}

std::uint16_t MessageBaseImage::append(const MESSAGE_RECORD_TYPE& header, const std::vector<std::string>& lines) {
    const auto loc = static_cast<std::uint16_t>(msg.size() / MESSAGE_BLOCK);
    const MessageImage image = message_image(header, lines, loc);
    msg.insert(msg.end(), image.blocks.begin(), image.blocks.end());
    const auto eb = image.entry.bytes();
    idx.insert(idx.end(), eb.begin(), eb.end());
    return loc;
}

MessageBaseImage empty_message_base(std::int32_t highest_seq_no) {
    MessageBaseImage base;
    const auto control = MESSAGE_RECORD_TYPE::control_block(highest_seq_no).bytes();
    base.msg.assign(control.begin(), control.end());
    return base;
}

}  // namespace cvn
