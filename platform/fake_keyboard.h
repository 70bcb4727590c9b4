// A keyboard for tests: the keys a test typed, in order.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/keyboard.h"

namespace cvn::platform {

// Keys a test has typed, delivered in order.
class FakeKeyboard : public Keyboard {
public:
    // Ordinary keys, byte by byte.
    void type(std::string_view keys);
    // An extended key: 0, then the scan code.
    void press(std::uint8_t scan_code);
    std::size_t unread() const { return keys_.size(); }

    int wait_fd() const override { return -1; }
    bool pending() const override { return !keys_.empty(); }
    bool key_available() override { return !keys_.empty(); }
    int read_key() override;
    void discard() override { keys_.clear(); }

private:
    std::deque<std::uint8_t> keys_;
};

}  // namespace cvn::platform
