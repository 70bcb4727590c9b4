// The terminal keyboard decoder over arbitrary input bytes and timings:
// every byte ends up as keys or is dropped, nothing is held for ever.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "platform/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cvn::platform::KeyDecoder decoder;
    std::deque<std::uint8_t> keys;
    double now = 0.0;
    // Bytes arrive in runs; the byte before each run says how long the
    // terminal paused before it.
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t pause = data[at++];
        now += pause / 1000.0;
        decoder.expire(now, keys);
        const std::size_t n = at < size ? 1 + data[at] % 8 : 0;
        const std::size_t take = at + n <= size ? n : size - at;
        decoder.feed(data + at, take, now, keys);
        at += take;
        if (keys.size() > 4096) keys.clear();
    }
    decoder.expire(now + 10.0, keys);
    if (decoder.holding()) std::abort();
    return 0;
}
