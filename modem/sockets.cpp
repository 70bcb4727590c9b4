#include "modem/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace cvn::modem {

namespace {

// The path must leave room for its terminating NUL, so a length equal to sizeof sun_path is
// already too long. The copy takes size() + 1 bytes to include that NUL.
bool fill_unix_address(const std::string& path, sockaddr_un& sa, std::string& error) {
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof sa.sun_path) {
        error = "socket path too long or empty: " + path;
        return false;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Handles IPv4 and IPv6, with brackets around the latter so that its colons cannot be mistaken for
// the one before the port. Other families, such as a Unix-domain peer, give "?".
std::string format_address(const sockaddr* sa) {
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    if (sa->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    if (sa->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    return "?";
}

}  // namespace

void set_nonblocking(int fd) {
    int fl = fcntl(fd, F_GETFL);
    // Adds to the flags just read, so the others survive; if they could not be read, nothing is
    // changed.
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

bool peer_has_closed(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    int n;
    do n = poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int listen_unix(const std::string& path, std::string& error, dev_t* dev, ino_t* ino) {
    sockaddr_un sa;
    if (!fill_unix_address(path, sa, error)) return -1;
    struct stat st;
    // lstat() looks at the path itself, so a symbolic link is refused as a non-socket even when it
    // points to a socket.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path + " exists and is not a socket";
            return -1;
        }
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0) {
            error = std::string("socket: ") + std::strerror(errno);
            return -1;
        }
        int rc = connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        // Saved at once because close() may overwrite errno. The value means something only when
        // rc is not 0.
        int err = errno;
        close(probe);
        if (rc == 0) {
            error = path + " is in use by a running process";
            return -1;
        }
        // ENOENT means the file vanished after the lstat(), which leaves the path free for bind().
        // Other errors do not prove that the owner is gone, so the file stays.
        if (err != ECONNREFUSED && err != ENOENT) {
            error = path + ": " + std::strerror(err);
            return -1;
        }
        // Nobody listens: left behind by a bank that did not end cleanly.
        if (err == ECONNREFUSED) unlink(path.c_str());
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || listen(fd, 8) < 0) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    // Device and inode identify the socket file just created, so it can be told from a later file
    // at the same path. If lstat() fails, the outputs keep their old values.
    if (lstat(path.c_str(), &st) == 0) {
        if (dev) *dev = st.st_dev;
        if (ino) *ino = st.st_ino;
    }
    return fd;
}

int listen_tcp(const std::string& addr_port, std::string& bound, std::string& error) {
    auto colon = addr_port.rfind(':');
    if (colon == std::string::npos || colon + 1 >= addr_port.size()) {
        error = "listen address must be ADDR:PORT: " + addr_port;
        return -1;
    }
    std::string host = addr_port.substr(0, colon);
    std::string port = addr_port.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0) {
        error = "cannot resolve " + addr_port + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    std::string last = "no address";
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, listen_backlog()) == 0) break;
        last = std::strerror(errno);
        close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd < 0) {
        error = "cannot listen on " + addr_port + ": " + last;
        return -1;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    bound = format_address(reinterpret_cast<sockaddr*>(&ss));
    return fd;
}

int connect_unix(const std::string& path, std::string& error) {
    sockaddr_un sa;
    if (!fill_unix_address(path, sa, error)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    // Done only after connect(), which therefore blocks until it has a definite result rather than
    // returning with the connection still in progress.
    set_nonblocking(fd);
    return fd;
}

int accept_peer(int listen_fd, std::string& peer) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    const int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) peer = format_address(reinterpret_cast<sockaddr*>(&ss));
    return fd;
}

int listen_backlog() {
    int value = 0;
    if (FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "r")) {
        if (std::fscanf(f, "%d", &value) != 1) value = 0;
        std::fclose(f);
    }
    return value > 0 ? value : SOMAXCONN;
}

std::size_t max_callers(std::size_t modems) { return modems + 512; }

std::size_t descriptors_needed(std::size_t modems, std::size_t callers) { return 2 * modems + callers + 64; }

bool raise_descriptor_limit(std::size_t needed, std::string& error) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        error = std::string("cannot read the descriptor limit: ") + std::strerror(errno);
        return false;
    }
    const rlim_t want = static_cast<rlim_t>(needed);
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= want) return true;
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < want) {
        error = "these modems need up to " + std::to_string(needed) +
                " open descriptors, but the hard limit is " + std::to_string(lim.rlim_max) +
                " (raise it with ulimit -Hn, LimitNOFILE= or limits.conf, or run fewer modems)";
        return false;
    }
    lim.rlim_cur = want;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
        error = std::string("cannot raise the descriptor limit: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace cvn::modem
