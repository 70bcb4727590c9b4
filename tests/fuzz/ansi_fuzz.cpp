// The ANSI writer on the local screen over arbitrary caller output: any byte
// stream, split anywhere, keeps the cursor on the screen and never writes
// outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ansi.h"
#include "platform/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cvn::platform;
    Screen screen;
    AnsiWriter writer(screen);
    // The first byte picks where the stream is split across writes.
    const std::size_t step = size > 0 ? 1 + data[0] % 17 : 1;
    for (std::size_t at = 0; at < size; at += step) {
        const std::size_t n = at + step <= size ? step : size - at;
        writer.write(std::string_view(reinterpret_cast<const char*>(data + at), n));
    }
    writer.reset();
    return 0;
}
