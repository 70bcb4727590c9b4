#include "modem/caller_charset.h"

#include <algorithm>

namespace cvn::modem {

void CallerCharset::learn(double until) {
    learning_ = true;
    until_ = until;
}

void CallerCharset::extend(double until) {
    if (learning_) until_ = std::max(until_, until);
}

void CallerCharset::settle(Charset learnt, std::string& wire) {
    learnt_ = learnt;
    if (!learning_) return;
    learning_ = false;
    std::string held;
    held.swap(held_);
    to_caller(reinterpret_cast<const std::uint8_t*>(held.data()), held.size(), wire);
}

void CallerCharset::set_transparent(bool on, std::string& to_host) {
    if (on && !transparent_) reader_.release(to_host);
    transparent_ = on;
}

void CallerCharset::to_caller(const std::uint8_t* data, std::size_t size, std::string& wire) {
    if (learning_) {
        held_.append(reinterpret_cast<const char*>(data), size);
    } else if (transparent_ || in_use() == Charset::cp437) {
        wire.append(reinterpret_cast<const char*>(data), size);
    } else {
        cp437_to_utf8(data, size, wire);
    }
}

void CallerCharset::from_caller(const std::uint8_t* data, std::size_t size, double now, std::string& host) {
    if (learning_ || transparent_ || in_use() == Charset::cp437) {
        // A character begun before the switch is finished as it was begun.
        if (reader_.partial()) reader_.finish(host);
        host.append(reinterpret_cast<const char*>(data), size);
        return;
    }
    reader_.feed(data, size, host);
    if (reader_.partial()) partial_since_ = now;
}

}  // namespace cvn::modem
