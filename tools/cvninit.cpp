// cvninit - write a ready-to-call board into a directory.
//
//   cvninit [--drive X] DIR [NODES]
//
// Exit codes: 0 done, 1 a file could not be written, 2 bad arguments,
// 3 a stored path would not fit its record field.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/board.h"

namespace {

// Returns the exit code for bad arguments, so that main can print the help and leave in one
// statement.
int usage() {
    std::fprintf(stderr,
                 "usage: cvninit [--drive X] DIR [NODES]\n"
                 "  writes the configuration of nodes 1..NODES (default 1), the conferences,\n"
                 "  the menus and the display files of a new board into DIR; files already\n"
                 "  there are kept. With --drive X the records name X:\\WORK ... and the\n"
                 "  programs need CVN_DRIVE_X=DIR.\n");
    return 2;
}

}  // namespace

// Checks the arguments completely before write_board runs, so a bad command line creates nothing.
int main(int argc, char** argv) {
    cvn::tools::BoardOptions o;
    int i = 1;
    // The option is recognised only as the first argument; after it, i points at DIR.
    if (i < argc && std::string(argv[i]) == "--drive") {
        if (i + 1 >= argc) return usage();
        const std::string d = argv[i + 1];
        if (d.size() != 1 || !std::isalpha(static_cast<unsigned char>(d[0]))) return usage();
        o.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(d[0])));
        i += 2;
    }
    if (i >= argc || argc - i > 2) return usage();
    o.dir = argv[i];
    if (o.dir.empty()) return usage();
    if (i + 1 < argc) {
        char* end = nullptr;
        const long n = std::strtol(argv[i + 1], &end, 10);
        // Rejects trailing characters such as "5x". An empty argument converts to 0 and a number
        // too large for long is clamped to its limit, so the range test catches both.
        if (!end || *end || n < 1 || n > 255) return usage();
        o.nodes = static_cast<int>(n);
    }

    const cvn::tools::BoardResult r = cvn::tools::write_board(o);
    // Printed before the result code is looked at, so a run that failed halfway still lists what
    // it changed.
    for (const auto& p : r.updated) std::printf("multi-node flag set in %s\n", p.c_str());
    for (const auto& p : r.written) std::printf("wrote %s\n", p.c_str());
    if (r.code != 0) {
        std::fprintf(stderr, "cvninit: %s\n", r.error.c_str());
        return r.code;
    }
    // Kept files are not counted, so a repeated run on a complete board ends up here.
    if (r.written.empty() && r.updated.empty()) std::printf("%s: nothing missing, nothing written\n", o.dir.c_str());
    std::printf("work directory %s\n", cvn::tools::stored_path(o, "WORK").c_str());
    if (o.drive) std::printf("set CVN_DRIVE_%c to the board directory before starting its programs\n", o.drive);
    return 0;
}
