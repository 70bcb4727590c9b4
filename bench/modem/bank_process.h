// A cvmodem started by a benchmark: N modem sockets in a scratch directory,
// listening on a free loopback port; ended and cleaned up on destruction.
#pragma once

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "e2e/e2e_util.h"
#include "modem/modem_test_util.h"

extern char** environ;

namespace cvn::modem::test {

// `n` bytes of every value, the same for a given seed.
inline std::string payload(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

// What a host sends for `data`: 255 doubled, as RFC 2217 asks.
inline std::string escaped(const std::string& data) {
    std::string e;
    e.reserve(data.size() + data.size() / 128);
    for (char ch : data) {
        e.push_back(ch);
        if (static_cast<unsigned char>(ch) == 255) e.push_back(ch);
    }
    return e;
}

struct BankProcess {
    pid_t pid = -1;
    std::string dir, addr;
    std::vector<std::string> sockets;
    std::string ssh_addr, host_key;  // with SSH: its address and the key it printed

    BankProcess() = default;
    BankProcess(const BankProcess&) = delete;
    BankProcess& operator=(const BankProcess&) = delete;

    // False (with cvmodem's own words printed) when it does not come up
    // within the given seconds.
    // With `ssh`, SSH callers come in on a port of their own too.
    bool start(int modems, double seconds = 20, bool ssh = false) {
        namespace fs = std::filesystem;
        using cvn::e2e::slurp;
        char tmpl[] = "/tmp/cvmodem-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        std::string exe = fs::read_symlink("/proc/self/exe").parent_path() / "cvmodem";
        std::vector<std::string> argv = {exe, "--listen", "127.0.0.1:0"};
        if (ssh) argv.insert(argv.end(), {"--ssh", "127.0.0.1:0", "--host-key", dir + "/SSH_HOST.KEY"});
        for (int i = 1; i <= modems; ++i) {
            sockets.push_back(dir + "/MODEM." + std::to_string(i));
            argv.push_back(sockets.back());
        }
        std::string log = dir + "/cvmodem.log";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> av;
        for (auto& a : argv) av.push_back(a.data());
        av.push_back(nullptr);
        const int rc = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return false;
        const std::string ready = ssh ? "listening on ssh " : "listening on ";
        if (!wait_for([&] { return slurp(log).find(ready) != std::string::npos; }, {}, seconds)) {
            std::printf("cvmodem said: %s\n", slurp(log).c_str());
            return false;
        }
        std::string l = slurp(log);
        auto p = l.find("listening on ") + 13;
        addr = l.substr(p, l.find(' ', p) - p);
        auto after = [&](const std::string& marker) {
            auto q = l.find(marker);
            if (q == std::string::npos) return std::string();
            q += marker.size();
            return l.substr(q, l.find('\n', q) - q);
        };
        if (ssh) {
            ssh_addr = after("listening on ssh ");
            host_key = after(dir + "/SSH_HOST.KEY: ");
        }
        return true;
    }
    ~BankProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

}  // namespace cvn::modem::test
