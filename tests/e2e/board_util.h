// A board made by cvninit in a scratch directory, its modem bank, and what
// its files hold afterwards (users, activity log).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "global/log.h"
#include "global/user.h"

namespace cvn::e2e {

class InitBoard {
public:
    explicit InitBoard(int nodes = 1) {
        char tmpl[] = "/tmp/cvn-board-XXXXXX";
        root = ::mkdtemp(tmpl);
        work = root + "/WORK";
        Spawn s;
        s.argv = {bin("cvninit"), root, std::to_string(nodes)};
        s.out_file = root + ".init";
        init_code = finish(spawn(s), 30);
    }
    ~InitBoard() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        std::filesystem::remove(root + ".init", ec);
    }
    std::string init_output() const { return slurp(root + ".init"); }
    std::string path(const std::string& name) const { return work + "/" + name; }

    std::vector<USERRECORD> users() const {
        std::vector<USERRECORD> out;
        std::vector<std::uint8_t> b;
        if (platform::read_file_bytes(path("USERFILE.CVN"), b) != 0) return out;
        for (std::size_t at = 0; at + USERRECORD::SIZE <= b.size(); at += USERRECORD::SIZE) {
            USERRECORD u;
            u.decode(std::span<const std::uint8_t>(b).subspan(at, USERRECORD::SIZE));
            out.push_back(u);
        }
        return out;
    }
    std::size_t user_file_size() const {
        const auto n = platform::file_size(path("USERFILE.CVN"));
        return n < 0 ? 0 : static_cast<std::size_t>(n);
    }
    std::string log_text() const { return log_text_of(work); }
    static void print_log(const std::string& work) { std::fprintf(stderr, "log:\n%s\n", log_text_of(work).c_str()); }
    static std::string log_text_of(const std::string& work) {
        std::string s;
        std::vector<std::uint8_t> b;
        if (platform::read_file_bytes(work + "/LOGFILE.CVN", b) != 0) return s;
        for (std::size_t i = 1; (i + 1) * LOGLINE::SIZE <= b.size(); ++i)
            s += LOGLINE::from_bytes(std::span<const std::uint8_t>(b).subspan(i * LOGLINE::SIZE, LOGLINE::SIZE)).LINE +
                 "\n";
        return s;
    }
    int logged(const std::string& text) const {
        int n = 0;
        const std::string t = log_text();
        for (std::size_t p = t.find(text); p != std::string::npos; p = t.find(text, p + 1)) ++n;
        return n;
    }

    std::string root, work;
    int init_code = -1;
};

// cvmodem on a free loopback port with one COM-port socket per node in the
// board's work directory.
class BoardBank {
public:
    BoardBank(const InitBoard& b, int modems) {
        log_ = b.root + "/cvmodem.log";
        Spawn s;
        s.argv = {bin("cvmodem"), "--listen", "127.0.0.1:0"};
        for (int i = 1; i <= modems; ++i) s.argv.push_back(b.path("MODEM." + std::to_string(i)));
        s.out_file = log_;
        pid_ = spawn(s);
        if (pid_ > 0 && eventually([&] { return slurp(log_).find("listening on ") != std::string::npos; }, 10)) {
            const std::string l = slurp(log_);
            const auto p = l.find("listening on ") + 13;
            addr_ = l.substr(p, l.find_first_of(" \n", p) - p);
        }
    }
    ~BoardBank() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            finish(pid_, 10);
        }
    }
    bool ok() const { return !addr_.empty(); }
    const std::string& addr() const { return addr_; }
    std::string log() const { return slurp(log_); }

private:
    pid_t pid_ = -1;
    std::string log_;
    std::string addr_;
};

// What a caller was shown, without the telnet negotiation and the colour
// sequences, CR LF as "\n".
inline std::string readable(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == 255 && i + 1 < raw.size()) {
            const unsigned char cmd = static_cast<unsigned char>(raw[i + 1]);
            if (cmd >= 251 && cmd <= 254) i += 2;
            else if (cmd == 255) out.push_back('\xff'), ++i;
            else ++i;
            continue;
        }
        if (c == 27 && i + 1 < raw.size() && raw[i + 1] == '[') {
            i += 2;
            while (i < raw.size() && !std::isalpha(static_cast<unsigned char>(raw[i]))) ++i;
            continue;
        }
        if (c == '\r') continue;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

}  // namespace cvn::e2e
