// The session steps the main loop and the resume hand on to: logon, the
// menu loop, the user file, the time checks of logon and the conference join.
// Each is defined by its own code (host/users, host/menus, host/messages);
// this header names them for the core.
#pragma once

#include <string>

namespace cvn::host {

struct Host;

// Logs the caller on; true when a caller is now logged on.
bool LOGON(Host& h);
// The session: menus and commands until the caller leaves or is cut off.
void MENU_LOOP(Host& h);
// Writes the online user back to the user file; true when written.
bool SAVE_USER(Host& h);
// Sets the call limit from the caller's daily time; false when none is left.
bool DAILY_TIME_CHECK(Host& h);
// Shortens the call limit before a forced event.
void EVENT_TIME_CHECK(Host& h);
// Makes conference n current (on return from an external).
void JOIN_CONFERENCE(Host& h, int n);
// SPECREQ.CVN (start-up, step "load the special-requests table").
void LOAD_SPECIAL_REQUESTS(Host& h);
// PROMPTS.CVN into the prompt table.
void LOAD_PROMPTS(Host& h, const std::string& file_name);
// The display forms of the online user's name.
void SET_NAME_FORMS(Host& h);

}  // namespace cvn::host
