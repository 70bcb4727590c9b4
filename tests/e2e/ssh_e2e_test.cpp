// Two callers at the same time on two nodes of one board: one through the
// stock SSH client (the host key checked against a known_hosts entry made
// from what the bank printed, the password given by SSH_ASKPASS), one by
// telnet. Both register and post; the nodes cannot tell them apart.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "board_util.h"

namespace cvn::e2e {
namespace {

// The text after `marker` to the end of its line in `log`.
std::string logged_after(const std::string& log, const std::string& marker) {
    auto p = log.find(marker);
    if (p == std::string::npos) return {};
    p += marker.size();
    return log.substr(p, log.find('\n', p) - p);
}

class SshCallers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        ASSERT_EQ(access("/usr/bin/ssh", X_OK), 0) << "the OpenSSH client is not installed";
        bank = std::make_unique<BoardBank>(
            board, 2, std::vector<std::string>{"--ssh", "127.0.0.1:0", "--host-key", board.root + "/SSH_HOST.KEY"});
        ASSERT_TRUE(bank->ok()) << bank->log();
        ASSERT_TRUE(eventually([&] { return bank->log().find("listening on ssh ") != std::string::npos; }, 10));
        const std::string l = bank->log();
        ssh_addr = logged_after(l, "listening on ssh ");
        const std::string key = logged_after(l, board.root + "/SSH_HOST.KEY: ");
        ASSERT_EQ(key.rfind("ssh-ed25519 ", 0), 0u) << l;
        // The entry a caller would write after checking the fingerprint.
        const std::string port = ssh_addr.substr(ssh_addr.rfind(':') + 1);
        std::ofstream(board.root + "/known_hosts") << "[127.0.0.1]:" << port << " " << key << "\n";
        std::ofstream(board.root + "/askpass") << "#!/bin/sh\necho any-password\n";
        ::chmod((board.root + "/askpass").c_str(), 0755);

        for (int node = 1; node <= 2; ++node) {
            nodes[node - 1] = spawn(node_spawn(board.work, {std::to_string(node)},
                                               board.root + "/cvpro" + std::to_string(node) + ".out"));
            ASSERT_GT(nodes[node - 1], 0);
        }
        ASSERT_TRUE(eventually(
            [&] {
                const std::string t = bank->log();
                std::size_t n = 0;
                for (auto p = t.find("host attached"); p != std::string::npos; p = t.find("host attached", p + 1)) ++n;
                return n >= 2;
            },
            20));
    }
    void TearDown() override {
        for (pid_t p : nodes)
            if (!stop_node(p)) ADD_FAILURE() << "a node did not stop on SIGTERM";
        if (ssh_pid > 0 && reap(ssh_pid) < 0) {
            kill(ssh_pid, SIGTERM);
            finish(ssh_pid, 10);
        }
        if (HasFailure()) {
            std::fprintf(stderr, "log:\n%s\ncvmodem:\n%s\nssh:\n%s\n", board.log_text().c_str(),
                         bank ? bank->log().c_str() : "", slurp(board.root + "/ssh.err").c_str());
            for (const auto* c : {ssh_call.get(), telnet_call.get()})
                if (c) std::fprintf(stderr, "a caller saw:\n%s\n", const_cast<Call*>(c)->seen().c_str());
        }
    }

    // `ssh -tt` with its standard input and output on a socket the test
    // holds, until a node answers (a caller who finds every modem busy is
    // told so and let go, and tries again).
    bool call_by_ssh() {
        const std::string port = ssh_addr.substr(ssh_addr.rfind(':') + 1);
        return eventually(
            [&] {
                if (ssh_pid > 0) {
                    finish(ssh_pid, 5);
                    ssh_pid = -1;
                }
                int pair[2];
                if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
                Spawn s;
                s.argv = {"/usr/bin/ssh", "-tt", "-e", "none", "-F", "/dev/null", "-p", port,
                          "-o", "UserKnownHostsFile=" + board.root + "/known_hosts",
                          "-o", "StrictHostKeyChecking=yes",
                          "-o", "PubkeyAuthentication=no",
                          "-o", "PreferredAuthentications=password",
                          "-o", "NumberOfPasswordPrompts=1",
                          "-o", "SendEnv=LANG",
                          "-o", "LogLevel=ERROR",
                          "caller@127.0.0.1"};
                s.env_set = {"SSH_ASKPASS=" + board.root + "/askpass", "SSH_ASKPASS_REQUIRE=force", "TERM=ansi",
                             "LANG=C"};
                s.stdin_fd = pair[1];
                s.stdout_fd = pair[1];
                s.out_file = board.root + "/ssh.err";
                ssh_pid = spawn(s);
                ::close(pair[1]);
                if (ssh_pid <= 0) {
                    ::close(pair[0]);
                    return false;
                }
                ssh_call = std::make_unique<Call>(std::make_unique<Caller>(pair[0]), 60);
                return ssh_call->expect_any({"Corvane Professional", "All lines of this board are busy"}, 20) == 0;
            },
            40, 0.2);
    }

    InitBoard board{2};
    std::unique_ptr<BoardBank> bank;
    std::string ssh_addr;
    pid_t nodes[2] = {-1, -1};
    pid_t ssh_pid = -1;
    std::unique_ptr<Call> ssh_call, telnet_call;
};

TEST_F(SshCallers, AnSshCallerAndATelnetCallerRegisterAndPostAtTheSameTime) {
    ASSERT_TRUE(call_by_ssh()) << "no node answered the SSH caller";
    auto line = answered_caller(bank->addr(), 40);
    ASSERT_TRUE(line) << "no node answered the telnet caller";
    telnet_call = std::make_unique<Call>(std::move(line), 60);
    ASSERT_TRUE(telnet_call->expect("Corvane Professional", 0));
    // Both on line at once, one modem each.
    const std::string l = bank->log();
    EXPECT_NE(l.find("(ssh, TERM ansi, LANG C)"), std::string::npos) << l;
    EXPECT_NE(l.find("modem 1: answered"), std::string::npos);
    EXPECT_NE(l.find("modem 2: answered"), std::string::npos);

    // Turn about, each a step at a time, while the other's call stays up.
    ASSERT_EQ(register_caller(*ssh_call, "SAM SECURE"), "");
    ASSERT_EQ(register_caller(*telnet_call, "TOM TELNET"), "");
    ASSERT_TRUE(post_message(*ssh_call, "Over SSH", "Typed through ssh"));
    ASSERT_TRUE(post_message(*telnet_call, "Over telnet", "Typed through telnet"));
    for (Call* c : {ssh_call.get(), telnet_call.get()}) {
        c->type("G");
        EXPECT_TRUE(c->expect("Thanks for calling, "));
        EXPECT_TRUE(c->hung_up());
    }
    // The SSH client saw the session end as a normal close.
    int rc = -1;
    ASSERT_TRUE(eventually([&] { return (rc = reap(ssh_pid)) >= 0; }, 10));
    ssh_pid = -1;
    EXPECT_EQ(rc, 0) << slurp(board.root + "/ssh.err");

    std::vector<std::string> names;
    for (const auto& u : board.users()) names.push_back(u.NAME);
    EXPECT_EQ(names, (std::vector<std::string>{"SAM SECURE", "TOM TELNET"}));
    const std::string base = slurp(board.root + "/MESSAGES/GENERAL.MSG");
    for (const char* text : {"Over SSH", "Typed through ssh", "Over telnet", "Typed through telnet"})
        EXPECT_NE(base.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace cvn::e2e
