// A private tmux server holding one pane: a real terminal for the programs
// with a local screen (the host's console, the editors), driven by the keys
// a terminal sends and read back as the sysop sees it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace cvn::e2e {

// A private tmux server holding one 80 x 25 pane.
class Pane {
public:
    explicit Pane(const std::string& tag = "console")
        : socket_("cvn-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(next_serial())) {}
    ~Pane() { tmux({"kill-server"}); }
    static bool available() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

    bool start(const std::string& command, int columns = 80, int rows = 25) {
        return tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), "-s", "node",
                     command}) == 0;
    }
    // Keys by tmux's names ("F3", "PgDn", "Up", "Enter") or literal text
    // (with literal set).
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args = {"send-keys", "-t", "node"};
        args.insert(args.end(), names.begin(), names.end());
        tmux(args);
    }
    void type(const std::string& text) { tmux({"send-keys", "-t", "node", "-l", text}); }
    // True while the pane's program is running.
    bool alive() const { return tmux({"has-session", "-t", "node"}) == 0; }
    // Bytes exactly as a terminal would send them.
    void send_bytes(const std::string& bytes) {
        std::vector<std::string> args = {"send-keys", "-t", "node", "-H"};
        char hex[3];
        for (unsigned char c : bytes) {
            std::snprintf(hex, sizeof hex, "%02x", c);
            args.emplace_back(hex);
        }
        tmux(args);
    }
    // The screen as the sysop sees it, one string per row.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        FILE* p = ::popen(("tmux -L " + socket_ + " capture-pane -p -t node 2>/dev/null").c_str(), "r");
        if (p == nullptr) return out;
        std::string all;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
        ::pclose(p);
        for (std::size_t b = 0, e; b < all.size(); b = e + 1) {
            e = all.find('\n', b);
            if (e == std::string::npos) e = all.size();
            out.push_back(all.substr(b, e - b));
        }
        return out;
    }
    std::string text() const {
        std::string s;
        for (const auto& r : rows()) s += r + "\n";
        return s;
    }
    std::string row(std::size_t n) const {
        const auto r = rows();
        return n >= 1 && n <= r.size() ? r[n - 1] : std::string();
    }

private:
    // Each pane has a server of its own: a server being killed for the
    // pane before must not take the next one with it.
    static int next_serial() {
        static int serial = 0;
        return ++serial;
    }
    int tmux(const std::vector<std::string>& args) const {
        std::string cmd = "tmux -L " + socket_ + " -f /dev/null";
        for (const auto& a : args) cmd += " '" + a + "'";
        cmd += " > /dev/null 2>&1";
        return std::system(cmd.c_str());
    }
    std::string socket_;
};

}  // namespace cvn::e2e
