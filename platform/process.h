// Running other programs: doors, transfer protocols, the editors, the shell.
//
// A program is started with an argument vector (fork/exec, no shell between
// us and it), so nothing a caller typed into a file name or a door's command
// line is ever read by a shell. Only the features that are a shell go
// through one: the command interpreter named by COMSPEC (unset: /bin/sh),
// whose DOS "/c command" becomes "-c command".
//
// A program that owns the port gets a pseudo-terminal on its standard
// input, output and error; the host relays bytes between that and its COM
// port, shows what the program writes on the local screen, and hangs the
// program up when the carrier drops.
//
// The exit code is the errorlevel. Failures are return values; nothing
// here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/line.h"

namespace cvn::platform {

// A child killed by signal s reports exit code signal_exit_base + s, which no
// errorlevel (0..255) can be mistaken for.
inline constexpr int signal_exit_base = 256;

// Exit code of a wait status as returned by waitpid(): the exit status
// 0..255, or signal_exit_base + the signal number.
int exit_code_from_status(int wait_status);

// Every child starts with the default signal dispositions and an empty
// signal mask, and inherits no descriptor beyond its standard three. The
// host must not ignore SIGCHLD, or the exit code is lost (-1).
struct RunOptions {
    // Working directory of the child (a host path); empty: the current one.
    std::string directory;
    // Variables set (or replaced) in the child's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // Standard input, output and error on /dev/null instead of ours: for a
    // headless host, whose standard streams may be the caller's connection.
    // (run_on_port always gives the pseudo-terminal.)
    bool null_stdio = false;
};

struct RunResult {
    // False when the program could not be started; `error` then holds the
    // DOS error number (1 refused, 2 not found, 3 bad directory, 5 access
    // denied, 8 out of resources, 10 bad environment entry, 11 not a program).
    bool started = false;
    int error = 0;
    // The errorlevel when started (see signal_exit_base); -1 otherwise.
    int exit_code = -1;
    // run_on_port only: the call dropped while the program ran and the
    // program was hung up.
    bool carrier_lost = false;
    // run_on_port only: the clock had a stop request while the program ran,
    // and the program was hung up.
    bool stopped = false;
    // run_on_port only: the program was still running at its time limit
    // (PortRunOptions::time_limit_seconds) and was hung up.
    bool timed_out = false;
};

// What the relay does besides moving bytes.
struct PortRunOptions : RunOptions {
    // Receives every byte the program writes, as it writes it, for the local
    // screen. May be empty.
    std::function<void(const std::uint8_t*, std::size_t)> mirror;
    // After the carrier drops the program gets SIGHUP; one still running
    // after this many seconds is killed.
    double hangup_grace_seconds = 5.0;
    // Speed the pseudo-terminal reports (the connect speed); the nearest
    // standard rate at or below it, at least 300.
    unsigned line_speed = 19200;
    // Seconds of the clock the program may run, from its start; a program
    // still running then is hung up as on a lost call (the line stays up).
    // Negative: no limit.
    double time_limit_seconds = -1.0;
    // The line passes the program's bytes unchanged while it runs (no
    // character translation by a modem bank). Off for a program that
    // writes the host's own character set and should be shown as the
    // host's text is.
    bool transparent = true;
};

// Handing the real terminal to an interactive child and taking it back. The
// terminal's raw mode belongs to the console; these put it back to cooked
// mode and restore it afterwards.
struct ConsoleHandOver {
    // True when the host has no console of its own (a service, a stdio line):
    // an interactive program is refused at once.
    bool headless = false;
    std::function<void()> suspend;
    std::function<void()> resume;
};

// ------------------------------------------------------------ helpers

// Finds a program the way the boards' DOS names expect: "CVCONF.EXE" finds
// cvconf, "CVUSER" finds cvuser. A name without "/" is looked up in each
// directory of `search_path` (a PATH-style list; an empty entry is the
// current directory) in turn; a name with a directory part ("/" or "\\", or
// a drive "X:") is looked up in that directory only, mapped as a stored path
// (host_path in platform/files.h). In each directory the exact name is tried first, then the name
// ignoring ASCII case, then, for a name ending in ".EXE" or ".COM" (any
// case), the name without that extension, exact and then ignoring case.
// Only executable regular files count; among several entries differing only
// in case the lowest in byte order wins. Returns the host path found.
std::optional<std::string> find_program(std::string_view name, std::string_view search_path);
// The same along the PATH of this process (unset: "/bin:/usr/bin").
std::optional<std::string> find_program(std::string_view name);

// The directory holding the running program (from /proc/self/exe), or
// empty when it cannot be told.
std::string own_program_directory();

// Splits a DOS-style command tail into arguments: blanks (space, tab)
// separate, a double-quoted stretch keeps its blanks (the quotes are
// dropped). No other character is special.
std::vector<std::string> split_arguments(std::string_view tail);

// The argument vector that runs `dos_arguments` through the command
// interpreter `comspec` (empty: /bin/sh): "/c command" (any case) becomes
// {interpreter, "-c", "command"}, empty arguments run the interpreter
// alone, and any other text is taken as a command as well.
std::vector<std::string> shell_argv(std::string_view comspec, std::string_view dos_arguments);

// ------------------------------------------------------------ the runner

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // Runs argv[0] (found with find_program along PATH, or the environment's
    // PATH override in `options`) with the given arguments and waits for it.
    // The child shares our terminal and standard streams.
    virtual RunResult run(const std::vector<std::string>& argv, const RunOptions& options) = 0;

    // Runs "/c command" (or other arguments) through COMSPEC, as shell_argv.
    virtual RunResult run_shell(std::string_view dos_arguments, const RunOptions& options) = 0;

    // The sysop's interactive shell on the real terminal: COMSPEC with no
    // arguments, between console.suspend() and console.resume(). Refused
    // (not started, error 1) when headless, when options.null_stdio is set,
    // or when standard input and output are not a terminal, so a shell is
    // never opened on a caller's line. SIGINT and SIGQUIT are ignored by
    // the host meanwhile, and the terminal's foreground group is ours again
    // afterwards.
    virtual RunResult run_interactive_shell(const ConsoleHandOver& console,
                                            const RunOptions& options) = 0;

    // Runs argv on a pseudo-terminal (raw, 80 x 25, its controlling terminal
    // in a session of its own) whose other side is `port`, relaying both
    // ways until the program has ended and what it wrote has been sent. The
    // carrier dropping (or the port closing) hangs the program up. After the
    // program has ended, a terminal still held open by something it left
    // behind is read for one more quiet second, and a line that takes none
    // of the last output for 30 seconds is given up. Caller input that
    // arrives after the program ended stays in the port for the host. Every
    // wait goes through `clock`; it must let real time pass, since the
    // program runs in it. A stop request of the clock hangs the program up
    // as a lost carrier does, and the call returns.
    //
    // A program that flushes its terminal just before it ends (sz does, after
    // its closing "OO") may lose those last bytes if they were not read yet;
    // the pseudo-terminal's flush discards them on our side.
    virtual RunResult run_on_port(const std::vector<std::string>& argv, ComPort& port,
                                  Clock& clock, const PortRunOptions& options) = 0;
};

// The real runner: fork/exec, waitpid, openpty.
class SystemProcessRunner final : public ProcessRunner {
public:
    RunResult run(const std::vector<std::string>& argv, const RunOptions& options) override;
    RunResult run_shell(std::string_view dos_arguments, const RunOptions& options) override;
    RunResult run_interactive_shell(const ConsoleHandOver& console,
                                    const RunOptions& options) override;
    RunResult run_on_port(const std::vector<std::string>& argv, ComPort& port, Clock& clock,
                          const PortRunOptions& options) override;
};

}  // namespace cvn::platform
