#include "platform/pipe_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/descriptor.h"

extern char** environ;

namespace cvn::platform {

namespace {

bool nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Writes what it can of `pending` without waiting; false when the far end
// has gone.
bool push(int fd, std::string& pending) {
    while (!pending.empty()) {
        const ssize_t n = write(fd, pending.data(), pending.size());
        if (n > 0) {
            pending.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

}  // namespace

RunResult run_through_pipes(const std::vector<std::string>& argv) {
    RunResult r;
    if (argv.empty()) {
        r.error = 2;
        return r;
    }
    const auto program = find_program(argv[0]);
    if (!program) {
        r.error = 2;
        return r;
    }
    int in_fds[2], out_fds[2];
    if (pipe2(in_fds, O_CLOEXEC) != 0) {
        r.error = 8;
        return r;
    }
    Descriptor child_in(in_fds[0]), to_child(in_fds[1]);
    if (pipe2(out_fds, O_CLOEXEC) != 0) {
        r.error = 8;
        return r;
    }
    Descriptor from_child(out_fds[0]), child_out(out_fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_in.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, child_out.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program->c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    child_in.reset();
    child_out.reset();
    if (rc != 0) {
        r.error = rc == ENOENT ? 2 : rc == EACCES ? 5 : 8;
        return r;
    }
    r.started = true;
    nonblocking(to_child.get());
    nonblocking(from_child.get());

    std::string to_program, to_line;
    bool out_open = true, line_open = true, exited = false;
    int status = 0;
    char buf[65536];
    while (out_open || !to_line.empty()) {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        if (exited && !out_open) break;
        pollfd p[4];
        int n = 0;
        int at_out = -1, at_in = -1, at_child = -1, at_line = -1;
        if (out_open) at_out = n, p[n++] = {from_child.get(), POLLIN, 0};
        if (line_open && !exited && to_program.size() < sizeof buf) at_in = n, p[n++] = {0, POLLIN, 0};
        if (!to_program.empty() && to_child) at_child = n, p[n++] = {to_child.get(), POLLOUT, 0};
        if (!to_line.empty()) at_line = n, p[n++] = {1, POLLOUT, 0};
        if (poll(p, static_cast<nfds_t>(n), exited ? 50 : 200) < 0 && errno != EINTR) break;
        if (at_out >= 0 && (p[at_out].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t got = read(from_child.get(), buf, sizeof buf);
            if (got > 0) to_line.append(buf, static_cast<std::size_t>(got));
            else if (got == 0 || (errno != EAGAIN && errno != EINTR)) out_open = false;
        }
        if (at_in >= 0 && (p[at_in].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t got = read(0, buf, sizeof buf);
            if (got > 0) to_program.append(buf, static_cast<std::size_t>(got));
            else if (got == 0 || (errno != EAGAIN && errno != EINTR)) line_open = false;
        }
        if (at_child >= 0 && !push(to_child.get(), to_program)) {
            to_child.reset();
            to_program.clear();
        }
        if (at_line >= 0 && (p[at_line].revents & POLLOUT) && !push(1, to_line)) break;
        if (!line_open && to_program.empty() && to_child) to_child.reset();  // end of input
    }
    if (!exited) {
        if (waitpid(pid, &status, WNOHANG) != pid) {
            kill(pid, SIGHUP);
            waitpid(pid, &status, 0);
        }
    }
    r.exit_code = exit_code_from_status(status);
    return r;
}

}  // namespace cvn::platform
