// `cvmodem --attach`: a program run on a pseudo-terminal whose other side is
// a modem's COM port, as a door started by the node's script reaches the
// caller. The port is closed without dropping DTR, so the call stays held
// for whatever attaches next.
#pragma once

#include <string>
#include <vector>

namespace cvn::modem {

// Runs argv[0] with its arguments; returns its exit status (128 + signal
// when it was killed), or 1 with a message on stderr when it cannot start.
// Its bytes reach the caller unchanged, unless `translate`: then it is taken
// to write the host's character set, translated for the caller's terminal
// as the host's own output is.
int run_attached(const std::string& socket_path, const std::vector<std::string>& argv, bool translate = false);

}  // namespace cvn::modem
