// The macro expander over arbitrary text, as a caller's typed name or
// message line or a sysop's display file could hold it: it must neither
// crash nor grow past its 255-character working text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/core/host.h"
#include "host/menus/macros.h"
#include "platform/clock.h"
#include "platform/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static cvn::platform::RealClock clock;
    static cvn::platform::Screen screen;
    cvn::host::Host h;
    h.os.clock = &clock;
    h.os.screen = &screen;
    h.config.COMMAND_CHAR = '~';
    h.session.user.NAME = "JOHN SMITH";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string out = cvn::host::EXPAND_MACROS(h, text);
    if (size <= 255 && out.size() > 255) std::abort();
    return 0;
}
