// Reading a conference: the read loop from the caller's last-read message,
// the four-line message header and text, and the read prompt with its
// commands (jump, non-stop, re-read, kill, lock, mother read, reply,
// transfer, validate, help). The scans and the mail commands that run the
// prompt are in scans.h and mail.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/messages/messages_state.h"

namespace cvn::host {

struct Host;

// The message command entry: one letter (A C F P I M Q S R Z) with the
// parameter string of a preset post (I).
void MESSAGE_COMMAND(Host& h, char letter, std::string_view params = {});

// The menu command READ: prompt 55 when the caller may not read the current
// conference, else the read loop from LAST_READ.
void READ_COMMAND(Host& h);

// The read loop; `from_last_read` looks the start up from LAST_READ of the
// current conference, `prompt_first` asks before showing anything.
void READ_LOOP(Host& h, bool from_last_read, bool prompt_first);

// Shows message m of the current conference: the header, the text, and
// marks it received when it is addressed to the caller.
void SHOW_MESSAGE(Host& h, int m);

// Sets M_RECEIVED on the current message in its base.
void MARK_RECEIVED(Host& h);

// The read prompt: asks with the expanded template and runs the command
// until one ends the prompt.
void READ_PROMPT(Host& h, std::string_view templ);

// The commands the prompt runs. REREAD_MESSAGE is true when the prompt
// ends (the message is gone).
void NON_STOP_READ(Host& h);
bool REREAD_MESSAGE(Host& h);
void KILL_AT_PROMPT(Host& h);
void LOCK_MESSAGE(Host& h);
void MOTHER_READ(Host& h);
void REPLY_AT_PROMPT(Host& h);
void TRANSFER_MESSAGE(Host& h);
void VALIDATE_AUTHOR(Host& h);
void AUTHOR_RECORD(Host& h);

// Message number of the last message at or before sequence number
// `last_read` in the open base (0 when there is none), so the next step
// lands on the first message not read yet.
int last_read_position(Host& h, std::int32_t last_read);

// The long header date of a packed DATETIME: "May 3, 1992  4:07pm".
std::string long_message_date(std::int32_t packed);

}  // namespace cvn::host
