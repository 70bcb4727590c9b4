// The message base at 65,000 messages. Finding and loading message 1 and
// message 60,000 must cost the same index reads (a binary search, bound 18),
// and loading every message in turn must run at no less than a third of the
// speed of `cat` reading the .MSG file, both timed in this run. Plain
// program, run by `make bench`; exit status 1 when a bound is missed.
//
// The .MSG file holds at most 65535 blocks (block numbers are 16-bit), so a
// base this full is mostly messages whose header is all there is; the first
// 500 carry a text block each.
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
#include "global/messages.h"
#include "host/core/host.h"
#include "host/messages/base.h"
#include "platform/files.h"

using namespace cvn;

using bench::median;
using bench::now_ms;

namespace {

constexpr int MESSAGES = 65000;
constexpr int WITH_TEXT = 500;

// `cat FILE > /dev/null`, the whole process timed.
double cat_ms(const std::string& file) {
    std::fflush(stdout);  // the child must not print our buffered lines again
    const double t0 = now_ms();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) ::_exit(3);
        ::execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(2);
    return now_ms() - t0;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/cvn-bench-messages-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 2;
    const std::string dir = tmpl;

    // One conference, its base written with the record codecs. Every tenth
    // sequence number was killed, so numbers and sequence numbers differ.
    if (!bench::write_mail_and_general(dir)) return 2;
    std::vector<std::int32_t> seqs;
    {
        const std::vector<std::string> body = {"A short message body."};
        std::int32_t seq = 0;
        for (int i = 1; i <= MESSAGES; ++i) {
            ++seq;
            if (seq % 10 == 0 && seq < 7000) ++seq;
            seqs.push_back(seq);
        }
        MessageBaseImage base = empty_message_base(seqs.back());
        base.msg.reserve(65535u * 128u);
        for (int i = 0; i < MESSAGES; ++i) {
            MESSAGE_RECORD_TYPE m;
            m.WHOFROM = "JOHN SMITH";
            m.WHOTO = "All";
            m.SUBJECT = "Message " + std::to_string(i + 1);
            m.REAL_NAME = "JOHN SMITH";
            m.SEQ_NO = seqs[static_cast<std::size_t>(i)];
            m.BOARDNO = 1;
            base.append(m, i < WITH_TEXT ? body : std::vector<std::string>{});
        }
        const std::vector<std::uint8_t>& msg = base.msg;
        const std::vector<std::uint8_t>& idx = base.idx;
        if (msg.size() / 128 > 65535) return 2;
        if (platform::write_file_bytes(dir + "/GENERAL.MSG", msg) != 0) return 2;
        if (platform::write_file_bytes(dir + "/GENERAL.IDX", idx) != 0) return 2;
    }

    bench::LocalHost local(dir);
    host::Host& h = local.h;
    h.session.conference = 1;
    h.session.user.SCRL_LINES = 0;

    // The read loop's way in: find the last-read sequence number, load there.
    auto find_and_load = [&](int number, std::uint64_t& reads, bool& right) {
        const std::int32_t seq = seqs[static_cast<std::size_t>(number - 1)];
        const std::uint64_t before = h.messages.index_reads;
        bool found = false;
        const int at = host::FIND_SEQ_NO(h, seq, found);
        right = found && at == number && host::LOAD_MESSAGE(h, at) && h.messages.header.SEQ_NO == seq;
        reads = h.messages.index_reads - before;
    };
    if (host::OPEN_MESSAGE_BASE(h, false, 1)) return 2;
    std::uint64_t first_reads = 0, far_reads = 0;
    bool first_ok = false, far_ok = false;
    find_and_load(1, first_reads, first_ok);
    find_and_load(60000, far_reads, far_ok);
    std::uint64_t most = 0;
    for (int n = 1; n <= MESSAGES; n += 97) {
        std::uint64_t r = 0;
        bool ok = false;
        find_and_load(n, r, ok);
        if (!ok) first_ok = false;
        most = std::max(most, r);
    }
    host::CLOSE_MESSAGE_BASE(h);
    const bool search_ok = first_ok && far_ok && first_reads <= 18 && far_reads <= 18 && most <= 18 &&
                           (first_reads > far_reads ? first_reads - far_reads : far_reads - first_reads) <= 1;
    std::printf("messages: find and load in %d messages: message 1 %llu index reads, message 60000 %llu "
                "(at most %llu over every 97th, bound 18): %s\n",
                MESSAGES, static_cast<unsigned long long>(first_reads), static_cast<unsigned long long>(far_reads),
                static_cast<unsigned long long>(most), search_ok ? "PASS" : "FAIL");

    // Every message in turn, in one shared open, beside cat of the .MSG.
    const std::string msg_file = dir + "/GENERAL.MSG";
    const double bytes = static_cast<double>(platform::file_size(msg_file));
    std::vector<double> cats, loads;
    bool load_ok = true;
    cat_ms(msg_file);  // the page cache warm for both
    for (int run = 0; run < 7; ++run) {
        cats.push_back(cat_ms(msg_file));
        const double t0 = now_ms();
        if (host::OPEN_MESSAGE_BASE(h, false, 1)) return 2;
        for (int n = 1; n <= MESSAGES; ++n)
            if (!host::LOAD_MESSAGE(h, n)) load_ok = false;
        host::CLOSE_MESSAGE_BASE(h);
        loads.push_back(now_ms() - t0);
        if (h.messages.header.SEQ_NO != seqs.back()) load_ok = false;
    }
    const double cat = median(cats), load = median(loads);
    const double ratio = load / cat;
    const bool speed_ok = load_ok && ratio <= 3.0;
    std::printf("messages: loading all %d messages (%.1f MiB): %.1f ms (%.0f MiB/s); cat of the .MSG file: %.1f ms "
                "(%.0f MiB/s); ratio %.2f (bound 3.00): %s\n",
                MESSAGES, bytes / 1048576.0, load, bytes / 1048576.0 / (load / 1000.0), cat,
                bytes / 1048576.0 / (cat / 1000.0), ratio, speed_ok ? "PASS" : "FAIL");

    std::filesystem::remove_all(dir);
    return search_ok && speed_ok ? 0 : 1;
}
