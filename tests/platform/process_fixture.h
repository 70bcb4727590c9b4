// What the process tests share: a scratch directory, a COM port over one end
// of a socketpair (plain bytes, no line protocol), and clocks.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line.h"
#include "platform/process.h"

namespace proc_test {

class ScratchDir {
public:
    ScratchDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "cvn_proc_XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        path = templ;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    void put(const std::string& name, const std::string& content, bool executable = false) const {
        std::ofstream(path / name, std::ios::binary) << content;
        if (executable) ::chmod(file(name).c_str(), 0755);
    }
    std::string slurp(const std::string& name) const {
        std::ifstream in(path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::filesystem::path path;
};

// Every byte value once, in order.
inline std::string all_bytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

// rz on the far side of the line (its standard input and output on
// `line_fd`), receiving into `dir`.
inline pid_t start_rz(int line_fd, const ScratchDir& dir) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.path.c_str()) != 0) ::_exit(120);
        ::dup2(line_fd, 0);
        ::dup2(line_fd, 1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execl("/usr/bin/rz", "rz", static_cast<char*>(nullptr));
        ::_exit(121);
    }
    return pid;
}

inline int reap(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return cvn::platform::exit_code_from_status(status);
}

// Ends rz after a transfer that sz reported complete. sz ends with 0 only
// once rz has acknowledged the last file and answered its ZFIN, so every
// file is closed by then; but sz flushes its terminal as it exits, which
// may discard its closing "OO" before the relay has read it (a pty flush
// empties the master's unread input), and rz would then retry for half a
// minute before ending by itself.
inline void finish_rz(pid_t pid) {
    ::kill(pid, SIGTERM);
    reap(pid);
}

// A ComPort on one end of a socketpair, passing bytes unchanged. Writes go
// to a bounded queue of its own (write() takes only what fits, and at most
// `max_write` bytes a call) so the callers' partial-write paths are used.
// Carrier drops on its own once `drop_after` bytes have been written, or
// when the other end closes.
class SocketComPort final : public cvn::platform::ComPort {
public:
    explicit SocketComPort(int fd, std::size_t queue_cap = 4096, std::size_t max_write = 1024)
        : fd_(fd), cap_(queue_cap), max_write_(max_write) {}
    ~SocketComPort() override {
        if (fd_ >= 0) ::close(fd_);
    }

    int wait_fd() const override { return eof_ ? -1 : fd_; }
    bool pending() const override { return !in_.empty(); }
    void on_readable() override { pull(); }

    std::size_t read(std::uint8_t* buf, std::size_t size) override {
        if (in_.empty()) pull();
        std::size_t n = std::min(size, in_.size());
        std::copy_n(in_.begin(), n, buf);
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    std::size_t write(const std::uint8_t* buf, std::size_t size) override {
        if (broken_ || stalled_) return 0;
        std::size_t n = std::min({size, cap_ - out_.size(), max_write_});
        out_.insert(out_.end(), buf, buf + n);
        written_ += n;
        pump_output();
        return n;
    }
    bool output_pending() const override { return !broken_ && !out_.empty(); }
    void pump_output() override {
        while (!out_.empty() && !broken_) {
            std::uint8_t chunk[4096];
            std::size_t len = std::min(sizeof chunk, out_.size());
            std::copy_n(out_.begin(), len, chunk);
            ssize_t n = ::send(fd_, chunk, len, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                out_.erase(out_.begin(), out_.begin() + n);
                ++sends_;
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                ++blocked_;
                return;
            } else {
                broken_ = true;
            }
        }
    }
    bool carrier() const override { return open() && (drop_after_ == 0 || written_ < drop_after_); }
    bool ring() const override { return false; }
    void set_dtr(bool) override {}
    void set_speed(unsigned) override {}
    bool open() const override { return !eof_ && !broken_; }
    // With mark_transparency(), written into the stream where a modem
    // bank's command would go.
    void mark_transparency() { marks_ = true; }
    void set_transparent(bool on) override {
        if (!marks_) return;
        const std::string mark = on ? "[binary]" : "[text]";
        out_.insert(out_.end(), mark.begin(), mark.end());
        pump_output();
    }

    void drop_after(std::size_t bytes) { drop_after_ = bytes; }
    // A line that takes nothing more, yet keeps its carrier.
    void stall() { stalled_ = true; }
    std::size_t written() const { return written_; }
    // How often a send found the socket full: the relay met back-pressure.
    std::size_t blocked() const { return blocked_; }

private:
    void pull() {
        if (eof_) return;
        std::uint8_t chunk[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                in_.insert(in_.end(), chunk, chunk + n);
                if (in_.size() >= 65536) return;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
            eof_ = true;
            return;
        }
    }

    int fd_;
    std::size_t cap_;
    std::size_t max_write_;
    std::deque<std::uint8_t> in_;
    std::deque<std::uint8_t> out_;
    std::size_t written_ = 0;
    std::size_t drop_after_ = 0;
    std::size_t sends_ = 0;
    std::size_t blocked_ = 0;
    bool eof_ = false;
    bool broken_ = false;
    bool stalled_ = false;
    bool marks_ = false;
};

// Fake time for code that also waits on real children: a wait that finds
// nothing ready lets its whole time-out pass at once, while a wait without
// limit really waits for a descriptor (the shared fake clock refuses those).
// Used where the outcome hangs on a time-out, so no test sleeps through one.
class JumpClock final : public cvn::platform::Clock {
public:
    cvn::platform::LocalTime now() const override { return {}; }
    double monotonic() const override { return now_; }
    using Clock::wait;
    bool wait(std::span<cvn::platform::Waitable* const> what, double seconds) override {
        for (auto* w : what)
            if (w && w->pending()) return true;
        std::vector<pollfd> fds;
        std::vector<cvn::platform::Waitable*> owners;
        std::vector<bool> output;
        for (auto* w : what) {
            if (w && w->wait_fd() >= 0) {
                fds.push_back({w->wait_fd(), POLLIN, 0});
                owners.push_back(w);
                output.push_back(false);
            }
            if (w && w->output_fd() >= 0) {
                fds.push_back({w->output_fd(), POLLOUT, 0});
                owners.push_back(w);
                output.push_back(true);
            }
        }
        int r = ::poll(fds.data(), fds.size(), seconds < 0 ? -1 : 0);
        if (r <= 0) {
            if (seconds > 0) now_ += seconds;
            return false;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            if (output[i]) owners[i]->on_writable();
            else owners[i]->on_readable();
        }
        return true;
    }
    double now_ = 1000.0;
};

}  // namespace proc_test
