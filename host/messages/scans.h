// Walking a conference other than in order: the quick scan listing, the
// text search, the walks through the messages addressed to the caller or
// written by the caller, and zip-read over the conferences of the caller's
// zip set. Each message found is shown and the read prompt runs with the
// scan's own prompt text.
#pragma once

#include <string>

namespace cvn::host {

struct Host;

// Dots that grow to five and are rubbed out again while a walk goes on.
struct ProgressMarks {
    int count = 0;
    bool dots = true;
    // Writes a mark when `item` is a multiple of `interval`.
    void mark(Host& h, long item, long interval);
};

// The message commands Q and S: "Start #" (S first asks the text) and the
// quick scan or search from there.
void SCAN_START(Host& h, bool search);
// The listing from ReaderState::scan_start on.
void QUICK_SCAN(Host& h);
// The messages from ReaderState::scan_start + 1 on holding `text` (any case)
// in a name, the subject or a line.
void TEXT_SEARCH(Host& h, const std::string& text);
// Conference n's messages addressed to / written by the caller.
void YOUR_MESSAGES_SCAN(Host& h, int n);
void FROM_YOU_SCAN(Host& h, int n);
// The message command Z.
void ZIP_READ(Host& h);

}  // namespace cvn::host
