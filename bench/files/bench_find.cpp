// FIND (the listing search) over one area whose listing holds 100,000
// entries must run at no less than a third of the speed of `grep -i` for the
// same text over the same file, both timed in this run. Plain program, run
// by `make bench`; exit status 1 when the bound is missed.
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
#include "global/files.h"
#include "global/messages.h"
#include "host/core/host.h"
#include "host/files/files.h"
#include "platform/files.h"

using namespace cvn;

namespace {

constexpr int ENTRIES = 100000;

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double grep_ms(const std::string& text, const std::string& file) {
    std::fflush(stdout);
    const double t0 = now_ms();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) ::_exit(3);
        ::execlp("grep", "grep", "-i", text.c_str(), file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) std::exit(2);
    return now_ms() - t0;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/cvn-bench-find-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    bench::LocalHost box(dir);
    host::Host& h = box.h;
    h.session.access_level = 255;
    h.session.screen_on = false;
    h.conferences.current.FILE_DIRECTORY = dir;
    AREA_RECORD_TYPE a = AREA_RECORD_TYPE::blank();
    a.NAME = "Everything";
    a.FILE_DIRECTORY = dir;
    a.FILE_LIST_FILENAME = "FILES";
    platform::write_file_bytes(dir + "/FILEAREA.CVN", a.bytes());

    // Entries of one line and of two, as uploads leave them; one in ten
    // thousand holds the text searched for.
    std::string listing;
    char line[160];
    for (int i = 0; i < ENTRIES; ++i) {
        std::snprintf(line, sizeof line, "F%07d.ZIP  %8d  03/07/91  %s archive number %d of the collection\r\n", i,
                      1000 + i, i % 10000 == 0 ? "Needle" : "Plain", i);
        listing += line;
        if (i % 3 == 0) listing += std::string(31, ' ') + "| a second line of description\r\n";
    }
    platform::write_file_text(dir + "/FILES", listing);

    std::vector<double> ours, grep;
    for (int run = 0; run < 5; ++run) {
        const double t0 = now_ms();
        host::SEARCH_LISTINGS(h, "NEEDLE");
        ours.push_back(now_ms() - t0);
        grep.push_back(grep_ms("needle", dir + "/FILES"));
    }
    const double find = median(ours), g = median(grep);
    std::printf("FIND over %d entries (%zu bytes): %.1f ms; grep -i: %.1f ms; ratio %.2f (bound 3)\n", ENTRIES,
                listing.size(), find, g, find / g);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return find <= 3 * g ? 0 : 1;
}
