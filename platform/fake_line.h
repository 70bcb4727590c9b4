// A COM port for tests: the test plays the caller and the modem.
//
// Input the test types is there at once (pending() is true, so a wait ends);
// to make it arrive later, schedule it on the fake clock (type_after(), or
// clock.after(30, [&] { line.set_carrier(false); })). Everything the code
// under test writes is captured. Carrier, ring and the transport's presence
// are set by the test; DTR and speed changes are recorded.
//
// As on a real line, a change of carrier, ring or the transport ends a wait
// too: pending() stays true until the code next reads or looks at carrier
// or ring, or open() tells it the transport is gone. Asking open() of a line
// that is still there (every wait does) leaves a carrier change unseen. The
// transport going away is seen like a socket's end of file: it ends waits
// until the code next reads or looks at carrier or ring (open() saying it is
// gone, as a wait asks, does not take that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake_clock.h"
#include "platform/line.h"

namespace cvn::platform {

class FakeLine : public ComPort {
public:
    // --- the test's side ---------------------------------------------------
    // Bytes from the caller (or the modem), readable at once.
    void type(std::string_view bytes) { input_.append(bytes); }
    // The same, when the waiting code's time reaches `seconds` from now.
    void type_after(FakeClock& clock, double seconds, std::string bytes);
    // Unread input, and everything written (sent, past any output limit).
    const std::string& unread() const { return input_; }
    const std::string& output() const { return output_; }
    // Returns the output so far and forgets it.
    std::string take_output();

    void set_carrier(bool on) { changed_ |= carrier_ != on; carrier_ = on; }
    void set_ring(bool on) { changed_ |= ring_ != on; ring_ = on; }
    // The transport goes away: carrier and ring drop, open() turns false,
    // writes are discarded.
    void disconnect();
    // The transport is there again, as a new connection (a modem bank
    // started anew): open, no carrier, no ring. A view of the line handed out
    // before stays gone; connection() tells the connections apart.
    void reconnect();
    int connection() const { return connection_; }
    // Like a modem set to hang up on DTR: dropping DTR drops carrier.
    void set_hang_up_on_dtr(bool on) { hang_up_on_dtr_ = on; }
    // As a serial port, whose carrier changes wake no wait.
    void set_carrier_changes_wake(bool on) { carrier_changes_wake_ = on; }
    bool carrier_changes_wake() const override { return carrier_changes_wake_; }

    // A slow peer: write() takes at most `bytes` more while that many are
    // queued, and they count as sent only when pump_output() runs (and then
    // at most `per_pump` of them). 0 = no limit, writes are sent at once.
    void set_output_limit(std::size_t bytes, std::size_t per_pump = 0) {
        limit_ = bytes;
        per_pump_ = per_pump;
    }

    // Called with each chunk write() took, after it was recorded; a test can
    // answer the way a modem would (see answer_commands()).
    std::function<void(FakeLine&, std::string_view)> on_write;
    // A modem that answers every command line ("AT..." ending in CR) with
    // `reply`.
    void answer_commands(std::string reply = "OK\r\n");

    bool dtr() const { return dtr_; }
    // Every set_dtr() and set_speed() call, in order.
    const std::vector<bool>& dtr_calls() const { return dtr_calls_; }
    const std::vector<unsigned>& speed_calls() const { return speed_calls_; }
    unsigned speed() const { return speed_calls_.empty() ? 0 : speed_calls_.back(); }
    std::size_t queued() const { return queued_.size(); }

    // A modem bank that serves the caller in `c` (unknown: a line that does
    // not translate). The caller's choices are taken as a bank takes them.
    void set_caller_charset(LineCharset c) { charset_ = learnt_ = c; }
    // Every choose_charset() and set_transparent() call, in order.
    const std::vector<LineCharset>& charset_choices() const { return choices_; }
    const std::vector<bool>& transparent_calls() const { return transparent_calls_; }

    // --- ComPort -------------------------------------------------------------
    LineCharset caller_charset() const override { return carrier() ? charset_ : LineCharset::unknown; }
    bool choose_charset(LineCharset c) override {
        if (charset_ == LineCharset::unknown) return false;
        choices_.push_back(c);
        charset_ = c == LineCharset::unknown ? learnt_ : c;
        return true;
    }
    void set_transparent(bool on) override { transparent_calls_.push_back(on); }
    int wait_fd() const override { return -1; }
    bool pending() const override { return !input_.empty() || changed_ || gone_unseen_; }
    std::size_t read(std::uint8_t* buf, std::size_t size) override;
    std::size_t write(const std::uint8_t* buf, std::size_t size) override;
    bool output_pending() const override { return !queued_.empty(); }
    void pump_output() override;
    bool carrier() const override {
        changed_ = false;
        gone_unseen_ = false;
        return open_ && carrier_;
    }
    bool ring() const override {
        changed_ = false;
        gone_unseen_ = false;
        return open_ && ring_;
    }
    void set_dtr(bool on) override;
    void set_speed(unsigned bits_per_second) override { speed_calls_.push_back(bits_per_second); }
    bool open() const override {
        if (!open_) changed_ = false;
        return open_;
    }
    int write_fd() const override { return -1; }

private:
    std::string input_;
    std::string output_;
    std::string queued_;
    std::string command_;  // the line answer_commands() is collecting
    bool carrier_ = false;
    bool ring_ = false;
    bool open_ = true;
    int connection_ = 1;
    bool dtr_ = true;
    bool carrier_changes_wake_ = true;
    bool hang_up_on_dtr_ = false;
    mutable bool changed_ = false;  // a status change not looked at yet
    mutable bool gone_unseen_ = false;
    std::size_t limit_ = 0;
    std::size_t per_pump_ = 0;
    std::vector<bool> dtr_calls_;
    std::vector<unsigned> speed_calls_;
    LineCharset charset_ = LineCharset::unknown;
    LineCharset learnt_ = LineCharset::unknown;
    std::vector<LineCharset> choices_;
    std::vector<bool> transparent_calls_;
};

}  // namespace cvn::platform
