// The RFC 2217 client: the host's end of a modem bank socket or of a remote
// serial port. The host owns DTR and the port settings; the server reports
// DCD and RI in NOTIFY-MODEMSTATE.
//
// Everything is non-blocking. Received bytes go through libtelnet (which keeps
// the option states of RFC 1143 and copes with sequences split across reads)
// into a bounded buffer the host reads from; bytes the host writes are escaped
// into a bounded buffer that pump_output() sends. A server that stops reading
// while flooding us with negotiation is dropped rather than buffered forever.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/byte_queue.h"
#include "platform/comport.h"
#include "platform/rfc2217_codec.h"
#include "platform/telnet_link.h"

namespace cvn::platform {

namespace {

// Decoded bytes waiting for the host; the socket is not read while full, so a
// host that falls behind slows the peer down instead of losing bytes here.
constexpr std::size_t kReceiveLimit = 16 * 1024;
// Escaped bytes the host may queue before write() takes fewer.
constexpr std::size_t kSendLimit = 8 * 1024;
// Protocol answers may go beyond kSendLimit; past this the peer is not
// reading what it asks for and the connection is given up.
constexpr std::size_t kSendHardLimit = 256 * 1024;
// Raw bytes taken from the socket per pump, so a peer that sends nothing but
// negotiation cannot keep one call busy for ever.
constexpr std::size_t kReadPerPump = 64 * 1024;

constexpr std::uint8_t kModemMask = rfc2217::MODEM_DCD | rfc2217::MODEM_RI | rfc2217::MODEM_DELTA_DCD |
                                    rfc2217::MODEM_TRAILING_RI;

const TelnetOption kOptions[] = {
    {OPT_BINARY, true, true},
    {rfc2217::COM_PORT_OPTION, true, false},
};

class Rfc2217Port final : public ComPort, private TelnetLink::Handler {
public:
    explicit Rfc2217Port(int fd) : fd_(fd), telnet_(kOptions, *this) {
        int flags = fcntl(fd_, F_GETFL);
        if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        if (!telnet_.ok()) {
            drop();
            return;
        }
        telnet_.negotiate(TN_WILL, OPT_BINARY);
        telnet_.negotiate(TN_DO, OPT_BINARY);
        telnet_.negotiate(TN_WILL, rfc2217::COM_PORT_OPTION);
        pump_output();
    }

    ~Rfc2217Port() override {
        if (fd_ >= 0) close(fd_);
    }

    Rfc2217Port(const Rfc2217Port&) = delete;
    Rfc2217Port& operator=(const Rfc2217Port&) = delete;

    int wait_fd() const override { return fd_; }
    bool pending() const override { return !received_.empty(); }
    void on_readable() override { fill(); }

    std::size_t read(std::uint8_t* buf, std::size_t size) override {
        if (received_.size() < size) fill();
        std::size_t n = std::min(size, received_.size());
        if (n > 0) {
            std::memcpy(buf, received_.data(), n);
            received_.consume(n);
        }
        return n;
    }

    std::size_t write(const std::uint8_t* buf, std::size_t size) override {
        // Nobody is on the other end: the bytes go nowhere, as on a UART
        // with no modem attached, so a sender never waits for ever.
        if (fd_ < 0) return size;
        std::size_t room = sending_.size() < kSendLimit ? kSendLimit - sending_.size() : 0;
        std::size_t n = 0;
        while (n < size) {
            std::size_t cost = buf[n] == TN_IAC ? 2 : 1;
            if (cost > room) break;
            room -= cost;
            ++n;
        }
        if (n > 0) {
            telnet_.send(buf, n);
            pump_output();
        }
        return n;
    }

    bool output_pending() const override { return fd_ >= 0 && !sending_.empty(); }

    void pump_output() override {
        while (fd_ >= 0 && !sending_.empty()) {
            ssize_t n = send(fd_, sending_.data(), sending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sending_.consume(static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                drop();
            }
        }
    }

    bool carrier() const override { return fd_ >= 0 && dcd_; }
    bool ring() const override { return fd_ >= 0 && ri_; }

    void set_dtr(bool on) override {
        if (dtr_ == on) return;
        dtr_ = on;
        if (com_port_) {
            send_command(rfc2217::set_control(on ? rfc2217::CONTROL_DTR_ON : rfc2217::CONTROL_DTR_OFF));
            pump_output();
        }
    }

    void set_speed(unsigned bps) override {
        if (speed_ == bps) return;
        speed_ = bps;
        if (com_port_) {
            send_command(rfc2217::set_baudrate(bps));
            pump_output();
        }
    }

    bool open() const override { return fd_ >= 0; }

    LineCharset caller_charset() const override { return carrier() ? charset_ : LineCharset::unknown; }

    bool choose_charset(LineCharset c) override {
        if (!com_port_ || charset_ == LineCharset::unknown) return false;
        const std::uint8_t v = c == LineCharset::utf8    ? rfc2217::CHARSET_UTF8
                               : c == LineCharset::cp437 ? rfc2217::CHARSET_CP437
                                                         : rfc2217::CHARSET_LEARNT;
        // Taken at once: what is written next is already meant for the new
        // set, and the bank's answer confirms it.
        if (c != LineCharset::unknown) charset_ = c;
        send_command(rfc2217::one_byte(rfc2217::CHARSET, v));
        pump_output();
        return true;
    }

    void set_transparent(bool on) override {
        if (!com_port_) return;
        send_command(rfc2217::one_byte(rfc2217::TRANSPARENT, on ? 1 : 0));
        pump_output();
    }

private:
    void on_data(const std::uint8_t* data, std::size_t size) override {
        if (fd_ < 0) return;
        // Only inflated data (a server that switched on compression) can
        // outgrow the room fill() left; the excess is dropped like bytes
        // arriving at a full ring.
        if (received_.size() < kReceiveLimit * 4) {
            received_.append(data, std::min(size, kReceiveLimit * 4 - received_.size()));
        }
    }

    void on_send(const std::uint8_t* data, std::size_t size) override {
        if (fd_ < 0) return;
        if (sending_.size() + size > kSendHardLimit) {
            drop();
            return;
        }
        sending_.append(data, size);
    }

    void on_option(std::uint8_t cmd, std::uint8_t option) override {
        if (fd_ < 0 || option != rfc2217::COM_PORT_OPTION) return;
        if (cmd == TN_DO) {
            start_com_port();
        } else if (cmd == TN_DONT) {
            // Withdrawn: the modem lines are no longer reported, so there
            // is no carrier to rely on.
            com_port_ = false;
            dcd_ = false;
            ri_ = false;
        }
    }

    void on_subnegotiation(std::uint8_t option, const std::uint8_t* data, std::size_t size) override {
        if (fd_ >= 0 && option == rfc2217::COM_PORT_OPTION) on_com_port(std::span(data, size));
    }

    void on_fatal() override {
        if (fd_ >= 0) drop();
    }

    // The server agreed to the COM-port option: tell it what we watch and
    // how the port is set.
    void start_com_port() {
        com_port_ = true;
        send_command(rfc2217::set_modemstate_mask(kModemMask));
        send_command(rfc2217::set_control(dtr_ ? rfc2217::CONTROL_DTR_ON : rfc2217::CONTROL_DTR_OFF));
        send_command(rfc2217::one_byte(rfc2217::SET_DATASIZE, 8));
        send_command(rfc2217::one_byte(rfc2217::SET_PARITY, rfc2217::PARITY_NONE));
        send_command(rfc2217::one_byte(rfc2217::SET_STOPSIZE, rfc2217::STOPSIZE_1));
        if (speed_ != 0) send_command(rfc2217::set_baudrate(speed_));
    }

    void on_com_port(std::span<const std::uint8_t> payload) {
        auto cmd = rfc2217::parse(payload);
        if (!cmd || !cmd->from_server() || cmd->value.empty()) return;
        const std::uint8_t v = cmd->value[0];
        if (cmd->base() == rfc2217::CHARSET) {
            charset_ = v == rfc2217::CHARSET_UTF8    ? LineCharset::utf8
                       : v == rfc2217::CHARSET_CP437 ? LineCharset::cp437
                                                     : LineCharset::unknown;
            return;
        }
        if (cmd->base() != rfc2217::NOTIFY_MODEMSTATE) return;
        dcd_ = (v & rfc2217::MODEM_DCD) != 0;
        ri_ = (v & rfc2217::MODEM_RI) != 0;
        if (!dcd_) charset_ = LineCharset::unknown;  // the call is over
    }

    void send_command(const rfc2217::Payload& payload) {
        telnet_.subnegotiate(rfc2217::COM_PORT_OPTION, payload.data(), payload.size());
    }

    // Pulls what the socket holds into libtelnet, as far as the receive
    // buffer has room.
    void fill() {
        std::size_t taken = 0;
        std::uint8_t chunk[4096];
        while (fd_ >= 0 && taken < kReadPerPump && received_.size() < kReceiveLimit) {
            // Decoding never makes data longer, so this many raw bytes fit.
            std::size_t want = std::min(sizeof chunk, kReceiveLimit - received_.size());
            ssize_t n = recv(fd_, chunk, want, MSG_DONTWAIT);
            if (n > 0) {
                taken += static_cast<std::size_t>(n);
                telnet_.receive(chunk, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                drop();  // end of file or a dead connection
            }
        }
        // Answers to the server's negotiation go out at once, whether or not
        // the host has anything to send.
        pump_output();
    }

    // The peer is gone: no carrier, nothing more to read or send. The telnet
    // state stays until the destructor, since this may run inside its callback.
    void drop() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        dcd_ = false;
        ri_ = false;
        com_port_ = false;
        sending_.clear();
    }

    int fd_;
    TelnetLink telnet_;
    ByteQueue received_{kReceiveLimit};
    ByteQueue sending_{kSendLimit};
    bool com_port_ = false;
    bool dcd_ = false;
    bool ri_ = false;
    // DTR is up after installation, as the PC's driver leaves it.
    bool dtr_ = true;
    unsigned speed_ = 0;
    LineCharset charset_ = LineCharset::unknown;
};

}  // namespace

std::unique_ptr<ComPort> make_rfc2217_client(int fd) { return std::make_unique<Rfc2217Port>(fd); }

}  // namespace cvn::platform
