// Bytes on their way through a connection, a line or a relay: appended at
// the back, taken from the front, and contiguous so that a partial write
// takes a pointer and a length without copying.
//
// The bound is soft: append() always takes everything, and a reader stops
// taking input for the queue once full() says so, which is how back-pressure
// reaches the peer on the other side.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace cvn::platform {

class ByteQueue {
public:
    static constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

    explicit ByteQueue(std::size_t limit = unbounded) : limit_(limit) {}

    std::size_t size() const { return data_.size() - head_; }
    bool empty() const { return size() == 0; }
    bool full() const { return size() >= limit_; }
    // How much more may be appended before full().
    std::size_t room() const { return full() ? 0 : limit_ - size(); }
    const std::uint8_t* data() const { return data_.data() + head_; }

    void append(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        data_.insert(data_.end(), b, b + n);
    }
    void append(std::string_view s) { append(s.data(), s.size()); }

    void consume(std::size_t n) {
        head_ += std::min(n, size());
        if (head_ == data_.size()) {
            clear();
        } else if (head_ >= kCompactAt && head_ * 2 >= data_.size()) {
            // Moving what is left costs no more than what was taken since
            // the last move, so the copying stays linear in the traffic.
            data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    void clear() {
        data_.clear();
        head_ = 0;
    }

private:
    // Below this a taken front is cheaper to keep than to move.
    static constexpr std::size_t kCompactAt = 4096;

    std::vector<std::uint8_t> data_;
    std::size_t head_ = 0;
    std::size_t limit_;
};

}  // namespace cvn::platform
