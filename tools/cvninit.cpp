// cvninit - write a ready-to-call board into a directory.
//
//   cvninit [--drive X] [--sysop "FIRST LAST"] DIR [NODES]
//
// With --sysop the name becomes the board's sysop, with a user record at the
// sysop level; the password is asked on the terminal (not echoed) or read
// from standard input when that is not a terminal.
//
// Exit codes: 0 done, 1 a file could not be written, 2 bad arguments (or a
// sysop name or password refused), 3 a stored path would not fit its record
// field.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/terminal.h"
#include "tools/board.h"
#include "tools/sysop.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: cvninit [--drive X] [--sysop \"FIRST LAST\"] DIR [NODES]\n"
                 "  writes the configuration of nodes 1..NODES (default 1), the conferences,\n"
                 "  the menus and the display files of a new board into DIR; files already\n"
                 "  there are kept. With --drive X the records name X:\\WORK ... and the\n"
                 "  programs need CVN_DRIVE_X=DIR. --sysop makes that name the sysop, with an\n"
                 "  account at the sysop level; the password is asked for (or read from\n"
                 "  standard input).\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    cvn::tools::BoardOptions o;
    int i = 1;
    std::string sysop;
    bool want_sysop = false;
    while (i < argc && argv[i][0] == '-' && argv[i][1] == '-') {
        const std::string opt = argv[i];
        if (i + 1 >= argc) return usage();
        if (opt == "--drive") {
            const std::string d = argv[i + 1];
            if (d.size() != 1 || !std::isalpha(static_cast<unsigned char>(d[0]))) {
                std::fprintf(stderr, "cvninit: --drive takes one letter, not \"%s\"\n", d.c_str());
                return 2;
            }
            o.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(d[0])));
        } else if (opt == "--sysop") {
            sysop = argv[i + 1];
            want_sysop = true;
        } else {
            std::fprintf(stderr, "cvninit: unknown option %s\n", opt.c_str());
            return usage();
        }
        i += 2;
    }
    if (i >= argc || argc - i > 2) return usage();
    o.dir = argv[i];
    if (o.dir.empty()) return usage();
    if (i + 1 < argc) {
        char* end = nullptr;
        const long n = std::strtol(argv[i + 1], &end, 10);
        if (!end || *end || n < 1 || n > 255) {
            std::fprintf(stderr, "cvninit: NODES must be a number from 1 to 255, not \"%s\"\n", argv[i + 1]);
            return 2;
        }
        o.nodes = static_cast<int>(n);
    }

    const cvn::tools::BoardResult r = cvn::tools::write_board(o);
    for (const auto& p : r.updated) std::printf("multi-node flag set in %s\n", p.c_str());
    for (const auto& p : r.written) std::printf("wrote %s\n", p.c_str());
    if (r.code != 0) {
        std::fprintf(stderr, "cvninit: %s\n", r.error.c_str());
        return r.code;
    }
    if (r.written.empty() && r.updated.empty()) std::printf("%s: nothing missing, nothing written\n", o.dir.c_str());
    std::printf("work directory %s\n", cvn::tools::stored_path(o, "WORK").c_str());
    if (o.drive) std::printf("set CVN_DRIVE_%c to the board directory before starting its programs\n", o.drive);
    if (!want_sysop) return 0;

    // Never from the command line, where every user of the machine sees it.
    std::string password, again;
    if (!cvn::platform::read_secret_line("Password for " + sysop + " (1-8 characters): ", password)) {
        std::fprintf(stderr, "cvninit: no password given for %s\n", sysop.c_str());
        return 2;
    }
    if (cvn::platform::standard_input_is_terminal()) {
        if (!cvn::platform::read_secret_line("The same again: ", again) || again != password) {
            std::fprintf(stderr, "cvninit: the passwords differ; nothing changed\n");
            return 2;
        }
    }
    const std::string work = (std::filesystem::absolute(o.dir) / "WORK").lexically_normal().string();
    const cvn::tools::SysopResult s = cvn::tools::add_sysop(work, sysop, password);
    if (s.code != 0) {
        std::fprintf(stderr, "cvninit: %s\n", s.error.c_str());
        return s.code;
    }
    std::printf("%s is the sysop, with an account at the sysop level\n", sysop.c_str());
    return 0;
}
