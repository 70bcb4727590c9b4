// The checks of the re-entry rule.
#include "host/session/reentry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/core/host.h"

namespace cvn::host {

void reentry_breach(Host& h, std::string_view what) {
    if (!h.in.reentry.fatal) return;
    // Standard error, not the session: the session is what broke the rule.
    const std::string text = "re-entry breach: " + std::string(what) + "\n";
    std::fputs(text.c_str(), stderr);
    std::abort();
}

PollFrame::PollFrame(Host& h) : h_(h) {
    if (h.in.reentry.poll_depth >= MAX_POLL_DEPTH) {
        refused_ = true;
        reentry_breach(h, "key polls nested more than " + std::to_string(MAX_POLL_DEPTH) + " deep");
        return;
    }
    ++h.in.reentry.poll_depth;
}

PollFrame::~PollFrame() {
    if (!refused_) --h_.in.reentry.poll_depth;
}

}  // namespace cvn::host
