// A board made by cvninit in a scratch directory, its modem bank, and what
// its files hold afterwards (users, activity log).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
    int logged(const std::string& text) const { return count_of(log_text(), text); }

    std::string root, work;
    int init_code = -1;
};

// cvmodem on a free loopback port with one COM-port socket per node in the
// board's work directory.
class BoardBank : public ModemBank {
public:
    BoardBank(const InitBoard& b, int modems, const std::vector<std::string>& options = {})
        : ModemBank(b.root + "/cvmodem.log", modem_sockets(b.work, modems), options) {}
};

// What a caller was shown, without the telnet negotiation and the colour
// sequences, CR LF as "\n". Fed as the bytes arrive, so a sequence split
// between two reads is still removed whole.
class Readable {
public:
    void feed(std::string_view raw) {
        for (const char ch : raw) {
            const unsigned char c = static_cast<unsigned char>(ch);
            switch (state_) {
            case State::text:
                if (c == 255) state_ = State::iac;
                else if (c == 27) state_ = State::esc;
                else if (c != '\r') out_.push_back(ch);
                break;
            case State::iac:
                if (c == 255) out_.push_back(ch);
                state_ = c >= 251 && c <= 254 ? State::option : State::text;
                break;
            case State::option:
                state_ = State::text;
                break;
            case State::esc:
                if (c == '[') {
                    state_ = State::csi;
                } else {
                    out_.push_back('\x1b');
                    state_ = State::text;
                    feed(std::string_view(&ch, 1));
                }
                break;
            case State::csi:
                if (std::isalpha(c)) state_ = State::text;
                break;
            }
        }
    }
    const std::string& text() const { return out_; }

private:
    enum class State { text, iac, option, esc, csi };
    State state_ = State::text;
    std::string out_;
};

inline std::string readable(const std::string& raw) {
    Readable r;
    r.feed(raw);
    return r.text();
}

// One call, read in order: each expect() looks for its text after what
// the previous one found. `wait` is how long an expect waits by default.
class Call {
public:
    explicit Call(std::unique_ptr<Caller> c, double wait = 20) : c_(std::move(c)), wait_(wait) {}
    bool ok() const { return c_ != nullptr; }
    // Waits for `text`; on success later expects start after it.
    bool expect(const std::string& text, double seconds = -1) { return expect_any({text}, seconds) == 0; }
    // Waits for the first of `texts` to arrive and gives its index, or -1.
    int expect_any(const std::vector<std::string>& texts, double seconds = -1) {
        const double until = wall_seconds() + (seconds < 0 ? wait_ : seconds);
        for (;;) {
            take();
            std::size_t best = std::string::npos;
            int which = -1;
            for (std::size_t k = 0; k < texts.size(); ++k) {
                const auto p = seen_.text().find(texts[k], from_);
                if (p < best) best = p, which = static_cast<int>(k);
            }
            if (which >= 0) {
                from_ = best + texts[static_cast<std::size_t>(which)].size();
                return which;
            }
            if (c_->closed() || wall_seconds() > until) return -1;
            c_->read_for(0.05);
        }
    }
    void type(const std::string& s) { c_->send(s); }
    // The connection itself, for a program that takes the line over (a
    // transfer); what it reads there the expects never see.
    Caller& caller() { return *c_; }
    bool hung_up(double seconds = 20) { return c_->read_until_closed(seconds); }
    std::string seen() {
        take();
        return seen_.text();
    }
    // What arrived after the last match.
    std::string rest() {
        take();
        return from_ < seen_.text().size() ? seen_.text().substr(from_) : std::string();
    }

private:
    void take() {
        const std::string& got = c_->got();
        seen_.feed(std::string_view(got).substr(taken_));
        taken_ = got.size();
    }
    std::unique_ptr<Caller> c_;
    double wait_;
    Readable seen_;
    std::size_t taken_ = 0, from_ = 0;
};

// A new caller registers with the board's questions (password SECRET, a
// city and a phone number, the settings as offered) and comes to the main
// menu's prompt, answering any page prompt on the way. "" when he got
// there, else the text that did not come.
inline std::string register_caller(Call& c, const std::string& name) {
    for (const auto& [text, answer] : registration_steps(name)) {
        if (!c.expect(text)) return text;
        if (!answer.empty()) c.type(answer);
    }
    for (;;) {
        const int got = c.expect_any({MAIN_PROMPT, "More: "});
        if (got < 0) return MAIN_PROMPT;
        if (got == 0) return "";
        c.type("Y");
    }
}

// One public message to all from the main menu, through POST and the line
// editor, back at the main menu's prompt.
inline bool post_message(Call& c, const std::string& subject, const std::string& body) {
    c.type("P");
    if (!c.expect("(CR for all): ")) return false;
    c.type("\r");
    if (!c.expect("Subject: ")) return false;
    c.type(subject + "\r");
    if (!c.expect(" 1: ")) return false;
    c.type(body + "\r");
    if (!c.expect(" 2: ")) return false;
    c.type("\r");
    if (!c.expect("Edit (? for choices): ")) return false;
    c.type("S\r");
    return c.expect("Saving #") && c.expect("...") && c.expect(MAIN_PROMPT, 120);
}

// cvpro for node 1 of the board, its output in cvpro.out beside WORK.
inline pid_t start_node(const InitBoard& b, const std::vector<std::string>& extra_env = {}) {
    return spawn(node_spawn(b.work, {"1"}, b.root + "/cvpro.out", extra_env));
}

#ifdef CVN_SOURCE_DIR  // test programs know the source tree, where the script is
// The node script for node `n` of the board, run in its work directory with
// the built programs first on PATH; its output goes to `out_file`.
inline pid_t start_node_script(const InitBoard& board, int n, const std::string& out_file) {
    Spawn s;
    s.argv = {"/bin/sh", "-c",
              "cd '" + board.work + "' && exec sh '" + std::string(CVN_SOURCE_DIR) + "/tools/cvnode.sh' -w '" +
                  board.work + "' " + std::to_string(n)};
    s.env_set = {"CVPRO=" + bin("cvpro"), "CVNPATH=" + board.work, path_with_programs()};
    s.env_unset = {"CVNCOM1", "CVNCOM2", "CVNCOM3", "CVNCOM4", "CVNLOG", "DSZLOG"};
    s.out_file = out_file;
    return spawn(s);
}
#endif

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
    void start(const std::vector<std::string>& node_env = {}) {
        bank = std::make_unique<BoardBank>(board, 1);
        ASSERT_TRUE(bank->ok()) << bank->log();
        host = start_node(board, node_env);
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
