// The COM-port client's view of what a server sends: RFC 2217 payloads and
// baud rates from arbitrary bytes, and framing of what was parsed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/rfc2217_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cvn::rfc2217;
    const std::span<const std::uint8_t> in(data, size);
    if (const auto c = parse(in)) {
        (void)c;
    }
    if (const auto b = baudrate_of(in)) (void)*b;
    const auto framed = frame(in);
    if (framed.size() < size) std::abort();
    return 0;
}
