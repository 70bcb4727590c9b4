// A caller's own Zmodem program on a telnet call: what a terminal program
// with rz/sz does when the board starts a transfer.
#pragma once

#include <random>
#include <string>

#include "e2e_util.h"

namespace cvn::e2e {

inline constexpr unsigned char IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240, BINARY = 0;

// Runs a Zmodem program of the caller's side on the caller's connection:
// telnet escaping undone towards the program and done towards the board,
// until the program ends. Returns its exit code (-1 when it did not end).
inline int zmodem_on_call(Caller& caller, const std::string& in_dir, const std::string& command) {
    int sp[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp) != 0) return -1;
    Spawn s;
    s.argv = {"/bin/sh", "-c", "cd '" + in_dir + "' && exec " + command};
    s.stdin_fd = sp[1];
    s.stdout_fd = sp[1];
    const pid_t pid = spawn(s);
    ::close(sp[1]);
    enum { data, iac, option, sub, sub_iac } state = data;
    std::string to_program, to_board;
    int code = -1;
    const double until = wall_seconds() + 120;
    while (wall_seconds() < until) {
        const int done = reap(pid);
        if (done >= 0) {
            // What it wrote last (sz's closing "OO") still goes to the board.
            unsigned char rest[65536];
            ssize_t n;
            while ((n = ::recv(sp[0], rest, sizeof rest, MSG_DONTWAIT)) > 0)
                for (ssize_t i = 0; i < n; ++i) {
                    to_board.push_back(static_cast<char>(rest[i]));
                    if (rest[i] == IAC) to_board.push_back(static_cast<char>(IAC));
                }
            caller.send(to_board);
            code = done;
            break;
        }
        pollfd p[2] = {{caller.fd(), POLLIN, 0}, {sp[0], POLLIN, 0}};
        if (!to_board.empty()) p[0].events |= POLLOUT;
        if (!to_program.empty()) p[1].events |= POLLOUT;
        if (::poll(p, 2, 50) <= 0) continue;
        unsigned char buf[65536];
        if (p[0].revents & POLLIN) {
            const ssize_t n = ::recv(caller.fd(), buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                const unsigned char c = buf[i];
                switch (state) {
                case data:
                    if (c == IAC) state = iac;
                    else to_program.push_back(static_cast<char>(c));
                    break;
                case iac:
                    if (c == IAC) to_program.push_back(static_cast<char>(c)), state = data;
                    else if (c >= WILL && c <= DONT) state = option;
                    else if (c == SB) state = sub;
                    else state = data;
                    break;
                case option: state = data; break;
                case sub: if (c == IAC) state = sub_iac; break;
                case sub_iac: state = c == SE ? data : sub; break;
                }
            }
        }
        if (p[1].revents & POLLIN) {
            const ssize_t n = ::recv(sp[0], buf, sizeof buf, MSG_DONTWAIT);
            for (ssize_t i = 0; i < n; ++i) {
                to_board.push_back(static_cast<char>(buf[i]));
                if (buf[i] == IAC) to_board.push_back(static_cast<char>(IAC));
            }
        }
        if ((p[0].revents & POLLOUT) && !to_board.empty()) {
            const ssize_t n = ::send(caller.fd(), to_board.data(), to_board.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) to_board.erase(0, static_cast<std::size_t>(n));
        }
        if ((p[1].revents & POLLOUT) && !to_program.empty()) {
            const ssize_t n = ::send(sp[0], to_program.data(), to_program.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) to_program.erase(0, static_cast<std::size_t>(n));
        }
    }
    ::close(sp[0]);
    if (code < 0) {
        kill(pid, SIGKILL);
        finish(pid, 5);
    }
    return code;
}

// Every byte a link must not lose or change, among random ones.
inline std::string awkward_bytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    const unsigned char hard[] = {255, 13, 0, 0x18, 0x11, 0x13, 10, 0x91, 0x93, 255, 255, 13, 10};
    std::string s;
    for (std::size_t i = 0; i < size; ++i)
        s.push_back(static_cast<char>(i % 3 == 0 ? rng() & 0xFF : hard[rng() % sizeof hard]));
    return s;
}

}  // namespace cvn::e2e
