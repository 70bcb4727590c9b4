// The line editor: the "Edit (? for choices): " loop over the edit buffer
// of host/messages/entry.h - save, abort, list, replace, insert, continue,
// delete, edit within a line, new subject, editor toggle, spelling, cut and
// paste from the parent, return receipt and carbon copies.
#pragma once

#include <string>

namespace cvn::host {

struct Host;

// Runs until the message is saved or abandoned; a lost connection saves
// what was typed with "<NO CARRIER>" as its last line. True when saved.
bool LINE_EDITOR(Host& h);

// Saving (S): "<NO CARRIER>" appended when offline, SAVE_MESSAGE, and the
// second copy of network mail addressed to a user of this system.
bool save_entry(Host& h);

// Lines a..b of the edit buffer (with the header when it is wanted).
void list_lines(Host& h, int a, int b);

// "Line # 1-<count>: " - a line number, 0 for an empty buffer.
int ask_line_number(Host& h);

// The header of the parent as cut and paste and the full-screen editor
// show it.
void show_parent_header(Host& h);

// Cut and paste from the parent of a reply (O): the chosen lines go after
// the last line, quoted; "There is no original message." outside a reply.
void cut_paste_command(Host& h);

}  // namespace cvn::host
