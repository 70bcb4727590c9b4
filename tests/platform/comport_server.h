// A small RFC 2217 server for the COM-port client's tests: an independent
// peer built on libtelnet in the server role, plus a way to write raw bytes
// past it when a test wants to send something malformed.
#pragma once

#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/line.h"
#include "platform/rfc2217_codec.h"

namespace cvn::test {

// A listening socket: a Unix path or loopback TCP on a free port.
class Listener {
public:
    // A failed bind or listen shows only through ok(), because reset() puts fd_ back to -1. The
    // backlog goes straight to listen(), so a test can choose how long the queue of unaccepted
    // callers is.
    static Listener unix_socket(const std::string& path, int backlog = 4) {
        Listener l;
        l.fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The struct starts zeroed and the copy stops one byte short of the array, so sun_path
        // stays NUL-terminated.
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (bind(l.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l.fd_, backlog) != 0) l.reset();
        l.path_ = path;
        return l;
    }
    static Listener tcp_loopback() {
        Listener l;
        l.fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(l.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // sin_port is still 0 here, which makes bind() pick a free port. getsockname() then writes
        // the chosen port back into the same struct, in network byte order.
        if (bind(l.fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l.fd_, 4) != 0 ||
            getsockname(l.fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            l.reset();
        } else {
            l.port_ = ntohs(a.sin_port);
        }
        return l;
    }

    Listener() = default;
    // The source's fd_ becomes -1 so that its destructor does not close the socket that now
    // belongs here.
    Listener(Listener&& o) noexcept : fd_(o.fd_), port_(o.port_), path_(std::move(o.path_)) { o.fd_ = -1; }
    ~Listener() { reset(); }
    Listener& operator=(Listener&& o) noexcept {
        // Closes the socket held so far and unlinks its path before both are overwritten.
        reset();
        fd_ = o.fd_;
        port_ = o.port_;
        path_ = std::move(o.path_);
        o.fd_ = -1;
        return *this;
    }

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int port() const { return port_; }
    // Waits up to `seconds` for a caller; -1 when none came.
    int accept_one(double seconds = 5.0) const {
        // poll() takes milliseconds, so 5.0 becomes 5000. After a failed setup fd_ is -1, which
        // poll() ignores: the call waits out the timeout and returns -1. The caller owns an
        // accepted descriptor.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return -1;
        return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        // Closing a Unix socket leaves its name in the file system, and a later bind to that name
        // would fail. A TCP listener has an empty path_ and skips this.
        if (!path_.empty()) unlink(path_.c_str());
        path_.clear();
    }
    int fd_ = -1;
    int port_ = 0;
    std::string path_;
};

// The server end of one connection.
class Rfc2217Server {
public:
    // Takes over the descriptor, which close_connection() closes at the latest in the destructor.
    explicit Rfc2217Server(int fd) : fd_(fd) {
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        // Each row gives the option, what this end does and what it accepts from the client.
        // Binary is agreed to in both directions; the COM-port option is accepted from the client
        // but not performed here. The -1 row ends the table, which is static because libtelnet
        // keeps the pointer.
        static const telnet_telopt_t options[] = {
            {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
            {rfc2217::COM_PORT_OPTION, TELNET_WONT, TELNET_DO},
            {-1, 0, 0},
        };
        telnet_ = telnet_init(options, &Rfc2217Server::hook, 0, this);
    }
    ~Rfc2217Server() {
        close_connection();
        telnet_free(telnet_);
    }
    // telnet_ holds this object's address for hook(), so a copy would get no events of its own and
    // would free the same handle twice.
    Rfc2217Server(const Rfc2217Server&) = delete;
    Rfc2217Server& operator=(const Rfc2217Server&) = delete;

    int fd() const { return fd_; }
    // Reads what the client sent and pushes out what is queued.
    void pump() {
        if (fd_ < 0) return;
        if (reading_) {
            char buf[8192];
            for (;;) {
                ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    // Recorded before decoding, so telnet commands and doubled 255 bytes are still
                    // in it.
                    raw_in.append(buf, static_cast<std::size_t>(n));
                    telnet_recv(telnet_, buf, static_cast<std::size_t>(n));
                } else {
                    // Zero means the peer closed its side. A negative result, be it no data yet or
                    // an error, only ends this round.
                    if (n == 0) peer_closed = true;
                    break;
                }
            }
        }
        // Comes after the reads because telnet_recv() may queue negotiation replies in out_
        // through TELNET_EV_SEND; this way they leave in the same call.
        flush();
    }
    // Stop reading the client, as a stuck peer would.
    void stop_reading() { reading_ = false; }

    // libtelnet doubles any 255 byte and hands the result to on(), which queues it in out_.
    // Nothing reaches the socket until flush() or pump().
    void send_data(const std::string& bytes) { telnet_send(telnet_, bytes.data(), bytes.size()); }
    void notify(std::uint8_t state) { sub(rfc2217::notify_modemstate(state)); }
    void sub(const rfc2217::Payload& p) {
        telnet_subnegotiation(telnet_, rfc2217::COM_PORT_OPTION, reinterpret_cast<const char*>(p.data()), p.size());
    }
    // Bytes exactly as given, past the telnet layer.
    void send_raw(const std::string& bytes) { out_.append(bytes); }
    // True once the queue is empty, false when bytes remain because the socket takes no more or is
    // closed. A partial send drops just the sent prefix, so the next call resumes there.
    // MSG_NOSIGNAL keeps a vanished peer from killing the test process with SIGPIPE.
    bool flush() {
        while (fd_ >= 0 && !out_.empty()) {
            ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) return false;
            out_.erase(0, static_cast<std::size_t>(n));
        }
        return out_.empty();
    }
    std::size_t unsent() const { return out_.size(); }
    void close_connection() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // What the client told us.
    std::string data;    // decoded data bytes
    std::string raw_in;  // everything on the wire
    bool client_will_com_port = false;
    bool client_will_binary = false;
    bool client_do_binary = false;
    bool peer_closed = false;
    std::vector<std::uint8_t> controls;  // SET-CONTROL values in order
    std::vector<std::uint32_t> speeds;   // SET-BAUDRATE values in order
    // -1 means the client has not sent this setting; afterwards it holds the last value, 0 to 255.
    // The same goes for the three below.
    int modemstate_mask = -1;
    int datasize = -1, parity = -1, stopsize = -1;

private:
    static void hook(telnet_t*, telnet_event_t* ev, void* self) { static_cast<Rfc2217Server*>(self)->on(*ev); }
    void on(const telnet_event_t& ev) {
        switch (ev.type) {
        case TELNET_EV_DATA:
            data.append(ev.data.buffer, ev.data.size);
            break;
        case TELNET_EV_SEND:
            out_.append(ev.data.buffer, ev.data.size);
            break;
        case TELNET_EV_WILL:
            // The negotiation flags are only ever set: a later WONT or DONT does not clear them.
            if (ev.neg.telopt == rfc2217::COM_PORT_OPTION) client_will_com_port = true;
            if (ev.neg.telopt == TELNET_TELOPT_BINARY) client_will_binary = true;
            break;
        case TELNET_EV_DO:
            if (ev.neg.telopt == TELNET_TELOPT_BINARY) client_do_binary = true;
            break;
        case TELNET_EV_SUBNEGOTIATION: {
            if (ev.sub.telopt != rfc2217::COM_PORT_OPTION) break;
            auto cmd = rfc2217::parse({reinterpret_cast<const std::uint8_t*>(ev.sub.buffer), ev.sub.size});
            // A command that does not parse or carries no value leaves the records untouched,
            // which also makes value[0] valid below.
            if (!cmd || cmd->value.empty()) break;
            std::uint8_t v = cmd->value[0];
            switch (cmd->code) {
            case rfc2217::SET_CONTROL: controls.push_back(v); break;
            case rfc2217::SET_BAUDRATE:
                if (auto bps = rfc2217::baudrate_of(cmd->value)) speeds.push_back(*bps);
                break;
            case rfc2217::SET_MODEMSTATE_MASK: modemstate_mask = v; break;
            case rfc2217::SET_DATASIZE: datasize = v; break;
            case rfc2217::SET_PARITY: parity = v; break;
            case rfc2217::SET_STOPSIZE: stopsize = v; break;
            default: break;
            }
            break;
        }
        default:
            break;
        }
    }

    int fd_;
    telnet_t* telnet_ = nullptr;
    std::string out_;
    bool reading_ = true;
};

// Runs both ends until `done` holds or `seconds` pass: the client is driven
// as the host's wait drives it (poll, on_readable, pump_output).
inline bool pump_until(platform::ComPort& client, Rfc2217Server* server, const std::function<bool()>& done,
                       double seconds = 5.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (server) server->pump();
        client.pump_output();
        // Tested before the deadline, so `done` is evaluated at least once even when `seconds` is
        // 0.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd fds[2];
        nfds_t n = 0;
        int cfd = client.wait_fd();
        // Index of the client's entry in fds, or -1 when it has no descriptor to wait on.
        int ci = -1;
        if (cfd >= 0) {
            ci = static_cast<int>(n);
            fds[n++] = pollfd{cfd, POLLIN, 0};
        }
        // Polled only to wake the loop; the reading happens in pump() on the next round.
        if (server && server->fd() >= 0) fds[n++] = pollfd{server->fd(), POLLIN, 0};
        // With client work pending the poll does not sleep. Otherwise 10 ms caps the sleep, so
        // `done` and the deadline are rechecked even when no descriptor stirs.
        if (client.pending()) {
            poll(fds, n, 0);
        } else {
            poll(fds, n, 10);
        }
        // Any event counts, since poll() reports hang-ups and errors unasked and the client has to
        // notice those too.
        if (ci >= 0 && fds[ci].revents != 0) client.on_readable();
    }
}

// Everything the client can read now.
inline std::string drain(platform::ComPort& client) {
    // Collects chunks of up to 4096 bytes until a read returns 0.
    std::string out;
    std::uint8_t buf[4096];
    while (std::size_t n = client.read(buf, sizeof buf)) out.append(reinterpret_cast<char*>(buf), n);
    return out;
}

}  // namespace cvn::test
