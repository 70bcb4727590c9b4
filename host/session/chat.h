// The chat between the sysop and the caller.
//
// The key poll starts it when a chat is requested (the sysop's ESC, or the
// caller's when user chat is allowed) and none runs; the next request ends
// it. Both keyboards feed the one line editor, so each side sees what the
// other types. What is typed is shown and thrown away: it is never a
// command, a file name or anything else the host acts on.
#pragma once

namespace cvn::host {

struct Host;

void CHAT(Host& h);

}  // namespace cvn::host
