// A byte queue for one direction of one connection. The bound is soft: a
// reader stops taking input for this queue once full() says so, which is how
// back-pressure reaches the socket on the other side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cvn::modem {

class ByteQueue {
public:
    explicit ByteQueue(std::size_t limit = 64 * 1024) : limit_(limit) {}

    void append(const void* data, std::size_t size) {
        compact();
        buf_.append(static_cast<const char*>(data), size);
    }
    void append(const std::string& s) { append(s.data(), s.size()); }
    const std::uint8_t* data() const {
        return reinterpret_cast<const std::uint8_t*>(buf_.data()) + head_;
    }
    std::size_t size() const { return buf_.size() - head_; }
    bool empty() const { return size() == 0; }
    bool full() const { return size() >= limit_; }
    std::size_t room() const { return full() ? 0 : limit_ - size(); }
    void consume(std::size_t n) {
        head_ += n;
        if (head_ >= buf_.size()) clear();
    }
    void clear() {
        buf_.clear();
        head_ = 0;
    }
    std::string take() {
        std::string s = buf_.substr(head_);
        clear();
        return s;
    }

private:
    // Keeps the consumed prefix from growing without limit.
    void compact() {
        if (head_ > 0 && head_ >= buf_.size() / 2) {
            buf_.erase(0, head_);
            head_ = 0;
        }
    }
    std::string buf_;
    std::size_t head_ = 0;
    std::size_t limit_;
};

}  // namespace cvn::modem
