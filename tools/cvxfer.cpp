// cvxfer: the board's Zmodem protocol program. It runs the system's sz or
// rz on the terminal it was given (the caller's line, relayed by the host)
// and afterwards writes one transfer-log line per file to the file named by
// DSZLOG, in the columns the host reads:
//
//   1 status, 2-8 bytes, 10-14 speed, 20-23 cps, 51- the file's path.
//
//   cvxfer [SPEED] send @LIST | FILE...   send the files (LIST: one path a line)
//   cvxfer [SPEED] receive                receive into the current directory
//
// The exit code is that of sz or rz (127 when it could not be started).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/pipe_relay.h"

namespace {

using namespace cvn;

struct Done {
    char status;
    std::int64_t bytes;
    std::string path;
};

// Wider numbers would push the path out of its column: the fields are held
// to what their columns take.
std::string log_line(const Done& d, long cps, unsigned speed) {
    char buf[128];
    const long long bytes = d.bytes > 9999999 ? 9999999 : d.bytes;
    const long shown_cps = cps > 9999 ? 9999 : cps;
    std::snprintf(buf, sizeof buf, "%c%7lld %5u bps %4ld cps %3u errors %5u %4u ", d.status, bytes,
                  speed > 99999 ? 99999u : speed, shown_cps, 0u, 0u, 1024u);
    return std::string(buf) + d.path + "\r\n";
}

void write_log(const std::vector<Done>& done, double seconds, unsigned speed) {
    const auto where = platform::get_env("DSZLOG");
    if (!where || where->empty()) return;
    std::int64_t total = 0;
    for (const auto& d : done) total += d.bytes;
    const long cps = seconds > 0 ? static_cast<long>(static_cast<double>(total) / seconds) : static_cast<long>(total);
    std::string text;
    for (const auto& d : done) text += log_line(d, cps, speed);
    platform::append_file_text(*where, text);
}

unsigned line_speed = 19200;  // the connect speed, when the host gave it

// sz and rz run on pipes, not on our terminal: at their end they flush the
// terminal they were given, which would drop the last bytes they sent
// ("OO") before the host had read them.
int run(const std::vector<std::string>& argv) {
    const platform::RunResult r = platform::run_through_pipes(argv);
    if (!r.started) return 127;
    return r.exit_code;
}

int send(const std::vector<std::string>& names) {
    std::vector<std::string> files;
    for (const auto& n : names) {
        if (!n.empty() && n[0] == '@') {
            std::vector<std::string> lines;
            platform::read_text_lines(n.substr(1), lines);
            for (const auto& l : lines)
                if (!l.empty()) files.push_back(platform::host_path(l));
        } else {
            files.push_back(platform::host_path(n));
        }
    }
    if (files.empty()) return 2;
    std::vector<std::string> argv = {"sz", "-q", "-b"};
    argv.insert(argv.end(), files.begin(), files.end());
    const auto start = std::chrono::steady_clock::now();
    const int rc = run(argv);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<Done> done;
    for (const auto& f : files) done.push_back({rc == 0 ? 'Z' : 'E', platform::file_size(f), f});
    write_log(done, seconds, line_speed);
    return rc;
}

std::map<std::string, std::pair<std::uint64_t, std::uint32_t>> snapshot() {
    std::vector<platform::DirEntry> found;
    platform::find_files("*.*", platform::attr::archive, found);
    std::map<std::string, std::pair<std::uint64_t, std::uint32_t>> out;
    for (const auto& e : found) out[e.name] = {e.size, e.time};
    return out;
}

int receive() {
    const auto before = snapshot();
    const auto start = std::chrono::steady_clock::now();
    // Restricted: the sender's names never leave this directory.
    const int rc = run({"rz", "-q", "-b", "-R"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<Done> done;
    for (const auto& [name, info] : snapshot()) {
        const auto was = before.find(name);
        if (was != before.end() && was->second == info) continue;
        // A file still there after a failed receive is incomplete.
        done.push_back({rc == 0 ? 'R' : 'E', static_cast<std::int64_t>(info.first), name});
    }
    write_log(done, seconds, line_speed);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && !args[0].empty() && args[0].find_first_not_of("0123456789") == std::string::npos) {
        line_speed = static_cast<unsigned>(std::strtoul(args[0].c_str(), nullptr, 10));
        args.erase(args.begin());
    }
    if (!args.empty() && args[0] == "send") return send({args.begin() + 1, args.end()});
    if (args.size() == 1 && args[0] == "receive") return receive();
    std::fprintf(stderr, "usage: cvxfer [SPEED] send @LIST | FILE...\n       cvxfer [SPEED] receive\n");
    return 2;
}
