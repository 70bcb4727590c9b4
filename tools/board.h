// The board initialiser: a complete board that a caller can use at once,
// written into one directory with the record formats of the suite.
//
//   DIR/WORK             CNFIG<n>.CVN, CONFRNCE.CVN, USERFILE.CVN, the
//                        logon's display files; cvmodem's MODEM.<n> go here
//   DIR/SCRATCH
//   DIR/MESSAGES         message bases of both conferences
//   DIR/PUBLIC           MENUS.CVN and the command files
//   DIR/PUBLIC/FILES     the file directory
//
// Files that already exist are left alone, so running it again only adds
// what is missing (more nodes, a deleted display file) and never touches a
// sysop's edits or the callers in the user file. The one exception: a board
// given more than one node gets the multi-node flag (UNDER_NETWORK) in the
// configurations it already has, without which a node whose open of a
// shared file meets another node's lock would end with "Fatal Disk Error".
#pragma once

#include <string>
#include <vector>

namespace cvn::tools {

struct BoardOptions {
    std::string dir;  // host directory of the board (created when missing)
    int nodes = 1;    // CNFIG1.CVN .. CNFIG<nodes>.CVN
    // When set (a letter), stored paths are "X:\WORK" ... and the sysop maps
    // the drive with CVN_DRIVE_X=dir; otherwise the absolute host paths.
    char drive = 0;
};

struct BoardResult {
    int code = 0;                      // 0 done, 1 a file or directory failed, 3 a path too long
    std::vector<std::string> written;  // host paths created this run
    std::vector<std::string> kept;     // host paths that were there already
    std::vector<std::string> updated;  // configurations given the multi-node flag
    std::string error;                 // what failed
};

// The stored form (as records hold it) of a directory of the board:
// "" is the board itself, "WORK", "PUBLIC\FILES", ...
std::string stored_path(const BoardOptions& o, const std::string& sub);

BoardResult write_board(const BoardOptions& o);

}  // namespace cvn::tools
