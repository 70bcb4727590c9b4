// The logon: greeting, name and password, special requests, registration of
// new callers, the access checks and the caller's time for this call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/users/requests.h"
#include "host/users/users_state.h"

namespace cvn::host {

struct Host;

// Logs the caller on. True when a caller is logged on (online flag set, line
// up); otherwise the line has been dropped (or the host ended for a special
// request).
bool LOGON(Host& h);

// Fills the online user with a new caller's values (NAME kept, every string
// it does not set empty) and runs ENTER_PASSWORD.
void NEW_USER_DEFAULTS(Host& h);
// New password twice, city, phone, then the settings form for a new caller.
void ENTER_PASSWORD(Host& h);
// True when a word of the name is a line of the TRASHCAN file.
bool TRASHCANNED(Host& h, std::string_view name);
// The whole, first and last display names of `name`.
void SET_DISPLAY_NAMES(Host& h, std::string_view name);
// SET_DISPLAY_NAMES of the online user.
void SET_NAME_FORMS(Host& h);

// Sets the call limit from the caller's daily time; false, with the caller
// told and hung up, when no time is left today.
bool DAILY_TIME_CHECK(Host& h);
// Shortens the call limit before a forced event.
void EVENT_TIME_CHECK(Host& h);

// The forms SET_DISPLAY_NAMES builds, for any name.
struct DisplayNames {
    std::string whole, first, last;
};
DisplayNames display_names_of(std::string_view name);

// "Connect 03/10/26 10:05am 19200 baud" as the greeting writes it.
std::string connect_line(const Host& h);

}  // namespace cvn::host
