// A real serial port with a Hayes modem, through termios.
//
// The port is raw 8N1 without flow control (the driver never had any), with
// CLOCAL so neither open nor reads wait for carrier, and with HUPCL cleared:
// closing the device must not drop DTR, or the call would end whenever the
// host exits for a door. Carrier and ring are read from the modem lines.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/comport.h"
#include "platform/descriptor.h"

namespace cvn::platform {

namespace {

speed_t speed_code(unsigned bps) {
    static constexpr struct {
        unsigned bps;
        speed_t code;
    } kSpeeds[] = {
        {115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200}, {9600, B9600},
        {4800, B4800},     {2400, B2400},   {1800, B1800},   {1200, B1200},   {600, B600},
        {300, B300},       {200, B200},     {150, B150},     {134, B134},     {110, B110},
        {75, B75},
    };
    // The nearest standard speed not above the one asked for.
    for (const auto& s : kSpeeds)
        if (bps >= s.bps) return s.code;
    return B50;
}

class SerialPort final : public ComPort {
public:
    explicit SerialPort(int fd) : fd_(fd) {}
    ~SerialPort() override {
        if (fd_ < 0) return;
        // Removing the driver leaves DTR up, as the PC's driver did, so the
        // modem is ready for whichever program opens the port next.
        int bits = TIOCM_DTR;
        ioctl(fd_, TIOCMBIS, &bits);
        close(fd_);
    }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int wait_fd() const override { return fd_; }
    bool pending() const override { return held_ > 0; }
    void on_readable() override {
        if (fd_ < 0 || held_ == sizeof buffer_) return;
        ssize_t n = ::read(fd_, buffer_ + held_, sizeof buffer_ - held_);
        take(n);
    }

    std::size_t read(std::uint8_t* buf, std::size_t size) override {
        std::size_t n = std::min(size, held_);
        if (n > 0) {
            std::memcpy(buf, buffer_, n);
            std::memmove(buffer_, buffer_ + n, held_ - n);
            held_ -= n;
        }
        if (n < size && fd_ >= 0) {
            ssize_t got = ::read(fd_, buf + n, size - n);
            if (got > 0) n += static_cast<std::size_t>(got);
            else take(got);
        }
        return n;
    }

    std::size_t write(const std::uint8_t* buf, std::size_t size) override {
        if (fd_ < 0) return size;
        std::size_t n = std::min(size, kSendLimit - std::min(kSendLimit, queued_.size()));
        queued_.append(reinterpret_cast<const char*>(buf), n);
        pump_output();
        return n;
    }

    bool output_pending() const override { return fd_ >= 0 && !queued_.empty(); }
    void pump_output() override {
        while (fd_ >= 0 && !queued_.empty()) {
            ssize_t n = ::write(fd_, queued_.data(), queued_.size());
            if (n > 0) {
                queued_.erase(0, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                gone();
            }
        }
    }

    // DCD is read with TIOCMGET: nothing on the descriptor reports its change.
    bool carrier_changes_wake() const override { return false; }
    bool carrier() const override { return line(TIOCM_CAR, true); }
    bool ring() const override { return line(TIOCM_RNG, false); }

    void set_dtr(bool on) override {
        if (fd_ < 0) return;
        int bits = TIOCM_DTR;
        ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
    }

    void set_speed(unsigned bps) override {
        if (fd_ < 0) return;
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return;
        cfsetispeed(&t, speed_code(bps));
        cfsetospeed(&t, speed_code(bps));
        tcsetattr(fd_, TCSANOW, &t);
    }

    bool open() const override { return fd_ >= 0; }

private:
    // A device without modem lines (a pseudo-terminal) reports `absent`
    // for them: carrier is then the device being there. Any other failure
    // (an adapter unplugged) means no line at all.
    bool line(int bit, bool absent) const {
        if (fd_ < 0) return false;
        int bits = 0;
        if (ioctl(fd_, TIOCMGET, &bits) != 0) return (errno == ENOTTY || errno == EINVAL) && absent;
        return (bits & bit) != 0;
    }

    void take(ssize_t n) {
        if (n > 0) {
            held_ += static_cast<std::size_t>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            // Hung up (the other side of a pseudo-terminal closed, a USB
            // adapter unplugged): the device keeps reporting it, so stop
            // polling it.
            gone();
        }
    }

    void gone() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        queued_.clear();
    }

    static constexpr std::size_t kSendLimit = 4096;
    int fd_;
    std::string queued_;  // taken by write(), not yet by the device
    std::uint8_t buffer_[4096];
    std::size_t held_ = 0;
};

}  // namespace

ComOpen open_serial_com_port(const std::string& device) {
    ComOpen r;
    Descriptor held(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    const int fd = held.get();
    if (!held) {
        r.result = com_result::no_hardware;
        r.error = device + ": " + std::strerror(errno);
        return r;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        r.result = com_result::no_hardware;
        r.error = device + ": not a serial device";
        return r;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD | CS8;
    t.c_cflag &= ~(HUPCL | CRTSCTS | PARENB | CSTOPB);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN 1 a non-blocking read tells "nothing yet" (EAGAIN) apart
    // from a hang-up (0); with VMIN 0 both would read as 0.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        r.result = com_result::no_hardware;
        r.error = device + ": " + std::strerror(errno);
        return r;
    }
    // RTS and DTR up, as the PC's driver set them when it was installed.
    int bits = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &bits);
    r.port = std::make_unique<SerialPort>(held.release());
    return r;
}

}  // namespace cvn::platform
