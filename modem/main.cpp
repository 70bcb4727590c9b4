// cvmodem: the modem bank, or a program attached to one of its COM ports.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modem/attach.h"
#include "modem/bank.h"
#include "platform/clock.h"
#include "platform/signals.h"

namespace {

// A count of 0 or more, whole.
bool parse_count(const std::string& s, unsigned& out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 10);
    if (s.empty() || s[0] == '-' || !end || *end || v > 1000000) return false;
    out = static_cast<unsigned>(v);
    return true;
}

int usage(const std::string& why = {}) {
    if (!why.empty()) std::fprintf(stderr, "cvmodem: %s\n", why.c_str());
    std::fprintf(stderr,
                 "usage: cvmodem [--listen ADDR:PORT]... [--ssh ADDR:PORT]... [--host-key FILE]\n"
                 "               [--hold SECONDS] [--per-minute N] [--concurrent N]\n"
                 "               [--exempt ADDR,...] SOCKET...\n"
                 "       cvmodem --attach SOCKET [--translate] -- PROGRAM [ARG...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--attach") {
        const bool translate = args.size() > 2 && args[2] == "--translate";
        const std::size_t dashes = translate ? 3 : 2;
        if (args.size() < dashes + 2 || args[dashes] != "--")
            return usage("--attach needs a socket, \"--\" and a program");
        return cvn::modem::run_attached(args[1], std::vector<std::string>(args.begin() + dashes + 1, args.end()),
                                        translate);
    }

    cvn::modem::BankOptions opt;
    // The first --listen replaces the default telnet address; it and --ssh
    // are repeatable. "--listen none" leaves telnet off (an SSH-only board).
    bool listen_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--listen" || a == "--ssh") && i + 1 < args.size()) {
            const std::string& where = args[++i];
            if (where.empty()) return usage(a + " needs an address, ADDR:PORT");
            if (a == "--ssh") {
                opt.ssh.push_back(where);
                continue;
            }
            if (!listen_given) opt.listen.clear();
            listen_given = true;
            if (where != "none") opt.listen.push_back(where);
        } else if (a == "--host-key" && i + 1 < args.size()) {
            opt.host_key = args[++i];
            if (opt.host_key.empty()) return usage("--host-key needs a file name");
        } else if (a == "--hold" && i + 1 < args.size()) {
            char* end = nullptr;
            double v = std::strtod(args[++i].c_str(), &end);
            if (!end || *end || !(v >= 0)) return usage("--hold needs a number of seconds, not \"" + args[i] + "\"");
            opt.hold_seconds = v;
        } else if (a == "--per-minute" && i + 1 < args.size()) {
            if (!parse_count(args[++i], opt.throttle.per_minute))
                return usage("--per-minute needs a whole number, not \"" + args[i] + "\"");
        } else if (a == "--concurrent" && i + 1 < args.size()) {
            if (!parse_count(args[++i], opt.throttle.concurrent))
                return usage("--concurrent needs a whole number, not \"" + args[i] + "\"");
        } else if (a == "--exempt" && i + 1 < args.size()) {
            // A comma-separated list replaces the default; "" exempts nobody.
            opt.throttle.exempt.clear();
            const std::string& list = args[++i];
            std::size_t from = 0;
            while (from <= list.size()) {
                std::size_t comma = list.find(',', from);
                if (comma == std::string::npos) comma = list.size();
                if (comma > from) opt.throttle.exempt.insert(list.substr(from, comma - from));
                from = comma + 1;
            }
        } else if (a == "--") {
            for (++i; i < args.size(); ++i) opt.sockets.push_back(args[i]);
        } else if (!a.empty() && a[0] == '-') {
            const bool valued = a == "--listen" || a == "--ssh" || a == "--host-key" || a == "--hold" ||
                                a == "--per-minute" || a == "--concurrent" || a == "--exempt";
            return usage(valued ? a + " needs a value" : "unknown option " + a);
        } else {
            opt.sockets.push_back(a);
        }
    }
    if (opt.sockets.empty()) return usage("no COM-port socket given");
    if (opt.listen.empty() && opt.ssh.empty()) return usage("nothing to listen on: give --listen or --ssh");

    cvn::platform::StopSignals stop(cvn::platform::stop_on_term | cvn::platform::stop_on_int);

    cvn::platform::RealClock clock;
    cvn::modem::Bank bank(opt, clock);
    std::string error;
    if (!bank.start(error)) {
        std::fprintf(stderr, "cvmodem: %s\n", error.c_str());
        bank.shutdown();
        return 1;
    }
    bank.set_stop(stop);
    bank.run();
    return 0;
}
