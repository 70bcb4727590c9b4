// A process runner for tests: nothing is started. Every call is recorded,
// and a test-supplied action plays the program (writes the files it would
// leave, sends the bytes a door would send on the port) and gives its
// result.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace cvn::platform {

class FakeProcessRunner final : public ProcessRunner {
public:
    enum class Kind { run, shell, interactive_shell, on_port };
    struct Call {
        Kind kind = Kind::run;
        std::vector<std::string> argv;  // run, on_port
        std::string dos_arguments;      // shell
        PortRunOptions options;         // the mirror and speed only for on_port
    };

    // Plays the program; `port` is set for run_on_port. Unset: the program
    // starts and ends with exit code 0.
    std::function<RunResult(const Call&, ComPort* port)> action;
    std::vector<Call> calls;

    RunResult run(const std::vector<std::string>& argv, const RunOptions& options) override {
        Call c;
        c.kind = Kind::run;
        c.argv = argv;
        static_cast<RunOptions&>(c.options) = options;
        return play(std::move(c), nullptr);
    }
    RunResult run_shell(std::string_view dos_arguments, const RunOptions& options) override {
        Call c;
        c.kind = Kind::shell;
        c.dos_arguments = std::string(dos_arguments);
        static_cast<RunOptions&>(c.options) = options;
        return play(std::move(c), nullptr);
    }
    // Refused when headless, as the real one is; otherwise the action runs
    // between suspend and resume.
    RunResult run_interactive_shell(const ConsoleHandOver& console,
                                    const RunOptions& options) override {
        Call c;
        c.kind = Kind::interactive_shell;
        static_cast<RunOptions&>(c.options) = options;
        if (console.headless || options.null_stdio) {
            calls.push_back(std::move(c));
            RunResult refused;
            refused.error = 1;
            return refused;
        }
        if (console.suspend) console.suspend();
        RunResult r = play(std::move(c), nullptr);
        if (console.resume) console.resume();
        return r;
    }
    RunResult run_on_port(const std::vector<std::string>& argv, ComPort& port, Clock&,
                          const PortRunOptions& options) override {
        Call c;
        c.kind = Kind::on_port;
        c.argv = argv;
        c.options = options;
        return play(std::move(c), &port);
    }

private:
    RunResult play(Call c, ComPort* port) {
        calls.push_back(c);
        if (action) return action(c, port);
        RunResult r;
        r.started = true;
        r.exit_code = 0;
        return r;
    }
};

}  // namespace cvn::platform
