// Choosing and opening the COM port a host's CVNCOM<port> names.

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/comport.h"
#include "platform/descriptor.h"

namespace cvn::platform {

namespace {

// Builds the failure result: only the code and text are set, so port stays null, which is what
// open_com_port() tests after a TCP attempt.
ComOpen failed(int result, std::string why) {
    ComOpen r;
    r.result = result;
    r.error = std::move(why);
    return r;
}

// The counterpart of failed(): takes over the port and leaves result and error at their defaults.
ComOpen opened(std::unique_ptr<ComPort> port) {
    ComOpen r;
    r.port = std::move(port);
    return r;
}

std::string errno_text(int e) { return std::strerror(e); }

}  // namespace

std::optional<std::string> process_env(const std::string& name) {
    // The value is copied out because a later change to the environment may invalidate the pointer
    // getenv() gives.
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::string modem_socket_path(const std::string& work_dir, int node) {
    // An empty directory becomes "." first, since back() needs at least one character. "/srv/bbs"
    // and node 2 give "/srv/bbs/MODEM.2"; an empty directory gives "./MODEM.2".
    std::string path = work_dir.empty() ? std::string(".") : work_dir;
    if (path.back() != '/') path += '/';
    return path + "MODEM." + std::to_string(node);
}

ComOpen open_unix_com_port(const std::string& path) {
    Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return failed(com_result::no_hardware, path + ": " + errno_text(errno));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string target = path;
    Descriptor dir_fd;
    if (target.size() >= sizeof addr.sun_path) {
        // Too long for a socket address: go through the directory's
        // descriptor, which gives a short name for the same place.
        auto slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        dir_fd.reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dir_fd) return failed(com_result::no_hardware, path + ": " + errno_text(errno));
        target = "/proc/self/fd/" + std::to_string(dir_fd.get()) + "/" + base;
        if (target.size() >= sizeof addr.sun_path) {
            return failed(com_result::no_hardware, path + ": name too long for a socket");
        }
    }
    std::memcpy(addr.sun_path, target.c_str(), target.size() + 1);
    // Non-blocking: a modem bank that has stopped accepting (its backlog
    // full) must not hang the host's start-up; that is EAGAIN at once.
    int rc = connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int e = errno;
    dir_fd.reset();
    if (rc < 0) {
        ComOpen r = failed(com_result::no_hardware, path + ": " + errno_text(e));
        r.refused = e == ECONNREFUSED;
        return r;
    }
    return opened(make_rfc2217_client(fd.release()));
}

ComOpen open_tcp_com_port(const std::string& host, const std::string& service, double timeout_seconds) {
    const std::string name = host + ":" + service;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int gai = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (gai != 0) return failed(com_result::no_hardware, name + ": " + gai_strerror(gai));

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration<double>(timeout_seconds);
    std::string why = "no address";
    Descriptor fd;
    for (addrinfo* a = list; a != nullptr && !fd; a = a->ai_next) {
        Descriptor sock(socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        const int s = sock.get();
        if (!sock) {
            why = errno_text(errno);
            continue;
        }
        int rc = connect(s, a->ai_addr, a->ai_addrlen);
        if (rc < 0 && errno == EINPROGRESS) {
            // Wait for the handshake, but not for ever: a host that does not
            // answer must not hang the start-up.
            for (;;) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
                if (left <= 0) {
                    errno = ETIMEDOUT;
                    rc = -1;
                    break;
                }
                pollfd p{s, POLLOUT, 0};
                int pr = poll(&p, 1, static_cast<int>(left));
                if (pr < 0 && errno == EINTR) continue;
                if (pr <= 0) {
                    errno = pr == 0 ? ETIMEDOUT : errno;
                    rc = -1;
                    break;
                }
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
                errno = err;
                rc = err == 0 ? 0 : -1;
                break;
            }
        }
        if (rc == 0) {
            fd = std::move(sock);
        } else {
            why = errno_text(errno);
        }
    }
    freeaddrinfo(list);
    if (!fd) return failed(com_result::no_hardware, name + ": " + why);
    // Keystrokes and echoes are single bytes; they must not wait for more.
    int one = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return opened(make_rfc2217_client(fd.release()));
}

ComOpen open_com_port(int port, int node, const std::string& work_dir, const EnvLookup& env) {
    if (port == 0) return {};
    if (port < 0 || port > 4) return failed(com_result::invalid_port, "COM" + std::to_string(port) + ": no such port");

    const std::string var = "CVNCOM" + std::to_string(port);
    std::optional<std::string> value = env ? env(var) : std::nullopt;
    // An empty value names nothing; it is taken as unset.
    std::string target = value && !value->empty() ? *value : modem_socket_path(work_dir, node);

    if (target == "stdio") {
        ComOpen r = open_stdio_com_port(0, 1);
        r.lasting = false;
        return r;
    }

    static constexpr std::string_view kTcp = "rfc2217:";
    if (target.compare(0, kTcp.size(), kTcp) == 0) {
        std::string rest = target.substr(kTcp.size());
        std::string host, service;
        if (!rest.empty() && rest.front() == '[') {
            auto close_br = rest.find(']');
            if (close_br != std::string::npos && close_br + 1 < rest.size() && rest[close_br + 1] == ':') {
                host = rest.substr(1, close_br - 1);
                service = rest.substr(close_br + 2);
            }
        } else {
            auto colon = rest.rfind(':');
            if (colon != std::string::npos) {
                host = rest.substr(0, colon);
                service = rest.substr(colon + 1);
            }
        }
        if (host.empty() || service.empty())
            return failed(com_result::no_hardware, var + "=" + target + ": expected rfc2217:HOST:PORT");
        ComOpen r = open_tcp_com_port(host, service);
        if (!r.port) r.error = var + "=" + r.error;
        return r;
    }

    ComOpen r;
    struct stat st{};
    if (stat(target.c_str(), &st) != 0)
        r = failed(com_result::no_hardware, target + ": " + errno_text(errno));
    else if (S_ISSOCK(st.st_mode))
        r = open_unix_com_port(target);
    else if (S_ISCHR(st.st_mode))
        r = open_serial_com_port(target);
    else
        r = failed(com_result::no_hardware, target + ": not a socket or serial device");
    r.path = target;
    return r;
}

}  // namespace cvn::platform
