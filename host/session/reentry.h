// Which session operations may run inside which.
//
// Output polls input and input writes output, so the session nests:
//
//   OUT_CHAR, OUT_TEXT, OUT_LINE -> POLL_KEYS, on every run of output
//   OUT_LINE                     -> OPTION_INPUT, for "More: "
//   POLL_KEYS                    -> OUT_LINE ("^c"), the time checks' texts,
//                                   GET_KEY (a ^S pause), SYSOP_KEY, CHAT
//   GET_KEY                      -> the same console keys and chat, and the
//                                   inactivity texts
//   SYSOP_KEY                    -> any output: status lines, SHOW_FILE, the
//                                   shell
//   CHAT                         -> SHOW_FILE and INPUT_LINE: a session of
//                                   its own inside whatever was running
//
// The rule:
//   1. Each of these may run inside any other, and each keeps the state it
//      borrows (the line being typed, the output abort state) and gives it
//      back, so the outer one carries on where it was.
//   2. CHAT never runs inside a chat: the request that would start another
//      one ends the running one instead.
//   3. Key polls nest at most MAX_POLL_DEPTH deep. The deepest chain the
//      host has (output, its poll, a chat, its input, a console key, the
//      file it shows, that output's poll, the "^c" it echoes) stays well
//      inside; a deeper one is a loop in which a poll's own output starts
//      the same work again, and would end in a stack overflow.
//
// A breach is a fault of the host, never of a caller. With the checks fatal
// (tests and debug builds) the process stops at once, naming the breach;
// otherwise the re-entry is refused and the operation outside goes on.
#pragma once

#include <string_view>

#include "host/session/session_state.h"

namespace cvn::host {

struct Host;

inline constexpr int MAX_POLL_DEPTH = 12;

// Reports a breach of the rule: stops the process when the checks are
// fatal, otherwise returns, and the caller refuses what was asked.
void reentry_breach(Host& h, std::string_view what);

// One key poll, counted for rule 3 while it runs.
class PollFrame {
public:
    explicit PollFrame(Host& h);
    ~PollFrame();
    PollFrame(const PollFrame&) = delete;
    PollFrame& operator=(const PollFrame&) = delete;
    // True when this poll would nest too deep: it must do nothing.
    bool refused() const { return refused_; }

private:
    Host& h_;
    bool refused_ = false;
};

}  // namespace cvn::host
