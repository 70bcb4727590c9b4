// Child programs: argument vectors, the command interpreter, exit codes, DOS
// program names, and the interactive shell's terminal hand-over.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_fixture.h"

using namespace cvn::platform;
using proc_test::ScratchDir;

namespace {

// Runs real child programs through SystemProcessRunner and checks the returned RunResult, while
// the children report what they saw through exit codes or files in a scratch directory. The run
// tests hand over an argument vector with no shell between, and the shell tests hand over a
// command tail in DOS form. For the interactive shell a forked host sits on a pseudo-terminal and
// the test types from the other end. The lookup tests call find_program on files they have just
// created, because a DOS spelling has to end at one real path before anything can start.
RunOptions in_dir(const ScratchDir& d) {
    RunOptions o;
    o.directory = d.path.string();
    return o;
}

}  // namespace

TEST(ProcessRun, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    ScratchDir d;
    // touch creates one file per argument, named exactly as it arrived; a
    // shell between us and it would have run the embedded commands instead.
    std::vector<std::string> names = {
        "a b", "; touch x", "$(touch y)", "`touch z`", "c'd", "e\"f", "*", "g|h",
        "i&j", "k>l", "m\\n", "  lead", "$HOME", "~", "tab\there", "\xff\x80",
    };
    std::vector<std::string> argv = {"touch"};
    // None of the names contains a slash or starts with a dash, since touch would take the one as
    // a path and the other as an option. New entries have to keep to that.
    argv.insert(argv.end(), names.begin(), names.end());
    SystemProcessRunner runner;
    RunResult r = runner.run(argv, in_dir(d));
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    // The whole directory listing is compared in sorted order, so an extra file counts as much as
    // a missing one. A file named x, y or z would mean that an embedded command had run.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(d.names(), names);
}

TEST(ProcessRun, DirectoryAndEnvironmentAreTheChilds) {
    ScratchDir d;
    RunOptions o = in_dir(d);
    // CVN_T is given twice and the later value has to win. CVN_U is set but empty, which differs
    // from unset: without a colon, ${CVN_U-unset} prints "unset" only if the variable does not
    // exist, so the result must begin with "a b;c||".
    o.environment = {{"CVN_T", "first"}, {"CVN_T", "a b;c"}, {"CVN_U", ""}};
    SystemProcessRunner runner;
    RunResult r = runner.run(
        {"sh", "-c", "printf '%s|%s|%s' \"$CVN_T\" \"${CVN_U-unset}\" \"$(pwd -P)\" > result"}, o);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    // pwd -P prints the path with symbolic links resolved, so the expected path is resolved too. A
    // temporary directory behind a link would otherwise fail the comparison.
    std::string expected = "a b;c||" + std::filesystem::canonical(d.path).string();
    EXPECT_EQ(d.slurp("result"), expected);
    // Our own environment is left alone.
    EXPECT_EQ(std::getenv("CVN_T"), nullptr);
}

TEST(ProcessRun, ExitCodesAreErrorlevels) {
    struct Case {
        std::vector<std::string> argv;
        int code;
    };
    // $$ is the shell's own process id, so the last two cases have the child kill itself. A death
    // by signal comes back as signal_exit_base plus the signal number, while 255 is the top of the
    // ordinary range and must not turn into -1.
    const Case cases[] = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 7"}, 7},
        {{"sh", "-c", "exit 255"}, 255},
        {{"sh", "-c", "kill -TERM $$"}, signal_exit_base + SIGTERM},
        {{"sh", "-c", "kill -KILL $$"}, signal_exit_base + SIGKILL},
    };
    SystemProcessRunner runner;
    for (const Case& c : cases) {
        RunResult r = runner.run(c.argv, {});
        EXPECT_TRUE(r.started) << c.argv.back();
        EXPECT_EQ(r.exit_code, c.code) << c.argv.back();
        EXPECT_FALSE(r.carrier_lost);
    }
}

TEST(ProcessRun, FailuresToStartAreDosErrors) {
    ScratchDir d;
    // This file may be executed but has neither an interpreter line nor a program format, so the
    // kernel refuses it. The runner has to report that as 11 and not pass the text to a shell, as
    // execvp would.
    d.put("script", "no interpreter line, not a program\n", true);
    d.put("data", "#!/bin/sh\nexit 0\n", false);
    SystemProcessRunner runner;

    RunResult missing = runner.run({"cvn-no-such-program"}, {});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, 2);
    // An exit code of -1 lies outside the 0 to 255 a child can return, so a failed start cannot be
    // mistaken for a program that ended.
    EXPECT_EQ(missing.exit_code, -1);

    // The program "true" does exist, so the working directory is the only thing that can fail
    // here. Its error 3 has to stay distinct from the 2 of a missing program.
    RunOptions bad_dir;
    bad_dir.directory = d.file("not-there");
    RunResult no_dir = runner.run({"true"}, bad_dir);
    EXPECT_FALSE(no_dir.started);
    EXPECT_EQ(no_dir.error, 3);

    RunResult not_program = runner.run({d.file("script")}, {});
    EXPECT_FALSE(not_program.started);
    EXPECT_EQ(not_program.error, 11);

    // Not executable: not a candidate at all.
    RunResult data = runner.run({d.file("data")}, {});
    EXPECT_FALSE(data.started);
    EXPECT_EQ(data.error, 2);

    // With an empty vector there is no first element to take a program name from, and the call
    // still has to return normally with started false.
    EXPECT_FALSE(runner.run({}, {}).started);
}

// The child's exit tells three outcomes apart: 3 means the descriptor leaked into it, 4 means
// SIGTERM was still ignored, and death by SIGTERM means both were cleaned up. Ignored signals stay
// ignored across exec, so the runner has to reset them itself.
TEST(ProcessRun, ChildStartsWithDefaultSignalsAndNoInheritedDescriptors) {
    ScratchDir d;
    int fd = ::open(d.file("held").c_str(), O_CREAT | O_RDWR, 0644);  // no O_CLOEXEC
    ASSERT_GE(fd, 0);
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ign, &old);
    SystemProcessRunner runner;
    RunResult r = runner.run({"sh", "-c",
                              "test -e /proc/self/fd/" + std::to_string(fd) +
                                  " && exit 3; kill -TERM $$; exit 4"},
                             {});
    // The old disposition goes back before the first ASSERT, which may leave the test early and
    // would then leave SIGTERM ignored for the tests that follow.
    sigaction(SIGTERM, &old, nullptr);
    ::close(fd);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, signal_exit_base + SIGTERM);
}

TEST(ProcessRun, NullStdioKeepsTheChildOffOurStreams) {
    SystemProcessRunner runner;
    RunOptions o;
    o.null_stdio = true;
    // The links are read through /proc/$$ because $$ is the shell under test. /proc/self would be
    // the readlink process, whose standard output is the pipe of the command substitution.
    RunResult r = runner.run({"sh", "-c",
                              "for f in 0 1 2; do test \"$(readlink /proc/$$/fd/$f)\" = /dev/null "
                              "|| exit 1; done"},
                             o);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
}

// ------------------------------------------------------------ shell

TEST(ProcessShell, DosSwitchBecomesDashC) {
    struct Case {
        const char* comspec;
        const char* args;
        std::vector<std::string> argv;
    };
    // A leading /c in either case becomes -c only if a blank, a tab or the end follows, so "/C
    // echo hi" gives "echo hi" while "/cx" is itself the command. Blanks alone give a shell
    // without arguments, and an empty comspec means /bin/sh.
    const Case cases[] = {
        {"", "/c cvuser -r", {"/bin/sh", "-c", "cvuser -r"}},
        {"/bin/bash", "/C  echo hi", {"/bin/bash", "-c", "echo hi"}},
        {"", "", {"/bin/sh"}},
        {"", "   ", {"/bin/sh"}},
        {"", " /c", {"/bin/sh", "-c", ""}},
        {"", "/cx", {"/bin/sh", "-c", "/cx"}},
        {"zsh", "echo /c", {"zsh", "-c", "echo /c"}},
        {"", "/c\ta;b", {"/bin/sh", "-c", "a;b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(shell_argv(c.comspec, c.args), c.argv) << c.args;
}

TEST(ProcessShell, ComspecNamesTheInterpreter) {
    ScratchDir d;
    // The script writes one line per argument. Two lines in the file therefore prove that the
    // whole tail arrived as a single argument after -c, with its backslashes and quotes intact.
    d.put("mysh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > args\nexit 3\n", true);
    RunOptions o = in_dir(d);
    o.environment = {{"COMSPEC", d.file("mysh")}};
    SystemProcessRunner runner;
    RunResult r = runner.run_shell("/c CVUSER C:\\CVN \"JOHN SMITH\"", o);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(d.slurp("args"), "-c\nCVUSER C:\\CVN \"JOHN SMITH\"\n");
}

TEST(ProcessShell, WithoutComspecTheShellIsBinSh) {
    ScratchDir d;
    RunOptions o = in_dir(d);
    // An explicit empty COMSPEC stands in for whatever the test process itself inherited, so the
    // outcome does not depend on the machine.
    o.environment = {{"COMSPEC", ""}};
    SystemProcessRunner runner;
    // A real shell: redirection and sequencing work, and the exit code comes back.
    RunResult r = runner.run_shell("/c echo hi > out; exit 5", o);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(d.slurp("out"), "hi\n");

    // A COMSPEC that names no file is an error of its own; the runner must not fall back to
    // /bin/sh.
    o.environment = {{"COMSPEC", d.file("missing-shell")}};
    RunResult missing = runner.run_shell("/c true", o);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, 2);
}

TEST(ProcessShell, InteractiveShellRefusedWhenHeadless) {
    SystemProcessRunner runner;
    int calls = 0;
    // Both hooks bump the same counter, so zero at the end shows that neither ran. The refusal has
    // to come before suspend, or the screen would be given up for nothing.
    ConsoleHandOver console{true, [&] { ++calls; }, [&] { ++calls; }};
    RunResult r = runner.run_interactive_shell(console, {});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(calls, 0);
}

TEST(ProcessShell, InteractiveShellRefusedWithoutATerminal) {
    // Our standard input here is no terminal (a pipe under ctest, or made
    // so): a shell must never be opened on whatever it is.
    int saved = ::dup(STDIN_FILENO);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::dup2(p[0], STDIN_FILENO);
    SystemProcessRunner runner;
    int calls = 0;
    // The first field is false here, so the headless refusal of the test above does not apply and
    // only the check of standard input can turn the shell down.
    ConsoleHandOver console{false, [&] { ++calls; }, [&] { ++calls; }};
    RunResult r = runner.run_interactive_shell(console, {});
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(p[0]);
    ::close(p[1]);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(calls, 0);
}

TEST(ProcessShell, InteractiveShellGetsTheTerminalAndGivesItBack) {
    // A process of our own on a fresh terminal plays the host: it suspends,
    // runs the shell, resumes. We type into the shell from the other side.
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("COMSPEC", "/bin/sh", 1);
        // This branch leaves through _exit and never returns into the test framework. Exit code
        // 100 stands for a shell that did not start, and 9 is the code typed into it below.
        SystemProcessRunner runner;
        ConsoleHandOver console;
        console.suspend = [] { (void)!::write(1, "<SUSPEND>", 9); };
        console.resume = [] { (void)!::write(1, "<RESUME>", 8); };
        RunResult r = runner.run_interactive_shell(console, {});
        ::_exit(r.started ? r.exit_code : 100);
    }
    // The terminal echoes what is typed, so the text IN_SHELL_$((6*7)) shows up in any case. Only
    // a shell that evaluated it prints IN_SHELL_42, which is what the search below looks for.
    std::string typed = "echo IN_SHELL_$((6*7)); exit 9\n";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string seen;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
        pollfd pfd{master, POLLIN, 0};
        // Waiting one second at a time lets the loop come back to its 30 second limit even if the
        // child stays silent.
        if (::poll(&pfd, 1, 1000) <= 0) continue;
        char buf[512];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO: the terminal's last user is gone
        seen.append(buf, static_cast<std::size_t>(n));
    }
    ::close(master);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9) << seen;
    std::size_t s = seen.find("<SUSPEND>");
    std::size_t out = seen.find("IN_SHELL_42");
    std::size_t r = seen.find("<RESUME>");
    ASSERT_NE(s, std::string::npos) << seen;
    ASSERT_NE(out, std::string::npos) << seen;
    ASSERT_NE(r, std::string::npos) << seen;
    EXPECT_LT(s, out);
    EXPECT_LT(out, r);
}

// ------------------------------------------------------------ names

TEST(ProcessLookup, DosNamesIgnoreCaseAndExtension) {
    ScratchDir d;
    // "both" exists with and without an extension to show which one is preferred, and "zz.Exe"
    // exists only with one to show that a missing extension is not added.
    for (const char* exe : {"cvconf", "cvuser", "Mixed", "both", "both.exe", "zz.Exe"})
        d.put(exe, "#!/bin/sh\nexit 4\n", true);
    d.put("cvdata", "not executable\n");
    // A directory normally carries execute permission as well, so testing that bit alone would
    // accept it as a program.
    std::filesystem::create_directory(d.path / "cvdir");
    const std::string dir = d.path.string();
    struct Case {
        const char* name;
        const char* found;  // nullptr: nothing
    };
    // The full name is tried first, ignoring case, so BOTH.EXE finds both.exe. Failing that, .EXE
    // or .COM is dropped, and CvConf.Com ends at cvconf. Other extensions such as .BAT stay on,
    // and ".EXE" must not match through the empty name left over.
    const Case cases[] = {
        {"CVCONF.EXE", "cvconf"}, {"cvconf.exe", "cvconf"}, {"CvConf.Com", "cvconf"},
        {"CVUSER", "cvuser"},     {"cvuser", "cvuser"},     {"mixed.com", "Mixed"},
        {"MIXED", "Mixed"},       {"BOTH.EXE", "both.exe"}, {"both", "both"},
        {"ZZ.EXE", "zz.Exe"},     {"zz", nullptr},          {"CVDATA", nullptr},
        {"CVCONF.BAT", nullptr},  {"CVDIR", nullptr},       {".EXE", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        auto hit = find_program(c.name, dir);
        if (c.found) {
            ASSERT_TRUE(hit.has_value()) << c.name;
            EXPECT_EQ(*hit, (d.path / c.found).string()) << c.name;
        } else {
            EXPECT_FALSE(hit.has_value()) << c.name << " -> " << hit.value_or("");
        }
    }
    // With a directory part the name is looked up there and nowhere else.
    EXPECT_EQ(find_program(dir + "/CVCONF.EXE", "/nowhere").value_or(""), dir + "/cvconf");
    EXPECT_FALSE(find_program(dir + "/cvdir/CVCONF.EXE", dir).has_value());
}

TEST(ProcessLookup, StoredDosPathsAreMappedFirst) {
    ScratchDir d;
    std::filesystem::create_directory(d.path / "doors");
    d.put("doors/game", "#!/bin/sh\nexit 0\n", true);
    ::setenv("CVN_DRIVE_Q", d.path.c_str(), 1);
    // Drive Q stands for the scratch directory through CVN_DRIVE_Q. Directory parts ignore case
    // like the file name, and "q:doors" without a backslash after the colon starts at the same
    // place. Q:\GAME.EXE finds nothing because subdirectories are not searched.
    auto q_abs = find_program("Q:\\DOORS\\GAME.EXE", "");
    auto q_rel = find_program("q:doors\\Game", "");
    auto q_root = find_program("Q:\\GAME.EXE", "");
    ::unsetenv("CVN_DRIVE_Q");
    EXPECT_EQ(q_abs.value_or(""), d.file("doors") + "/game");
    EXPECT_EQ(q_rel.value_or(""), d.file("doors") + "/game");
    EXPECT_FALSE(q_root.has_value());
    // Backslashes alone separate too.
    EXPECT_EQ(find_program(d.path.string() + "\\DOORS\\game.com", "").value_or(""),
              d.file("doors") + "/game");
}

TEST(ProcessLookup, SearchPathIsTakenInOrder) {
    ScratchDir a, b;
    b.put("cvmenu", "#!/bin/sh\nexit 0\n", true);
    a.put("CVMENU", "#!/bin/sh\nexit 0\n", true);
    b.put("cvfile", "#!/bin/sh\nexit 0\n", true);
    // The list opens with a directory that does not exist, which must be passed over and not end
    // the search.
    const std::string list = "/nonexistent:" + a.path.string() + ":" + b.path.string();
    // The first directory with any match wins, even over an exact spelling later.
    EXPECT_EQ(find_program("cvmenu.exe", list).value_or(""), a.file("CVMENU"));
    EXPECT_EQ(find_program("CVFILE.EXE", list).value_or(""), b.file("cvfile"));
}

TEST(ProcessLookup, RunFindsDosNamesAlongPath) {
    ScratchDir d;
    d.put("cvconf", "#!/bin/sh\nexit 4\n", true);
    RunOptions o;
    // The scratch directory is only on the PATH given in the options, so the lookup has to use the
    // child's PATH and not that of the test process.
    o.environment = {{"PATH", "/usr/bin:/bin:" + d.path.string()}};
    SystemProcessRunner runner;
    RunResult r = runner.run({"CVCONF.EXE"}, o);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 4);
}

TEST(ProcessArgs, CommandTailSplitsOnBlanks) {
    struct Case {
        const char* tail;
        std::vector<std::string> args;
    };
    // Quotes group text and are dropped, even in mid-word, so x"y z"w becomes "xy zw". An empty
    // pair still yields one empty argument, and an unclosed quote runs to the end. Backslashes and
    // shell characters are ordinary text.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b", {"a", "b"}},
        {"  a \t  b  ", {"a", "b"}},
        {"\"JOHN SMITH\" 3", {"JOHN SMITH", "3"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"a;b|c&d $(e) `f`", {"a;b|c&d", "$(e)", "`f`"}},
        {"C:\\CVN\\WORK 1", {"C:\\CVN\\WORK", "1"}},
        {"\"open", {"open"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_arguments(c.tail), c.args) << c.tail;
}
