// A quick scan of all 65,000 messages of a base and a text search through
// all of them must each run at no less than a third of the speed of
// `grep -c` over the .MSG file, timed side by side in this run. Plain
// program, run by `make bench`; exit status 1 when a bound is missed.
//
// The .MSG file holds at most 65535 blocks (block numbers are 16-bit): most
// messages are a header alone, the first 500 carry a text block each. The
// search looks for a text no message holds, so it reads every message to
// the end and never stops at a prompt.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/local_host.h"
#include "global/constants.h"
#include "global/menus.h"
#include "global/messages.h"
#include "host/core/host.h"
#include "host/messages/base.h"
#include "host/messages/reader.h"
#include "host/messages/scans.h"
#include "platform/files.h"

using namespace cvn;

using bench::median;
using bench::now_ms;

namespace {

constexpr int MESSAGES = 65000;
constexpr int WITH_TEXT = 500;
constexpr const char* WANTED = "NOWHERE TO BE FOUND";

// `grep -c TEXT FILE`, the whole process timed; its exit status is 1 when
// nothing matched, which is what the search is given to look for too.
double grep_ms(const std::string& file) {
    std::fflush(stdout);  // the child must not print our buffered lines again
    const double t0 = now_ms();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) ::_exit(3);
        ::execlp("grep", "grep", "-c", WANTED, file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) std::exit(2);
    return now_ms() - t0;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/cvn-bench-scans-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 2;
    const std::string dir = tmpl;
    {
        if (!bench::write_mail_and_general(dir)) return 2;
        // Selecting the conference loads its menu: without one the call would end.
        MENU_RECORD_TYPE menu;
        for (std::size_t i = 1; i <= 64; ++i) menu.MSEL[i] = MENU_END;
        if (platform::write_file_bytes(dir + "/MENUS.CVN", menu.bytes()) != 0) return 2;
        MessageBaseImage base = empty_message_base(MESSAGES);
        base.msg.reserve(65535u * 128u);
        const std::vector<std::string> body = {"A short message body."};
        for (int i = 0; i < MESSAGES; ++i) {
            MESSAGE_RECORD_TYPE m;
            m.WHOFROM = "JOHN SMITH";
            m.WHOTO = "All";
            m.SUBJECT = "Message " + std::to_string(i + 1);
            m.REAL_NAME = "JOHN SMITH";
            m.SEQ_NO = i + 1;
            m.REPLY_TO = i > 0 && i % 3 == 0 ? i : 0;  // a third are replies: the Ref# column looks them up
            m.BOARDNO = 1;
            base.append(m, i < WITH_TEXT ? body : std::vector<std::string>{});
        }
        if (base.msg.size() / 128 > 65535) return 2;
        if (platform::write_file_bytes(dir + "/GENERAL.MSG", base.msg) != 0) return 2;
        if (platform::write_file_bytes(dir + "/GENERAL.IDX", base.idx) != 0) return 2;
    }

    bench::LocalHost local(dir);
    host::Host& h = local.h;
    h.session.conference = 1;
    h.session.user.SCRL_LINES = 0;
    // The sysop's screen off: the listing goes through the output path but
    // is not drawn into the memory screen, whose scrolling would be timed
    // instead of the scan.
    h.session.screen_on = false;
    h.session.user.NAME = "JOHN SMITH";
    // Select the conference once, so the timed runs only scan.
    if (host::OPEN_MESSAGE_BASE(h, false, 1)) return 2;
    host::CLOSE_MESSAGE_BASE(h);
    if (!h.menus.loaded) return 2;

    const std::string msg_file = dir + "/GENERAL.MSG";
    const double bytes = static_cast<double>(platform::file_size(msg_file));
    std::vector<double> greps, scans, searches;
    bool ok = true;
    grep_ms(msg_file);  // the page cache warm for all three
    for (int run = 0; run < 7; ++run) {
        greps.push_back(grep_ms(msg_file));

        h.reader.scan_start = 0;
        const std::uint64_t reads = h.messages.index_reads;
        double t0 = now_ms();
        host::QUICK_SCAN(h);
        scans.push_back(now_ms() - t0);
        if (h.messages.index_reads - reads < static_cast<std::uint64_t>(MESSAGES)) ok = false;

        h.reader.scan_start = 0;
        t0 = now_ms();
        host::TEXT_SEARCH(h, WANTED);
        searches.push_back(now_ms() - t0);
        // Nothing matched: the walk ran past the last message.
        if (h.reader.position != MESSAGES + 1 || h.messages.number != MESSAGES) ok = false;
    }
    const double grep = median(greps), scan = median(scans), search = median(searches);
    const bool scan_ok = ok && scan / grep <= 3.0;
    const bool search_ok = ok && search / grep <= 3.0;
    std::printf("scans: %d messages (%.1f MiB); grep -c of the .MSG file: %.1f ms\n", MESSAGES, bytes / 1048576.0,
                grep);
    std::printf("scans: quick scan of every message: %.1f ms, ratio %.2f (bound 3.00): %s\n", scan, scan / grep,
                scan_ok ? "PASS" : "FAIL");
    std::printf("scans: text search through every message: %.1f ms, ratio %.2f (bound 3.00): %s\n", search,
                search / grep, search_ok ? "PASS" : "FAIL");

    std::filesystem::remove_all(dir);
    return scan_ok && search_ok ? 0 : 1;
}
