#include "modem/attach.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "modem/byte_queue.h"
#include "modem/com_client.h"
#include "modem/sockets.h"

namespace cvn::modem {

namespace {

constexpr std::size_t LIMIT = 64 * 1024;

int status_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

int run_attached(const std::string& socket_path, const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "cvmodem: --attach needs a program to run\n");
        return 1;
    }
    std::string error;
    auto port = SocketComPort::connect(socket_path, error);
    if (!port) {
        std::fprintf(stderr, "cvmodem: cannot attach to %s: %s\n", socket_path.c_str(),
                     error.c_str());
        return 1;
    }
    port->set_dtr(true);

    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGCHLD);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGHUP);
    sigset_t old;
    sigprocmask(SIG_BLOCK, &mask, &old);
    int sfd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);

    // A raw line: the program gets the caller's bytes as they are and its
    // output is not rewritten, so transfers stay 8-bit clean.
    termios tio{};
    cfmakeraw(&tio);
    cfsetispeed(&tio, B19200);
    cfsetospeed(&tio, B19200);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, &tio, nullptr);
    if (pid < 0) {
        std::fprintf(stderr, "cvmodem: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        std::vector<char*> av;
        for (const auto& a : args) av.push_back(const_cast<char*>(a.c_str()));
        av.push_back(nullptr);
        execvp(av[0], av.data());
        std::fprintf(stderr, "cvmodem: cannot run %s: %s\n", av[0], std::strerror(errno));
        _exit(127);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    set_nonblocking(master);

    ByteQueue to_pty(LIMIT);
    bool master_open = true;
    bool exited = false;
    bool hung_up = false;
    int status = 0;
    auto hangup_child = [&]() {
        if (hung_up) return;
        hung_up = true;
        kill(-pid, SIGHUP);
        kill(pid, SIGHUP);
    };

    while (!exited || (master_open && port->open())) {
        // After the program ends, what it wrote is still delivered.
        std::uint8_t buf[16384];
        if (port->open() && port->state_known() && !port->carrier() && !exited) hangup_child();
        if (!port->open() && !exited) hangup_child();

        pollfd fds[3];
        nfds_t n = 0;
        fds[n++] = {sfd, POLLIN, 0};
        int port_i = -1, master_i = -1;
        if (port->open()) {
            short ev = 0;
            if (to_pty.size() < LIMIT) ev |= POLLIN;
            if (port->output_pending()) ev |= POLLOUT;
            port_i = static_cast<int>(n);
            fds[n++] = {port->wait_fd(), ev, 0};
        }
        if (master_open) {
            short ev = 0;
            if (!port->output_pending() || !port->open()) ev |= POLLIN;
            if (!to_pty.empty()) ev |= POLLOUT;
            master_i = static_cast<int>(n);
            fds[n++] = {master, ev, 0};
        }
        // Once the program is gone, only a bounded drain remains.
        int timeout = exited ? 100 : -1;
        int rc = poll(fds, n, timeout);
        if (rc < 0 && errno != EINTR) break;
        if (rc == 0 && exited) break;

        if (fds[0].revents & POLLIN) {
            signalfd_siginfo si;
            while (::read(sfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
                if (si.ssi_signo == SIGCHLD) continue;
                // Asked to stop: the program goes first, the call stays.
                kill(pid, static_cast<int>(si.ssi_signo));
            }
            if (!exited) {
                pid_t w = waitpid(pid, &status, WNOHANG);
                if (w == pid) exited = true;
            }
        }
        if (port_i >= 0) {
            short re = fds[port_i].revents;
            if (re & POLLOUT) port->pump_output();
            if (re & (POLLIN | POLLHUP | POLLERR)) {
                port->on_readable();
                std::size_t got;
                while (to_pty.size() < LIMIT && (got = port->read(buf, sizeof buf)) > 0)
                    to_pty.append(buf, got);
            }
        }
        if (master_i >= 0) {
            short re = fds[master_i].revents;
            if ((re & POLLOUT) && !to_pty.empty()) {
                ssize_t w = ::write(master, to_pty.data(), to_pty.size());
                if (w > 0) to_pty.consume(static_cast<std::size_t>(w));
            }
            if (re & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t r = ::read(master, buf, sizeof buf);
                if (r > 0) {
                    port->write(buf, static_cast<std::size_t>(r));
                } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // EIO: every holder of the terminal's other side is gone.
                    master_open = false;
                }
            }
        }
        if (exited && !master_open) {
            // Nothing more to relay; push out what is queued, bounded.
            for (int i = 0; i < 50 && port->open() && port->output_pending(); ++i) {
                pollfd p{port->wait_fd(), POLLOUT, 0};
                poll(&p, 1, 100);
                port->pump_output();
            }
            break;
        }
    }
    if (!exited) {
        waitpid(pid, &status, 0);
    }
    if (master >= 0) close(master);
    port->close_keep_call();
    if (sfd >= 0) close(sfd);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return status_code(status);
}

}  // namespace cvn::modem
