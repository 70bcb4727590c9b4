// Private mail: the letters of conference 0 seen through their own
// commands - the check at logon, the mail menu, forwarding, and the notice
// that goes back to the writer of a letter with a return receipt.
#pragma once

#include <string_view>

namespace cvn::host {

struct Host;

// The message command C: "Checking Private Messages..." and, with a letter
// to the caller in the base, the offer to read it.
void MAIL_CHECK(Host& h);
// The message command M and the menu command MAIL: read, from you, send.
void MAIL_MENU(Host& h);
// The read prompt's F on a letter: a copy to another user.
void FORWARD_MESSAGE(Host& h);
// The notice to the writer of the current letter that it was opened.
void MAIL_NOTICE(Host& h);

}  // namespace cvn::host
