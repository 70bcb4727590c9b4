#include "platform/fake_keyboard.h"

namespace cvn::platform {

void FakeKeyboard::type(std::string_view keys) {
    for (char c : keys) keys_.push_back(static_cast<std::uint8_t>(c));
}

void FakeKeyboard::press(std::uint8_t scan_code) {
    keys_.push_back(0);
    keys_.push_back(scan_code);
}

int FakeKeyboard::read_key() {
    if (keys_.empty()) return -1;
    int k = keys_.front();
    keys_.pop_front();
    return k;
}

}  // namespace cvn::platform
