/*
 * Carries serial bytes and modem lines over a stream socket as telnet. What write() accepts goes
 * through the telnet link, comes back escaped in on_send() and waits in tx_ until pump_output()
 * can send it. The other way, on_readable() feeds the link, which hands plain bytes to on_data()
 * for read() to take from rx_, and line states to on_subnegotiation(). A negative fd_ marks a
 * closed port throughout.
 */
#include "modem/com_client.h"

#include <libtelnet.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "modem/sockets.h"
#include "platform/rfc2217.h"

namespace cvn::modem {

namespace {
// Each row gives what this end offers, then what it lets the peer do. The COM-port option is
// one-sided: this end offers it and refuses it from the peer. The -1 row ends the table for
// libtelnet.
const telnet_telopt_t CLIENT_OPTIONS[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {rfc2217::COM_PORT_OPTION, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};
}  // namespace

std::unique_ptr<SocketComPort> SocketComPort::connect(const std::string& path, std::string& error) {
    int fd = connect_unix(path, error);
    if (fd < 0) return nullptr;
    return std::unique_ptr<SocketComPort>(new SocketComPort(fd));
}

// Takes ownership of fd. The link is made in the body, once tx_ exists, because negotiating
// already queues bytes there.
SocketComPort::SocketComPort(int fd) : fd_(fd) {
    tn_ = std::make_unique<TelnetLink>(CLIENT_OPTIONS, static_cast<TelnetLink::Handler&>(*this));
    tn_->negotiate(TN_WILL, rfc2217::COM_PORT_OPTION);
    tn_->negotiate(TN_WILL, OPT_BINARY);
    tn_->negotiate(TN_DO, OPT_BINARY);
    pump_output();
}

SocketComPort::~SocketComPort() { close_keep_call(); }

// Can be called repeatedly. rx_ is left alone, so bytes that arrived before the close can still be
// read.
void SocketComPort::close_keep_call() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void SocketComPort::on_readable() {
    // Bounded per call so one busy line cannot starve the others.
    for (int i = 0; i < 4 && fd_ >= 0; ++i) {
        std::uint8_t buf[16384];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            tn_->receive(buf, static_cast<std::size_t>(n));
            continue;
        }
        // Zero means the peer has closed. "Nothing now" and an interrupted call are no failure;
        // the next call tries again.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            dcd_ = false;
            close_keep_call();
        }
        return;
    }
}

std::size_t SocketComPort::read(std::uint8_t* buf, std::size_t size) {
    // A result of 0 can mean an idle line or a closed one; open() tells them apart.
    if (rx_.empty()) on_readable();
    std::size_t n = std::min(size, rx_.size());
    std::copy(rx_.data(), rx_.data() + n, buf);
    rx_.consume(n);
    return n;
}

std::size_t SocketComPort::write(const std::uint8_t* buf, std::size_t size) {
    if (fd_ < 0) return 0;
    // May accept less than was offered, and the caller keeps the rest: with 1048000 bytes queued,
    // 576 of 1000 are taken. Room is counted before telnet doubles any 255 bytes, so tx_ can
    // slightly pass its limit.
    std::size_t n = std::min(size, tx_.room());
    tn_->send(buf, n);
    pump_output();
    return n;
}

void SocketComPort::pump_output() {
    while (fd_ >= 0 && !tx_.empty()) {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default
        // ends the process.
        ssize_t n = send(fd_, tx_.data(), tx_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            tx_.consume(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        dcd_ = false;
        close_keep_call();
    }
}

void SocketComPort::set_dtr(bool on) {
    const std::uint8_t msg[2] = {rfc2217::SET_CONTROL,
                                 on ? rfc2217::CONTROL_DTR_ON : rfc2217::CONTROL_DTR_OFF};
    tn_->subnegotiate(rfc2217::COM_PORT_OPTION, msg, sizeof msg);
    pump_output();
}

void SocketComPort::set_speed(unsigned bps) {
    // The rate goes out high byte first: 19200 becomes 0, 0, 75, 0.
    const std::uint8_t msg[5] = {rfc2217::SET_BAUDRATE, std::uint8_t(bps >> 24),
                                 std::uint8_t(bps >> 16), std::uint8_t(bps >> 8), std::uint8_t(bps)};
    tn_->subnegotiate(rfc2217::COM_PORT_OPTION, msg, sizeof msg);
    pump_output();
}

void SocketComPort::on_data(const std::uint8_t* data, std::size_t size) { rx_.append(data, size); }

void SocketComPort::on_send(const std::uint8_t* data, std::size_t size) { tx_.append(data, size); }

void SocketComPort::on_subnegotiation(std::uint8_t option, const std::uint8_t* data,
                                      std::size_t size) {
    // The size test protects data[1] below.
    if (option != rfc2217::COM_PORT_OPTION || size < 2) return;
    if (data[0] == rfc2217::NOTIFY_MODEMSTATE + rfc2217::SERVER_OFFSET) {
        dcd_ = (data[1] & rfc2217::MODEM_DCD) != 0;
        ri_ = (data[1] & rfc2217::MODEM_RI) != 0;
        state_known_ = true;
    }
}

}  // namespace cvn::modem
