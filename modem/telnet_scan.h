// A shadow of the telnet parser's state over a received stream, used only to
// recognise a stretch of plain data: bytes with no IAC other than doubled
// ones, starting and ending outside any command. Such a stretch can be
// passed on in its escaped form unchanged (the caller's side escapes data
// exactly the same way), which spares decoding and re-encoding every byte of
// a bulk transfer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cvn::modem {

class TelnetScan {
public:
    // Scans the next received bytes. Returns true when they are plain data
    // as described above (the stream was outside a command before and is
    // after them).
    bool plain_data(const std::uint8_t* data, std::size_t size);
    // Once the peer asked for compression the shadow cannot follow; every
    // later byte goes the slow way.
    bool lost() const { return lost_; }

private:
    enum class State { Data, Iac, Option, SbOption, Sb, SbIac };
    State state_ = State::Data;
    bool lost_ = false;
};

}  // namespace cvn::modem
