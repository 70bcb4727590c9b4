// A connection flood from one local address against a modem bank, and what
// a process holds (descriptors, memory) read from /proc, to see whether the
// bank is back where it was once the flood is over.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_util.h"

namespace cvn::e2e {

// The whole of what the bank sends a call it throttles.
inline const std::string REFUSAL = "\r\nToo many calls from your address. Please call again later.\r\n";
// The whole of what the bank sends a caller it admitted but had no line for.
inline const std::string BUSY = "\r\nAll lines of this board are busy. Please call again later.\r\n";

struct ProcessFigures {
    long fds = -1;      // open descriptors
    long rss_kb = -1;   // resident set (VmRSS)
    long anon_kb = -1;  // anonymous resident memory (RssAnon): heap and stacks
    long pss_kb = -1;   // proportional set size (smaps_rollup), shared pages divided
};

inline long proc_field_kb(const std::string& text, const std::string& key) {
    const auto p = text.find("\n" + key);
    if (p == std::string::npos) return -1;
    return std::atol(text.c_str() + p + 1 + key.size());
}

inline ProcessFigures figures_of(pid_t pid) {
    ProcessFigures f;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    long n = 0;
    for (std::filesystem::directory_iterator it(proc + "/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
    if (!ec) f.fds = n;
    const std::string status = "\n" + slurp(proc + "/status");
    f.rss_kb = proc_field_kb(status, "VmRSS:");
    f.anon_kb = proc_field_kb(status, "RssAnon:");
    f.pss_kb = proc_field_kb("\n" + slurp(proc + "/smaps_rollup"), "Pss:");
    return f;
}

inline std::string describe(const ProcessFigures& f) {
    return std::to_string(f.fds) + " descriptors, VmRSS " + std::to_string(f.rss_kb) + " kB, RssAnon " +
           std::to_string(f.anon_kb) + " kB, Pss " + std::to_string(f.pss_kb) + " kB";
}

// Connection attempts from `from` (a loopback address other than the
// bank's exempt one) on a few threads at once, of four kinds in turn:
// hung up at once, reset at once, garbage sent then the answer read, and
// held open unread for a while before the answer is read. An answer is
// exactly the refusal followed by the close, or the bank's telnet
// negotiation (the call was admitted and rung: hung up at once, like a bot
// would), or exactly the busy text followed by the close. The last is an
// admitted call that found every line taken: the limits let a few calls
// through at once, and lines are taken by other callers and by nodes still
// resetting after a call.
class Flood {
public:
    struct Result {
        long attempts = 0;        // connections made
        long connect_failed = 0;  // connect() itself failed
        long refused = 0;         // got exactly the refusal, then the close
        long admitted = 0;        // got the bank's negotiation
        long busy = 0;            // got exactly the busy text, then the close
        std::vector<std::string> busy_calls;  // those calls, as the bank names them ("ADDR:PORT")
        long unread = 0;          // hung up or reset before any answer
        long odd = 0;             // anything else
        std::string odd_sample;   // what the first odd one got
    };

    // At most `max_attempts`, started `per_second` apart on the wall clock
    // (a load, not a test of timing), 0 for as fast as they go.
    Flood(std::string addr_port, std::string from, long max_attempts, double per_second = 0, int threads = 8)
        : addr_(std::move(addr_port)), from_(std::move(from)), max_(max_attempts), rate_(per_second),
          threads_(threads) {}
    ~Flood() { finish(); }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    void start() {
        t0_ = wall_seconds();
        for (int t = 0; t < threads_; ++t) workers_.emplace_back([this] { work(); });
    }
    long attempts_so_far() const { return std::min(next_.load(), max_); }
    // Every attempt made and dealt with (the held ones may still be open).
    bool done() const { return completed_.load() >= max_; }
    // Stops making new attempts, reads every held one and hangs up.
    Result finish() {
        stop_ = true;
        for (auto& w : workers_) w.join();
        workers_.clear();
        Result r;
        r.attempts = attempts_ - connect_failed_;
        r.connect_failed = connect_failed_;
        r.refused = refused_;
        r.admitted = admitted_;
        r.unread = unread_;
        r.busy = busy_;
        r.odd = odd_;
        std::lock_guard<std::mutex> lock(mu_);
        r.busy_calls = busy_calls_;
        r.odd_sample = odd_sample_;
        return r;
    }

private:
    static constexpr std::size_t HELD_PER_THREAD = 40;

    int dial() const {
        const auto colon = addr_.rfind(':');
        sockaddr_in to{}, local{};
        to.sin_family = local.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(addr_.substr(colon + 1))));
        inet_pton(AF_INET, addr_.substr(0, colon).c_str(), &to.sin_addr);
        inet_pton(AF_INET, from_.c_str(), &local.sin_addr);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        // The port is chosen at connect, so thousands of calls from one
        // address do not run out of ports held in TIME_WAIT.
        const int one = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static std::string local_name(int fd) {
        sockaddr_in me{};
        socklen_t len = sizeof me;
        char text[INET_ADDRSTRLEN] = "?";
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len) != 0 ||
            !inet_ntop(AF_INET, &me.sin_addr, text, sizeof text))
            return "?";
        return std::string(text) + ":" + std::to_string(ntohs(me.sin_port));
    }

    // Reads what the bank answered and hangs up.
    void judge(int fd) {
        std::string got;
        bool ended = false;
        const double until = wall_seconds() + 10;
        while (!ended && wall_seconds() < until && (got.empty() || got[0] != '\xff')) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR)) ended = true;
        }
        const std::string name = local_name(fd);
        ::close(fd);
        if (ended && got == REFUSAL) {
            ++refused_;
        } else if (!got.empty() && got[0] == '\xff') {
            ++admitted_;
        } else if (ended && got == BUSY) {
            ++busy_;
            std::lock_guard<std::mutex> lock(mu_);
            busy_calls_.push_back(name);
        } else {
            std::lock_guard<std::mutex> lock(mu_);
            if (odd_++ == 0) odd_sample_ = got + (ended ? " <closed>" : " <still open>");
        }
    }

    void work() {
        std::string garbage;
        for (int round = 0; round < 2; ++round)
            for (int b = 0; b < 256; ++b) garbage.push_back(static_cast<char>(b));
        std::deque<int> held;
        for (;;) {
            const long i = next_++;
            if (stop_ || i >= max_) break;
            if (rate_ > 0) {
                const double wait = t0_ + static_cast<double>(i) / rate_ - wall_seconds();
                if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
                if (stop_) break;
            }
            ++attempts_;
            const int fd = dial();
            if (fd < 0) {
                ++connect_failed_;
                ++completed_;
                continue;
            }
            switch (i % 4) {
            case 0:
                ::close(fd);
                ++unread_;
                break;
            case 1: {
                const linger hard{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                ::close(fd);
                ++unread_;
                break;
            }
            case 2: {
                [[maybe_unused]] auto n = ::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL);
                judge(fd);
                break;
            }
            default:
                held.push_back(fd);
                if (held.size() > HELD_PER_THREAD) {
                    judge(held.front());
                    held.pop_front();
                }
            }
            ++completed_;
        }
        for (int fd : held) judge(fd);
    }

    std::string addr_, from_;
    long max_;
    double rate_;
    int threads_;
    double t0_ = 0;
    std::vector<std::thread> workers_;
    std::atomic<long> next_{0};
    std::atomic<bool> stop_{false};
    std::atomic<long> attempts_{0}, completed_{0}, connect_failed_{0}, refused_{0}, admitted_{0}, busy_{0}, unread_{0},
        odd_{0};
    std::mutex mu_;
    std::string odd_sample_;
    std::vector<std::string> busy_calls_;
};

}  // namespace cvn::e2e
