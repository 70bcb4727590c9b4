// The modem bank's telnet input: arbitrary bytes from a caller through the
// protocol link and the plain-data scan beside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "modem/telnet_scan.h"
#include "platform/telnet_link.h"

namespace {

class Sink : public cvn::platform::TelnetLink::Handler {
public:
    void on_data(const std::uint8_t*, std::size_t size) override { data += size; }
    void on_send(const std::uint8_t*, std::size_t size) override { sent += size; }
    void on_fatal() override { fatal = true; }
    std::size_t data = 0, sent = 0;
    bool fatal = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cvn::platform;
    static const TelnetOption options[] = {
        {0, true, true},    // binary
        {1, true, false},   // echo
        {3, true, true},    // suppress go-ahead
        {44, false, true},  // COM port control
    };
    Sink sink;
    TelnetLink link(options, sink);
    cvn::modem::TelnetScan scan;
    const std::size_t step = size > 0 ? 1 + data[0] % 13 : 1;
    for (std::size_t at = 0; at < size && !sink.fatal; at += step) {
        const std::size_t n = at + step <= size ? step : size - at;
        (void)scan.plain_data(data + at, n);
        link.receive(data + at, n);
    }
    if (sink.data > size) std::abort();
    return 0;
}
