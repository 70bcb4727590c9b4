// Test ends of the modem bank: a telnet caller on a raw socket (libtelnet
// for the protocol, with the option answers a test chooses) and a host on a
// COM-port socket, plus a pump that waits in real time for a condition with a
// bound (for a bank running as its own process). Each end is also a Waitable,
// so an in-process bank on the fake clock can wait on it with its own
// descriptors.
#pragma once

#include <libtelnet.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "modem/sockets.h"
#include "platform/clock.h"
#include "platform/comport.h"
#include "tests/support/wait.h"

namespace cvn::modem::test {

using cvn::test::wall_seconds;

// Something the pump reads from whenever it is readable.
class Pumped : public platform::Waitable {
public:
    virtual int fd() const = 0;
    virtual void pump() = 0;
    int wait_fd() const override { return fd(); }
    void on_readable() override { pump(); }

    // What a write that finds the socket full does instead of waiting for
    // room in real time: one pass of an in-process bank, which takes bytes.
    std::function<void()> step;
};

// Reads every endpoint until `cond` holds or `seconds` of real time have
// passed: for a bank running as its own process.
inline bool wait_for(const std::function<bool()>& cond, const std::vector<Pumped*>& ends,
                     double seconds = 5.0) {
    const double until = wall_seconds() + seconds;
    while (true) {
        for (auto* e : ends) e->pump();
        if (cond()) return true;
        if (wall_seconds() > until) return false;
        std::vector<pollfd> fds;
        for (auto* e : ends)
            if (e->fd() >= 0) fds.push_back({e->fd(), POLLIN, 0});
        poll(fds.data(), fds.size(), 20);
    }
}

// What a caller's telnet client tells of its terminal when asked (TTYPE,
// NEW-ENVIRON); an empty type refuses both options.
struct TerminalAnswers {
    std::string ttype;
    std::vector<std::pair<std::string, std::string>> env;  // sent as USERVARs
};

// A telnet caller. `binary` chooses whether it accepts binary mode both ways.
class TelnetCaller : public Pumped {
public:
    TelnetCaller(const std::string& addr_port, TerminalAnswers answers)
        : TelnetCaller(addr_port, true, "", std::move(answers)) {}
    // `source`: the local IPv4 address to call from (any of 127.0.0.0/8
    // reaches a loopback listener), or empty for the system's choice.
    // "[ADDR]:PORT" calls over IPv6.
    TelnetCaller(const std::string& addr_port, bool binary, const std::string& source = "",
                 TerminalAnswers answers = {})
        : answers_(std::move(answers)) {
        static const telnet_telopt_t normal[] = {
            {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
            {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
            {-1, 0, 0}};
        static const telnet_telopt_t bin[] = {
            {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
            {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
            {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
            {-1, 0, 0}};
        static const telnet_telopt_t terminal[] = {
            {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
            {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
            {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
            {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
            {TELNET_TELOPT_NEW_ENVIRON, TELNET_WILL, TELNET_DONT},
            {-1, 0, 0}};
        auto colon = addr_port.rfind(':');
        const auto port = htons(static_cast<uint16_t>(std::stoi(addr_port.substr(colon + 1))));
        sockaddr_storage ss{};
        socklen_t len;
        if (addr_port[0] == '[') {
            auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
            sa->sin6_family = AF_INET6;
            sa->sin6_port = port;
            inet_pton(AF_INET6, addr_port.substr(1, colon - 2).c_str(), &sa->sin6_addr);
            len = sizeof *sa;
        } else {
            auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
            sa->sin_family = AF_INET;
            sa->sin_port = port;
            inet_pton(AF_INET, addr_port.substr(0, colon).c_str(), &sa->sin_addr);
            len = sizeof *sa;
        }
        fd_ = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool bound = true;
        if (!source.empty()) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, source.c_str(), &from.sin_addr);
            bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
        }
        if (!bound || ::connect(fd_, reinterpret_cast<sockaddr*>(&ss), len) < 0) {
            ::close(fd_);
            fd_ = -1;
        } else {
            set_nonblocking(fd_);
        }
        tn_ = telnet_init(!answers_.ttype.empty() ? terminal : binary ? bin : normal, &TelnetCaller::event, 0,
                          this);
    }
    ~TelnetCaller() override {
        close();
        telnet_free(tn_);
    }
    int fd() const override { return fd_; }
    int wait_fd() const override { return eof_ ? -1 : fd_; }
    bool connected() const { return fd_ >= 0 && !eof_; }
    bool eof() const { return eof_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Hangs up with a reset instead of an orderly close.
    void reset() {
        if (fd_ < 0) return;
        const linger hard{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close();
    }
    void pump() override {
        while (fd_ >= 0 && !eof_) {
            char buf[16384];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                raw_.append(buf, static_cast<std::size_t>(n));
                telnet_recv(tn_, buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                eof_ = true;
            } else {
                break;
            }
        }
    }
    // Data bytes, escaped (255 as IAC IAC).
    void send(const std::string& data) { telnet_send(tn_, data.data(), data.size()); }
    // Bytes exactly as given, protocol and all.
    void send_raw(const std::string& bytes) { write_all(bytes.data(), bytes.size()); }
    // From now on the client never answers a negotiation (only send_raw
    // still writes).
    void go_mute() { mute_ = true; }
    std::string& data() { return data_; }
    const std::string& raw() const { return raw_; }
    bool server_will_binary() const { return server_binary_; }

private:
    void write_all(const char* p, std::size_t n) {
        while (n > 0 && fd_ >= 0) {
            ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
            if (w > 0) {
                p += w;
                n -= static_cast<std::size_t>(w);
            } else if (w < 0 && errno == EAGAIN) {
                if (step) {
                    step();
                } else {
                    pollfd pf{fd_, POLLOUT, 0};
                    poll(&pf, 1, 100);
                }
                pump();
            } else {
                return;
            }
        }
    }
    static void event(telnet_t*, telnet_event_t* ev, void* self_ptr) {
        auto* self = static_cast<TelnetCaller*>(self_ptr);
        if (ev->type == TELNET_EV_DATA) self->data_.append(ev->data.buffer, ev->data.size);
        else if (ev->type == TELNET_EV_SEND && !self->mute_)
            self->write_all(ev->data.buffer, ev->data.size);
        else if (ev->type == TELNET_EV_WILL && ev->neg.telopt == TELNET_TELOPT_BINARY)
            self->server_binary_ = true;
        else if (ev->type == TELNET_EV_TTYPE && ev->ttype.cmd == TELNET_TTYPE_SEND)
            telnet_ttype_is(self->tn_, self->answers_.ttype.c_str());
        else if (ev->type == TELNET_EV_ENVIRON && ev->environ.cmd == TELNET_ENVIRON_SEND) {
            telnet_begin_newenviron(self->tn_, TELNET_ENVIRON_IS);
            for (const auto& [name, value] : self->answers_.env) {
                telnet_newenviron_value(self->tn_, TELNET_ENVIRON_USERVAR, name.c_str());
                telnet_newenviron_value(self->tn_, TELNET_ENVIRON_VALUE, value.c_str());
            }
            telnet_finish_newenviron(self->tn_);
        }
    }
    TerminalAnswers answers_;
    int fd_ = -1;
    bool eof_ = false;
    bool server_binary_ = false;
    bool mute_ = false;
    telnet_t* tn_ = nullptr;
    std::string data_, raw_;
};

// A host on a COM-port socket, through the platform's RFC 2217 client.
class TestHost : public Pumped {
public:
    explicit TestHost(const std::string& path) {
        platform::ComOpen co = platform::open_unix_com_port(path);
        port_ = std::move(co.port);
    }
    bool ok() const { return port_ && port_->open(); }
    int fd() const override { return port_ ? port_->wait_fd() : -1; }
    void pump() override {
        if (!port_) return;
        port_->pump_output();
        if (port_->open()) port_->on_readable();
        std::uint8_t buf[16384];
        std::size_t n;
        while ((n = port_->read(buf, sizeof buf)) > 0)
            data_.append(reinterpret_cast<char*>(buf), n);
    }
    void send(const std::string& s) {
        std::size_t off = 0;
        const double until = wall_seconds() + 10;
        int stalled = 0;  // passes of an in-process bank that took nothing
        while (off < s.size() && port_->open() && wall_seconds() < until && stalled < 10000) {
            std::size_t n = port_->write(reinterpret_cast<const std::uint8_t*>(s.data()) + off,
                                         s.size() - off);
            off += n;
            port_->pump_output();
            if (off < s.size()) {
                if (step) {
                    stalled = n > 0 ? 0 : stalled + 1;
                    step();
                } else {
                    pollfd pf{port_->wait_fd(), POLLOUT, 0};
                    poll(&pf, 1, 20);
                }
            }
        }
        port_->pump_output();
    }
    platform::ComPort& port() { return *port_; }
    std::string& data() { return data_; }
    bool carrier() const { return port_ && port_->carrier(); }
    bool ring() const { return port_ && port_->ring(); }
    // Goes away as a host that ends for an external program: no DTR drop.
    void close() { port_.reset(); }

private:
    std::unique_ptr<platform::ComPort> port_;
    std::string data_;
};

inline bool contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

}  // namespace cvn::modem::test
