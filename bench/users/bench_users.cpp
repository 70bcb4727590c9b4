// The user file at 100,000 users: records read by the logon's lookup of a
// known user (bound 18), and a registration at the front of the file beside
// a plain sequential copy of the same file (bound 3x). Plain program, run by
// `make bench`; exit status 1 when a bound is missed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/local_host.h"
#include "global/user.h"
#include "host/core/host.h"
#include "host/users/userfile.h"
#include "platform/files.h"

using namespace cvn;

namespace {

constexpr long USERS = 100000;
constexpr std::size_t REC = USERRECORD::SIZE;

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Names of two words from small syllable tables, sorted; unique by a number.
std::string name_of(long i) {
    static const char* first[] = {"AL", "BE", "CA", "DO", "ED", "FI", "GU", "HA", "IN", "JO", "KA", "LU", "MA", "NO"};
    static const char* last[] = {"SMITH", "JONES", "BROWN", "MILLER", "DAVIS", "WILSON", "MOORE", "TAYLOR"};
    return std::string(first[i % 14]) + std::to_string(i / 112) + " " + last[(i / 14) % 8];
}

// A plain copy of the file from start to end, 64 KiB at a time.
double plain_copy_ms(const std::string& from, const std::string& to) {
    const double t0 = now_ms();
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) std::exit(2);
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n <= 0) break;
        if (::write(out, buf.data(), static_cast<std::size_t>(n)) != n) std::exit(2);
    }
    ::close(in);
    ::close(out);
    const double t = now_ms() - t0;
    ::unlink(to.c_str());
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/cvn-bench-users-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 2;
    const std::string dir = tmpl;
    const std::string file = dir + "/USERFILE.CVN";

    std::vector<std::string> names;
    names.reserve(USERS);
    for (long i = 0; i < USERS; ++i) names.push_back(name_of(i));
    std::sort(names.begin(), names.end());
    {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(USERS * REC);
        for (const auto& n : names) {
            USERRECORD u;
            u.NAME = n;
            u.CALLING_FROM = "SOMEWHERE";
            u.ACCESSLEVEL = 20;
            const auto b = u.bytes();
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        if (platform::write_file_bytes(file, bytes) != 0) return 2;
    }

    bench::LocalHost local(dir);
    host::Host& h = local.h;

    // Logon of every known user, and of names that are not there.
    std::uint64_t most = 0, total = 0;
    long missed = 0;
    double t0 = now_ms();
    for (long i = 0; i < USERS; ++i) {
        USERRECORD key;
        key.NAME = names[static_cast<std::size_t>(i)];
        const std::uint64_t before = h.users.record_reads;
        long number = -1;
        bool found = false;
        host::FIND_USER(h, false, key, number, found);
        if (!found || number != i) ++missed;
        const std::uint64_t reads = h.users.record_reads - before;
        most = std::max(most, reads);
        total += reads;
    }
    const double lookup_ms = (now_ms() - t0) / USERS;
    std::uint64_t most_absent = 0;
    for (long i = 0; i < 1000; ++i) {
        USERRECORD key;
        key.NAME = names[static_cast<std::size_t>(i * 97)] + "X";
        const std::uint64_t before = h.users.record_reads;
        if (host::FIND_USER(h, false, key)) ++missed;
        most_absent = std::max(most_absent, h.users.record_reads - before);
    }
    const bool lookup_ok = most <= 18 && missed == 0;
    std::printf("users: logon lookup in %ld users: at most %llu record reads (mean %.2f, bound 18), "
                "%.3f ms each; unknown names: at most %llu reads; %ld wrong: %s\n",
                USERS, static_cast<unsigned long long>(most), static_cast<double>(total) / USERS, lookup_ms,
                static_cast<unsigned long long>(most_absent), missed, lookup_ok ? "PASS" : "FAIL");

    // Registration at the front, beside a plain copy of the same file, in
    // alternating runs; medians compared.
    std::vector<double> copies, inserts;
    bool inserted_ok = true;
    plain_copy_ms(file, dir + "/COPY.CVN");  // warm the cache for both
    for (int run = 0; run < 7; ++run) {
        copies.push_back(plain_copy_ms(file, dir + "/COPY.CVN"));
        USERRECORD nu;
        nu.NAME = "AAAA NEWCOMER " + std::to_string(9 - run);  // each lands before the last
        const double s = now_ms();
        if (!host::INSERT_USER(h, nu)) inserted_ok = false;
        inserts.push_back(now_ms() - s);
        USERRECORD key;
        key.NAME = nu.NAME;
        long number = -1;
        bool found = false;
        host::FIND_USER(h, false, key, number, found);
        if (!found || number != 0) inserted_ok = false;
    }
    const double copy = median(copies), insert = median(inserts);
    const double ratio = insert / copy;
    const bool sorted_ok = [&] {
        std::vector<std::uint8_t> b;
        if (platform::read_file_bytes(file, b) != 0 || b.size() != (USERS + 7) * REC) return false;
        std::string prev;
        for (std::size_t off = 0; off < b.size(); off += REC) {
            const std::string n(reinterpret_cast<const char*>(&b[off + 1]), b[off]);
            if (off != 0 && n < prev) return false;
            prev = n;
        }
        return true;
    }();
    const bool insert_ok = ratio <= 3.0 && inserted_ok && sorted_ok;
    std::printf("users: registration at the front of %ld users (%.0f MiB): %.1f ms; plain copy of the file: "
                "%.1f ms; ratio %.2f (bound 3.00); file sorted and whole: %s: %s\n",
                USERS, USERS * REC / 1048576.0, insert, copy, ratio, sorted_ok ? "yes" : "no",
                insert_ok ? "PASS" : "FAIL");

    // For comparison only: the same registration moving one record at a
    // time through reads and writes (what a file system without mappings gets).
    h.os.map_files = false;
    std::vector<double> single;
    for (int run = 0; run < 3; ++run) {
        USERRECORD nu;
        nu.NAME = "AAA NEWCOMER " + std::to_string(9 - run);
        const double s = now_ms();
        if (!host::INSERT_USER(h, nu)) inserted_ok = false;
        single.push_back(now_ms() - s);
    }
    std::printf("users: the same record by record without the mapping: %.1f ms (ratio %.2f, not bound)\n",
                median(single), median(single) / copy);

    std::filesystem::remove_all(dir);
    return lookup_ok && insert_ok ? 0 : 1;
}
