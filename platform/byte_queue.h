// Bytes on their way through a line or a relay: appended at the back, taken
// from the front, and contiguous so that a partial write takes a pointer and
// a length without copying.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cvn::platform {

class ByteQueue {
public:
    // The taken front is dropped once it is `compact_at` bytes or more and
    // at least half of what is held; below that it is cheaper to keep.
    explicit ByteQueue(std::size_t compact_at) : compact_at_(compact_at) {}

    std::size_t size() const { return data_.size() - head_; }
    bool empty() const { return size() == 0; }
    const std::uint8_t* data() const { return data_.data() + head_; }
    void append(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        data_.insert(data_.end(), b, b + n);
    }
    void consume(std::size_t n) {
        head_ += std::min(n, size());
        if (head_ == data_.size()) {
            clear();
        } else if (head_ >= compact_at_ && head_ * 2 >= data_.size()) {
            data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    void clear() {
        data_.clear();
        head_ = 0;
    }

private:
    std::vector<std::uint8_t> data_;
    std::size_t head_ = 0;
    std::size_t compact_at_;
};

}  // namespace cvn::platform
