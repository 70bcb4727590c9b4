// The host's two costs that matter on a busy board:
//
//  idle    a node at the waiting screen behind cvmodem for 10 seconds must
//          use under 1% of one core (its /proc CPU time);
//  output  1 MB of text written through OUT_LINE to a telnet caller must
//          arrive at no less than a quarter of the rate at which the same
//          bytes arrive when written straight to the COM port, both through
//          the same modem bank to the same caller, measured side by side.
//
// Usage: bench_host [BIN_DIR]   (where cvpro is; default: the build's bin directory)
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "../../tests/e2e/e2e_util.h"
#include "host/core/host.h"
#include "host/core/os.h"
#include "host/core/startup.h"
#include "host/session/modem.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "platform/comport.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sound.h"

using namespace cvn;
using namespace cvn::e2e;

namespace {

std::string bin_dir = CVN_BIN_DIR;
std::string program(const std::string& name) { return bin_dir + "/" + name; }

// Counts what the caller receives, on its own thread (the host under test
// is single-threaded and would otherwise wait on a full socket).
class Counter {
public:
    explicit Counter(int fd) : fd_(fd), t_([this] { loop(); }) {}
    ~Counter() {
        stop_ = true;
        t_.join();
    }
    std::size_t bytes() const { return n_.load(); }
    // Polls finely: the direct transfer takes only milliseconds.
    bool wait_for(std::size_t total, double seconds) const {
        const double until = wall_seconds() + seconds;
        while (bytes() < total) {
            if (wall_seconds() > until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

private:
    void loop() {
        char buf[65536];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
            if (r <= 0) break;
            n_ += static_cast<std::size_t>(r);
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> n_{0};
    std::thread t_;
};

bool idle_benchmark(Board& board, ModemBank& bank) {
    board.write_config(1);
    Spawn s;
    s.argv = {program("cvpro"), "1"};
    s.env_set = {"CVNPATH=" + board.dir};
    s.env_unset = {"CVNCOM1"};
    const pid_t pid = spawn(s);
    if (pid <= 0) {
        std::printf("idle: cannot start cvpro\n");
        return false;
    }
    // Let it set the modem up and settle at the waiting screen.
    const bool started = eventually([&] { return board.logged("Node 1 Active") > 0; }, 15);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long hz = ::sysconf(_SC_CLK_TCK);
    const long before = cpu_ticks(pid);
    const double t0 = wall_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long after = cpu_ticks(pid);
    const double wall = wall_seconds() - t0;
    const bool running = reap(pid) < 0;
    kill(pid, SIGTERM);
    finish(pid, 20);
    (void)bank;
    if (!started || !running || before < 0 || after < 0) {
        std::printf("idle: the node did not stay up at the waiting screen\n");
        return false;
    }
    const double percent = 100.0 * static_cast<double>(after - before) / static_cast<double>(hz) / wall;
    const bool ok = percent < 1.0;
    std::printf("idle: node at the waiting screen for %.1f s used %.2f%% of one core (limit 1%%): %s\n", wall,
                percent, ok ? "PASS" : "FAIL");
    return ok;
}

bool output_benchmark(Board& board, ModemBank& bank) {
    // The clock cvpro runs with.
    platform::RealClock real_clock;
    host::HostClock clock(real_clock, {});
    platform::Screen screen;
    platform::HeadlessKeyboard keyboard;
    platform::Speaker speaker(clock);
    host::Host h;
    h.os.clock = &clock;
    h.os.screen = &screen;
    h.os.keyboard = &keyboard;
    h.os.speaker = &speaker;
    h.os.headless = true;
    h.config = board.config;
    h.config.COMM_PORT = 2;
    h.core.node = 2;
    h.os.open_line = [&](int port) { return platform::open_com_port(port, 2, board.dir, platform::process_env); };
    if (host::COM_INSTALL(h, 2) != 0) {
        std::printf("output: cannot open MODEM.2\n");
        return false;
    }
    host::SET_SPEED(h, 19200);
    host::SEND_MODEM_COMMAND(h, "ATS0=1", true);

    auto caller = std::make_unique<Caller>(bank.addr());
    const double until = wall_seconds() + 10;
    while (!host::CARRIER(h) && wall_seconds() < until) {
        platform::Waitable* w[1] = {host::serial_waitable(h)};
        clock.wait(std::span<platform::Waitable* const>(w, 1), 0.1);
        host::SERIAL_POLL(h);
    }
    if (!caller->ok() || !host::CARRIER(h)) {
        std::printf("output: the call was not answered\n");
        return false;
    }
    host::CONNECT_SPEED(h);
    h.session.screen_on = true;  // the local screen is drawn too, as on a node with a console
    h.out.line_counter = -1;     // non-stop: no "More: " in a listing this long

    std::string text_line(78, ' ');
    for (std::size_t i = 0; i < text_line.size(); ++i) text_line[i] = static_cast<char>('A' + i % 26);
    const std::size_t lines = 1'000'000 / (text_line.size() + 2) + 1;
    const std::size_t total = lines * (text_line.size() + 2);  // each line ends CR LF
    std::string block;
    for (std::size_t i = 0; i < lines; ++i) block += text_line + "\r\n";

    Counter counter(caller->fd());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the greeting bytes settle

    double best_direct = 1e9, best_host = 1e9;
    for (int round = 0; round < 3; ++round) {
        // Straight to the COM port.
        std::size_t start = counter.bytes();
        double t0 = wall_seconds();
        platform::ComPort& port = *h.serial.line;
        std::size_t off = 0;
        while (off < block.size()) {
            off += port.write(reinterpret_cast<const std::uint8_t*>(block.data()) + off, block.size() - off);
            port.pump_output();
            if (off < block.size()) {
                pollfd p{port.write_fd(), POLLOUT, 0};
                ::poll(&p, 1, 10);
            }
        }
        while (port.output_pending()) {
            pollfd p{port.write_fd(), POLLOUT, 0};
            ::poll(&p, 1, 10);
            port.pump_output();
        }
        if (!counter.wait_for(start + total, 60)) {
            std::printf("output: the direct bytes did not all arrive\n");
            return false;
        }
        best_direct = std::min(best_direct, wall_seconds() - t0);

        // Through the host's output path.
        start = counter.bytes();
        t0 = wall_seconds();
        for (std::size_t i = 0; i < lines; ++i) host::OUT_LINE(h, text_line);
        host::drain_output(h);
        if (!counter.wait_for(start + total, 60)) {
            std::printf("output: the host's bytes did not all arrive (%zu of %zu)\n", counter.bytes() - start,
                        total);
            return false;
        }
        best_host = std::min(best_host, wall_seconds() - t0);
    }
    const double mb = static_cast<double>(total) / 1e6;
    const double direct_rate = mb / best_direct;
    const double host_rate = mb / best_host;
    const bool ok = host_rate * 4 >= direct_rate;
    std::printf("output: %.2f MB straight to the COM port: %.3f s (%.1f MB/s)\n", mb, best_direct, direct_rate);
    std::printf("output: %.2f MB through OUT_LINE:        %.3f s (%.1f MB/s) = %.0f%% of direct (limit 25%%): %s\n",
                mb, best_host, host_rate, 100.0 * host_rate / direct_rate, ok ? "PASS" : "FAIL");
    host::COM_REMOVE(h);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) bin_dir = argv[1];
    ::signal(SIGPIPE, SIG_IGN);
    Board board;
    ModemBank bank(board, 2);
    if (!bank.ok()) {
        std::printf("cannot start cvmodem\n");
        return 1;
    }
    const bool idle = idle_benchmark(board, bank);
    const bool output = output_benchmark(board, bank);
    std::printf("host benchmark: %s\n", idle && output ? "PASS" : "FAIL");
    return idle && output ? 0 : 1;
}
