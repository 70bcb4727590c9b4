// Helper of the utility benchmarks (bench/listord.sh, bench/usrprune.sh):
// makes large fixtures with the project's own record codec and runs a
// program while measuring its wall time and peak memory.
//
//   utilbench listing N LISTING ENTRIES   N entries in random order; LISTING
//                                          is the listing (3 header lines),
//                                          ENTRIES the same entry lines alone
//   utilbench users N FILE                 N user records, every 7th killed,
//                                          every 3rd last on 400 days ago
//   utilbench run CMD ARG...               runs CMD; prints "seconds maxrss_kb exit"
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "global/dates.h"
#include "global/user.h"

namespace {

int make_listing(long n, const char* listing_path, const char* entries_path) {
    std::mt19937_64 rng(12345);
    std::string listing = "Files of the benchmark area\r\nUploaded by callers\r\n\r\n";
    std::string entries;
    char line[128];
    for (long i = 0; i < n; ++i) {
        char name[13];
        for (int k = 0; k < 8; ++k) name[k] = static_cast<char>('A' + rng() % 26);
        name[8] = '.';
        for (int k = 9; k < 12; ++k) name[k] = static_cast<char>('A' + rng() % 26);
        name[12] = '\0';
        const int len = std::snprintf(line, sizeof line, "%-13s%8lu  %02d/%02d/%02d  Description of file %ld\r\n",
                                      name, static_cast<unsigned long>(rng() % 10000000), 1 + static_cast<int>(rng() % 12),
                                      1 + static_cast<int>(rng() % 28), static_cast<int>(rng() % 100), i);
        listing.append(line, static_cast<std::size_t>(len));
        entries.append(line, static_cast<std::size_t>(len));
    }
    std::ofstream(listing_path, std::ios::binary) << listing;
    std::ofstream(entries_path, std::ios::binary) << entries;
    return 0;
}

int make_users(long n, const char* path) {
    const std::time_t now = std::time(nullptr);
    auto days_ago = [&](int d) {
        const std::time_t t = now - static_cast<std::time_t>(d) * 86400;
        std::tm tm{};
        localtime_r(&t, &tm);
        return cvn::pack_date_time({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 12, 0, 0});
    };
    const int32_t recent = days_ago(2), old = days_ago(400);
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    for (long i = 0; i < n; ++i) {
        cvn::USERRECORD u;
        u.NAME = "USER NUMBER " + std::to_string(i);
        u.PASSWORD = "PW";
        u.ACCESSLEVEL = static_cast<uint8_t>(10 + i % 90);
        u.LAST_ON = (i % 3 == 0) ? old : recent;
        cvn::SETBIT(u.FLAGS, cvn::U_KILLED, i % 7 == 0);
        const auto b = u.bytes();
        if (std::fwrite(b.data(), 1, b.size(), f) != b.size()) return 1;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

int run(char** argv) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %ld %d\n", secs, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "listing" && argc == 5) return make_listing(std::atol(argv[2]), argv[3], argv[4]);
    if (cmd == "users" && argc == 4) return make_users(std::atol(argv[2]), argv[3]);
    if (cmd == "run" && argc >= 3) return run(argv + 2);
    std::fprintf(stderr, "usage: utilbench listing N LISTING ENTRIES | users N FILE | run CMD ARG...\n");
    return 2;
}
