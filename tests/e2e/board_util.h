// A board made by cvninit in a scratch directory, its modem bank, and what
// its files hold afterwards (users, activity log).
#pragma once

#include <gtest/gtest.h>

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
    static std::string log_text_of(const std::string& work) { return log_text_in(work); }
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
class BoardBank : public ModemBank {
public:
    BoardBank(const InitBoard& b, int modems) : ModemBank(b.root + "/cvmodem.log", modem_sockets(b.work, modems)) {}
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

// One call, read in order: each expect() looks for its text after what
// the previous one found.
class Call {
public:
    explicit Call(std::unique_ptr<Caller> c) : c_(std::move(c)) {}
    bool ok() const { return c_ != nullptr; }
    // Waits for `text`; on success later expects start after it.
    bool expect(const std::string& text, double seconds = 20) {
        const double until = now_seconds() + seconds;
        for (;;) {
            const std::string seen = readable(c_->got());
            const auto p = seen.find(text, from_);
            if (p != std::string::npos) {
                from_ = p + text.size();
                return true;
            }
            if (c_->closed() || now_seconds() > until) return false;
            c_->read_for(0.05);
        }
    }
    void type(const std::string& s) { c_->send(s); }
    bool hung_up(double seconds = 20) { return c_->read_until_closed(seconds); }
    std::string seen() const { return readable(c_->got()); }
    // What arrived after the last match.
    std::string rest() const {
        const std::string s = seen();
        return from_ < s.size() ? s.substr(from_) : std::string();
    }

private:
    std::unique_ptr<Caller> c_;
    std::size_t from_ = 0;
};

// cvpro for node 1 of the board, its output in cvpro.out beside WORK.
inline pid_t start_node(const InitBoard& b) { return spawn(node_spawn(b.work, {"1"}, b.root + "/cvpro.out")); }

// The node has attached to its modem (a caller who rings while it resets
// the modem is held by the bank until the reset is done).
inline bool node_ready(const BoardBank& bank) {
    return eventually([&] { return bank.log().find("host attached") != std::string::npos; }, 20);
}

// Stops a node still running with SIGTERM; false when it did not end.
inline bool stop_node(pid_t host) {
    if (host <= 0 || reap(host) >= 0) return true;
    kill(host, SIGTERM);
    return finish(host, 20) >= 0;
}

// Callers of node 1 of a board made by cvninit, behind its modem bank. A
// test's SetUp changes the board first where it needs to, then start()s.
class NodeFixture : public ::testing::Test {
protected:
    void start() {
        bank = std::make_unique<BoardBank>(board, 1);
        ASSERT_TRUE(bank->ok()) << bank->log();
        host = start_node(board);
        ASSERT_GT(host, 0);
        ASSERT_TRUE(node_ready(*bank));
    }
    void TearDown() override {
        if (!stop_node(host)) ADD_FAILURE() << "the node did not stop on SIGTERM";
        if (HasFailure()) {
            std::fprintf(stderr, "log:\n%s\ncvmodem:\n%s\ncvpro:\n%s\n", board.log_text().c_str(),
                         bank ? bank->log().c_str() : "", slurp(board.root + "/cvpro.out").c_str());
            if (last) std::fprintf(stderr, "last call saw:\n%s\n", last->seen().c_str());
        }
    }
    // A call the node has answered (not ok() when it never did).
    Call& call() {
        last = std::make_unique<Call>(answered_caller(bank->addr(), 40));
        return *last;
    }

    InitBoard board;
    std::unique_ptr<BoardBank> bank;
    pid_t host = -1;
    std::unique_ptr<Call> last;
};

}  // namespace cvn::e2e
