// What a caller's terminal sends the modem bank: UTF-8 typed at it, cut into
// reads anywhere, and the TTYPE and NEW-ENVIRON answers of its telnet client.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "modem/charset.h"
#include "modem/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cvn::modem;
    // Never more than one byte for the host per byte typed.
    Utf8Reader reader;
    std::string out;
    const std::size_t step = size > 0 ? 1 + data[0] % 7 : 1;
    for (std::size_t at = 0; at < size; at += step)
        reader.feed(data + at, at + step <= size ? step : size - at, out);
    reader.finish(out);
    if (out.size() > size || reader.partial()) std::abort();

    // The host's bytes shown to a UTF-8 terminal come back as they were.
    std::string shown;
    cp437_to_utf8(data, size, shown);
    Utf8Reader back;
    std::string again;
    back.feed(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size(), again);
    if (back.partial() || again != std::string(reinterpret_cast<const char*>(data), size)) std::abort();

    Terminal t;
    std::string name;
    (void)parse_ttype(data, size, name);
    (void)parse_environ(data, size, t);
    if (name.size() > 64 || t.lang.size() > 64 || t.lc_all.size() > 64 || t.lc_ctype.size() > 64) std::abort();
    (void)charset_for(t);
    return 0;
}
