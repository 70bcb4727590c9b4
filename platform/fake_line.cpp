#include "platform/fake_line.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace cvn::platform {

std::string FakeLine::take_output() {
    std::string out;
    out.swap(output_);
    return out;
}

void FakeLine::type_after(FakeClock& clock, double seconds, std::string bytes) {
    // The callback keeps its own copy of the bytes but a bare `this`, so the line must still exist
    // when the clock runs it.
    clock.after(seconds, [this, bytes = std::move(bytes)] { type(bytes); });
}

void FakeLine::disconnect() {
    changed_ |= open_;
    gone_unseen_ |= open_;
    open_ = false;
    carrier_ = false;
    ring_ = false;
    queued_.clear();
}

void FakeLine::reconnect() {
    changed_ = true;
    gone_unseen_ = false;
    open_ = true;
    carrier_ = false;
    ring_ = false;
    command_.clear();
    ++connection_;
}

void FakeLine::answer_commands(std::string reply) {
    // Replaces any earlier hook. Partial commands collect in command_ across writes, so "AT"
    // followed by "H\r" is one command.
    on_write = [reply = std::move(reply)](FakeLine& line, std::string_view bytes) {
        for (char c : bytes) {
            if (c != '\r') {
                line.command_ += c;
                continue;
            }
            std::string cmd;
            cmd.swap(line.command_);
            // A command is whatever follows the last "AT" the modem saw;
            // text before it (echoed junk, "+++") is ignored.
            std::string upper(cmd.size(), ' ');
            std::transform(cmd.begin(), cmd.end(), upper.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
            // Matches in either case; a bare "\r" gets no reply.
            if (upper.find("AT") != std::string::npos) line.type(reply);
        }
    };
}

std::size_t FakeLine::read(std::uint8_t* buf, std::size_t size) {
    changed_ = false;
    gone_unseen_ = false;
    std::size_t n = std::min(size, input_.size());
    std::memcpy(buf, input_.data(), n);
    input_.erase(0, n);
    return n;
}

std::size_t FakeLine::write(const std::uint8_t* buf, std::size_t size) {
    // Reported as fully taken, though discarded, so a caller has nothing left to resend.
    if (!open_) return size;
    std::size_t n = size;
    // With a limit of 10 and 7 bytes queued, a write of 5 takes 3.
    if (limit_ > 0) n = std::min(size, limit_ > queued_.size() ? limit_ - queued_.size() : 0);
    std::string_view taken(reinterpret_cast<const char*>(buf), n);
    if (limit_ > 0) queued_.append(taken);
    else output_.append(taken);
    if (n > 0 && on_write) on_write(*this, taken);
    return n;
}

void FakeLine::pump_output() {
    // A per_pump_ of 0 empties the whole queue at once.
    std::size_t n = per_pump_ > 0 ? std::min(per_pump_, queued_.size()) : queued_.size();
    output_.append(queued_, 0, n);
    queued_.erase(0, n);
}

void FakeLine::set_dtr(bool on) {
    dtr_calls_.push_back(on);
    dtr_ = on;
    if (!on && hang_up_on_dtr_) set_carrier(false);
}

}  // namespace cvn::platform
