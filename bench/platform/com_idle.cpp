// A host waiting for a call on the modem bank's socket must use no processor
// time, and the RFC 2217 client must move bytes far faster than any modem.
//
// bench_com_idle [SECONDS]   (default 5) — idles on a connected client whose
// server has set up the COM-port option and then says nothing, in the
// one-second slices of the host's tick loop; then sends 8 MB each way (a
// quarter of it IAC bytes, which are escaped) and reports MB/s. Prints PASS
// when idling took under 1 % of a core.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/comport.h"
#include "platform/rfc2217_codec.h"

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void send_all(int fd, const std::string& s, cvn::platform::ComPort* drain_into = nullptr, std::size_t* got = nullptr) {
    std::size_t off = 0;
    std::uint8_t buf[16384];
    while (off < s.size()) {
        ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) off += static_cast<std::size_t>(n);
        if (drain_into) {
            drain_into->on_readable();
            while (std::size_t k = drain_into->read(buf, sizeof buf)) *got += k;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace cvn::platform;
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (!(seconds > 0)) seconds = 5.0;

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        std::perror("bench_com_idle");
        return 2;
    }
    auto port = make_rfc2217_client(sv[0]);
    const int server = sv[1];
    // The modem bank's side: agree to the option, report no carrier.
    std::string hello = "\xff\xfd\x2c";
    auto report = cvn::rfc2217::frame(cvn::rfc2217::notify_modemstate(0));
    hello.append(report.begin(), report.end());
    send_all(server, hello);

    RealClock clock;
    const double wall0 = clock.monotonic();
    const double cpu0 = cpu_seconds();
    long slices = 0;
    char sink[65536];
    while (clock.monotonic() - wall0 < seconds) {
        double left = seconds - (clock.monotonic() - wall0);
        clock.wait({port.get()}, left < 1.0 ? left : 1.0);
        std::uint8_t b[64];
        port->read(b, sizeof b);
        (void)port->carrier();
        while (recv(server, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        ++slices;
    }
    const double wall = clock.monotonic() - wall0;
    const double share = (cpu_seconds() - cpu0) / wall * 100.0;

    // Throughput, host to modem: write() escapes, the peer drains.
    const std::size_t total = 8u << 20;
    std::string block(65536, 'a');
    for (std::size_t i = 0; i < block.size(); i += 4) block[i] = '\xff';
    double t0 = clock.monotonic();
    std::size_t sent = 0;
    while (sent < total) {
        std::size_t n = port->write(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
        sent += n;
        port->pump_output();
        while (recv(server, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
    while (port->output_pending()) {
        port->pump_output();
        while (recv(server, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
    const double out_mbs = static_cast<double>(total) / (clock.monotonic() - t0) / 1e6;

    // Modem to host: the peer sends escaped data, read() decodes.
    std::string wire;
    for (char c : block) {
        wire.push_back(c);
        if (c == '\xff') wire.push_back(c);
    }
    t0 = clock.monotonic();
    std::size_t got = 0;
    for (std::size_t done = 0; done < total; done += block.size()) send_all(server, wire, port.get(), &got);
    std::uint8_t buf[16384];
    while (got < total) {
        port->on_readable();
        while (std::size_t k = port->read(buf, sizeof buf)) got += k;
    }
    const double in_mbs = static_cast<double>(total) / (clock.monotonic() - t0) / 1e6;

    std::printf("idle on an RFC 2217 line: %.1f s in %ld waits, %.3f %% of one core\n", wall, slices, share);
    std::printf("throughput: host to modem %.1f MB/s, modem to host %.1f MB/s (a 19200 bps modem: 0.002 MB/s)\n",
                out_mbs, in_mbs);
    std::printf("%s\n", share < 1.0 ? "PASS" : "FAIL");
    close(server);
    return share < 1.0 ? 0 : 1;
}
