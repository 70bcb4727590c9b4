// Writing a message: the header dialogue (public, reply, private letter,
// comment to the sysop), line-by-line text entry into the edit buffer, and
// the hand-over to SAVE_MESSAGE through the line editor. Post with a preset
// header serves display files (~M) and carries its own text file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "global/messages.h"
#include "host/messages/messages_state.h"

namespace cvn::host {

struct Host;

// Upper-case, then lower-case every letter that follows a non-blank.
std::string NAME_CASE(std::string_view name);

// Empties WHOFROM, WHOTO and SUBJECT, flags 0, BOARDNO the current
// conference, HEADER_FLAG 255 and DATETIME now.
void prepare_outgoing(Host& h);

// Clears save/abort/continue requests and the header listing.
void clear_entry_flags(Host& h);

// The header dialogue, text entry and line editor. True when the message
// was saved.
bool ENTER_MESSAGE(Host& h);

// Line-by-line entry into the edit buffer from line count `start`, at most
// `max_lines` lines; returns (and stores) the new line count.
int TEXT_ENTRY(Host& h, int start, int max_lines);

// The read prompt's "E": the loaded message (current header and read
// buffer) is edited and saved over itself.
void EDIT_MESSAGE(Host& h);

// Posts with a header from the parameter string "file/Tto/Ssubject/Ffrom":
// with a file its lines are saved at once, quietly; without, the caller
// writes the text.
void PRESET_POST(Host& h, std::string_view params);

// The menu command POST (and the read prompt's "P"): a new message in the
// current conference when the caller may post there, else prompt 54. Time
// warnings are off meanwhile.
void POST_COMMAND(Host& h);

// The menu command COMM: a comment to the sysop, saved in conference 0.
void COMMENT_COMMAND(Host& h);

// The read prompt's Reply: sets the reply context, enters the message with
// time warnings off, clears the context. True when it was saved.
bool ENTER_REPLY(Host& h, const ReplyContext& parent);

// The display-file command ~M: "n text" posts `text` in conference n
// (0..highest) through PRESET_POST, the previous conference restored after.
// A bad number does nothing. Returns true (it takes the rest of the line).
bool DISPLAY_POST(Host& h, std::string_view rest);

}  // namespace cvn::host
