/*
 * Follows telnet framing across received chunks without decoding them, to tell whether a chunk is
 * wholly plain data. The state carries over between calls, so the chunks must arrive in stream
 * order with none left out.
 */
#include "modem/telnet_scan.h"

#include <cstring>

namespace cvn::modem {

namespace {
constexpr std::uint8_t IAC = 255, DONT = 254, SB = 250, SE = 240, WILL = 251;
constexpr std::uint8_t COMPRESS2 = 86;
}  // namespace

bool TelnetScan::plain_data(const std::uint8_t* p, std::size_t n) {
    if (lost_) return false;
    bool plain = state_ == State::Data;
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        switch (state_) {
        case State::Data: {
            // Jumps straight to the next IAC; without one, the rest of the chunk is data.
            const void* hit = std::memchr(p + i, IAC, n - i);
            if (!hit) return plain;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p) + 1;
            state_ = State::Iac;
            continue;
        }
        case State::Iac:
            if (b == IAC) {
                state_ = State::Data;  // a doubled data byte
            } else {
                plain = false;
                if (b >= WILL && b <= DONT) state_ = State::Option;
                else if (b == SB) state_ = State::SbOption;
                else state_ = State::Data;
            }
            break;
        case State::Option:
            state_ = State::Data;
            break;
        case State::SbOption:
            // After this the stream may be compressed, so its bytes can no longer be read as
            // telnet.
            if (b == COMPRESS2) lost_ = true;
            state_ = State::Sb;
            break;
        case State::Sb:
            if (b == IAC) state_ = State::SbIac;
            break;
        case State::SbIac:
            if (b == SE) state_ = State::Data;
            else if (b == IAC) state_ = State::Sb;
            else state_ = State::Iac;  // a command cutting the subnegotiation short
            // Skips ++i: after IAC SB 1 IAC, a 251 is read again in state Iac and starts an
            // option.
            if (b != SE && b != IAC) continue;  // the byte is looked at again as a command
            break;
        }
        ++i;
    }
    // A chunk ending between the two bytes of a doubled IAC is not plain, and neither is the next
    // one, which starts in state Iac.
    return plain && state_ == State::Data && !lost_;
}

}  // namespace cvn::modem
