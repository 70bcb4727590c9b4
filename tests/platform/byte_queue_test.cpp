// The byte queue against a plain model: random appends and partial takes
// (which move the kept bytes now and then) never lose, reorder or invent a
// byte, and the soft bound reports as it should.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>

#include "platform/byte_queue.h"

namespace cvn::platform {
namespace {

TEST(ByteQueue, KeepsOrderThroughRandomAppendsAndTakes) {
    std::mt19937 rng(5);
    ByteQueue q(64 * 1024);
    std::deque<std::uint8_t> model;
    std::uint8_t next = 0;
    for (int step = 0; step < 20000; ++step) {
        if (rng() % 2 == 0) {
            std::string chunk(rng() % 9000, '\0');
            for (char& ch : chunk) ch = static_cast<char>(next++);
            q.append(chunk);
            model.insert(model.end(), chunk.begin(), chunk.end());
        } else {
            std::size_t n = rng() % 12000;  // may be more than is held
            ASSERT_EQ(q.size(), model.size());
            const std::size_t k = std::min(n, model.size());
            ASSERT_TRUE(std::equal(q.data(), q.data() + k, model.begin())) << "step " << step;
            q.consume(n);
            model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(std::min(n, model.size())));
        }
        ASSERT_EQ(q.size(), model.size());
        ASSERT_EQ(q.empty(), model.empty());
        ASSERT_EQ(q.full(), model.size() >= 64 * 1024);
        ASSERT_EQ(q.room(), q.full() ? 0 : 64 * 1024 - model.size());
    }
}

TEST(ByteQueue, BoundIsSoftAndClearEmpties) {
    ByteQueue q(4);
    q.append("abcdef");
    EXPECT_EQ(q.size(), 6u);  // everything taken, but full
    EXPECT_TRUE(q.full());
    EXPECT_EQ(q.room(), 0u);
    q.consume(3);
    EXPECT_FALSE(q.full());
    EXPECT_EQ(q.room(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.data()), q.size()), "def");
    q.clear();
    EXPECT_TRUE(q.empty());
    ByteQueue unbounded;
    unbounded.append(std::string(1 << 20, 'x'));
    EXPECT_FALSE(unbounded.full());
}

}  // namespace
}  // namespace cvn::platform
