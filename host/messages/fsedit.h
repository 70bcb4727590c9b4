// The full-screen message editor: the edit buffer on the caller's ANSI
// screen with absolute cursor positioning, redrawing only the rows whose
// text changed.
#pragma once

#include <string>
#include <vector>

namespace cvn::host {

struct Host;

struct FullScreenState {
    bool insert = true;  // kept from one use to the next
    // What each text row showed when last drawn (a row per visible line).
    std::vector<std::string> row_copy;
    bool full_redraw = true;
    int top = 1;
};

// Edits lines 1..POST_LINES; the line count becomes the last used line.
void FULL_SCREEN_EDIT(Host& h);

// The text rows the editor shows: 17 for a remote caller, the local
// screen's rows less 7 (never more than 17) at the console.
int visible_rows(const Host& h);

}  // namespace cvn::host
