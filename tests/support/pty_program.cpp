#include "tests/support/pty_program.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "tests/support/wait.h"

namespace cvn::test {

PtyProgram::PtyProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    std::vector<std::string> args = argv, envs = env;
    pid_ = ::forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
        for (auto& e : envs) ::putenv(e.data());
        std::vector<char*> a;
        for (auto& s : args) a.push_back(s.data());
        a.push_back(nullptr);
        ::execvp(a[0], a.data());
        ::_exit(127);
    }
    if (pid_ > 0) reader_ = std::thread([this] { pump(); });
}

PtyProgram::~PtyProgram() {
    kill_all();
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
}

void PtyProgram::type(const std::string& s) {
    if (fd_ >= 0) [[maybe_unused]] auto n = ::write(fd_, s.data(), s.size());
}

std::string PtyProgram::got() {
    std::lock_guard<std::mutex> l(m_);
    return got_;
}

bool PtyProgram::wait_for(const std::string& text, double seconds) {
    return eventually([&] { return got().find(text) != std::string::npos; }, seconds);
}

const TerminalModel& PtyProgram::screen() {
    const std::string g = got();
    screen_.feed(std::string_view(g).substr(fed_));
    fed_ = g.size();
    return screen_;
}

bool PtyProgram::screen_shows(const std::string& text, double seconds) {
    return eventually([&] { return screen().shows(text); }, seconds);
}

int PtyProgram::exit_code(double seconds) {
    eventually(
        [&] {
            if (code_ < 0) {
                int st = 0;
                if (::waitpid(pid_, &st, WNOHANG) == pid_) code_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            return code_ >= 0;
        },
        seconds);
    if (code_ >= 0) eventually([&] { return drained_.load(); }, 10);
    return code_;
}

void PtyProgram::kill_all() {
    if (pid_ <= 0 || done_) return;
    ::kill(-pid_, SIGKILL);
    if (code_ < 0) ::waitpid(pid_, nullptr, 0);
    code_ = code_ < 0 ? 0 : code_;
    done_ = true;
}

void PtyProgram::pump() {
    char buf[4096];
    while (!done_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {  // EIO once every holder of the terminal is gone
            drained_ = true;
            break;
        }
        std::lock_guard<std::mutex> l(m_);
        got_.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace cvn::test
