// A call another program already answered (inetd, a socket unit, socat):
// the caller is on standard input and output. Carrier is standard input not
// at end of file; dropping DTR ends the connection.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/comport.h"

namespace cvn::platform {

namespace {

bool is_socket(int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// write() to a pipe whose reader left raises SIGPIPE; the caller hanging up
// must end the call, not the host. The signal is held back around the write
// and a SIGPIPE it caused is taken off again.
ssize_t write_quietly(int fd, const void* buf, std::size_t size) {
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    sigset_t before;
    sigpending(&before);
    ssize_t n;
    do {
        n = ::write(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    int e = errno;
    if (n < 0 && e == EPIPE && !sigismember(&before, SIGPIPE)) {
        timespec zero{0, 0};
        sigtimedwait(&pipe_only, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = e;
    return n;
}

class StdioPort final : public ComPort {
public:
    StdioPort(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {
        in_flags_ = fcntl(in_, F_GETFL);
        out_flags_ = fcntl(out_, F_GETFL);
        if (in_flags_ >= 0) fcntl(in_, F_SETFL, in_flags_ | O_NONBLOCK);
        if (out_flags_ >= 0) fcntl(out_, F_SETFL, out_flags_ | O_NONBLOCK);
        in_socket_ = is_socket(in_);
        out_socket_ = is_socket(out_);
        // A terminal on the other side gets every byte as typed.
        if (isatty(in_) && tcgetattr(in_, &saved_tty_) == 0) {
            termios raw = saved_tty_;
            raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
            raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            raw.c_oflag &= ~OPOST;  // LF must not grow a CR on the way out
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tty_saved_ = tcsetattr(in_, TCSANOW, &raw) == 0;
        }
    }

    ~StdioPort() override { restore(); }
    StdioPort(const StdioPort&) = delete;
    StdioPort& operator=(const StdioPort&) = delete;

    int wait_fd() const override { return live() ? in_ : -1; }
    bool pending() const override { return held_ > 0; }
    void on_readable() override {
        if (!live() || held_ == sizeof buffer_) return;
        take(::read(in_, buffer_ + held_, sizeof buffer_ - held_));
    }

    std::size_t read(std::uint8_t* buf, std::size_t size) override {
        std::size_t n = std::min(size, held_);
        if (n > 0) {
            std::memcpy(buf, buffer_, n);
            std::memmove(buffer_, buffer_ + n, held_ - n);
            held_ -= n;
        }
        if (n < size && live()) {
            ssize_t got = ::read(in_, buf + n, size - n);
            if (got > 0) n += static_cast<std::size_t>(got);
            else take(got);
        }
        return n;
    }

    std::size_t write(const std::uint8_t* buf, std::size_t size) override {
        if (!live() || broken_) return size;
        std::size_t n = std::min(size, kSendLimit - std::min(kSendLimit, queued_.size()));
        queued_.append(reinterpret_cast<const char*>(buf), n);
        pump_output();
        return n;
    }

    bool output_pending() const override { return live() && !broken_ && !queued_.empty(); }
    void pump_output() override {
        while (live() && !broken_ && !queued_.empty()) {
            ssize_t n = out_socket_ ? send(out_, queued_.data(), queued_.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                                    : write_quietly(out_, queued_.data(), queued_.size());
            if (n > 0) {
                queued_.erase(0, static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            } else {
                broken_ = true;  // the caller's side is gone
                queued_.clear();
            }
        }
    }
    int write_fd() const override { return live() ? out_ : -1; }

    bool carrier() const override { return live() && !broken_; }
    bool ring() const override { return false; }

    void set_dtr(bool on) override {
        if (on || shut_) return;
        pump_output();  // what the caller can still take, as a modem sends before it hangs up
        // Hanging up: the connection ends for the caller even when children
        // still hold copies of the descriptors.
        if (in_socket_) shutdown(in_, SHUT_RDWR);
        if (out_socket_ && out_ != in_) shutdown(out_, SHUT_RDWR);
        restore();
        // The descriptor numbers stay taken (they are stdin and stdout), but
        // by /dev/null, so nothing else writes to the caller by accident.
        int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null_fd >= 0) {
            dup2(null_fd, in_);
            dup2(null_fd, out_);
            if (null_fd != in_ && null_fd != out_) close(null_fd);
        }
        shut_ = true;
    }

    void set_speed(unsigned) override {}
    bool open() const override { return live() && !broken_; }

private:
    bool live() const { return !eof_ && !shut_; }

    void take(ssize_t n) {
        if (n > 0) held_ += static_cast<std::size_t>(n);
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) eof_ = true;
    }

    // Puts the descriptors back as they were found.
    void restore() {
        if (restored_) return;
        restored_ = true;
        if (tty_saved_) tcsetattr(in_, TCSANOW, &saved_tty_);
        if (in_flags_ >= 0) fcntl(in_, F_SETFL, in_flags_);
        if (out_flags_ >= 0) fcntl(out_, F_SETFL, out_flags_);
    }

    static constexpr std::size_t kSendLimit = 4096;
    int in_;
    int out_;
    std::string queued_;
    int in_flags_ = -1;
    int out_flags_ = -1;
    bool in_socket_ = false;
    bool out_socket_ = false;
    termios saved_tty_{};
    bool tty_saved_ = false;
    bool restored_ = false;
    bool eof_ = false;
    bool broken_ = false;
    bool shut_ = false;
    std::uint8_t buffer_[4096];
    std::size_t held_ = 0;
};

}  // namespace

ComOpen open_stdio_com_port(int in_fd, int out_fd) {
    ComOpen r;
    if (fcntl(in_fd, F_GETFL) < 0 || fcntl(out_fd, F_GETFL) < 0) {
        r.result = com_result::no_hardware;
        r.error = "stdio: standard input or output is closed";
        return r;
    }
    r.port = std::make_unique<StdioPort>(in_fd, out_fd);
    return r;
}

}  // namespace cvn::platform
