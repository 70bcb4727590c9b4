// Running a program between pipes of our own while we relay them to our
// standard input and output: for a program that would flush a terminal it
// was given (sz does at its end, and the bytes it sent last but nobody had
// read yet are lost). On pipes nothing it writes is ever discarded.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace cvn::platform {

// Runs argv[0] (looked up along PATH) with its standard input and output on
// pipes relayed to ours and its standard error on /dev/null; returns when
// it has ended and everything it wrote has been passed on. Input that
// arrives for it after it ended is left unread.
RunResult run_through_pipes(const std::vector<std::string>& argv);

}  // namespace cvn::platform
