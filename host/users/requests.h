// Special requests: SPECREQ.CVN names that hand the line to another program
// (a mail tosser, say) by ending the host with an errorlevel, each inside a
// time window of the day.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/users/users_state.h"

namespace cvn::host {

struct Host;

// work directory + "\SPECREQ.CVN".
std::string specreq_path(const Host& h);

// Fills the table from SPECREQ.CVN (start-up). A missing file leaves all
// five entries empty.
void READ_SPECREQ(Host& h);
// The start-up step's name for it.
void LOAD_SPECIAL_REQUESTS(Host& h);

// One line of the file into an entry; false (entry empty) when it holds no
// space.
bool parse_specreq_line(std::string_view line, SPECIAL_REQUEST& entry);
// "01:00", "0100", "1:5" as minutes after midnight; 0 when not a time.
std::uint16_t parse_request_time(std::string_view text);
// The entry's window holds minute `now`; END_TIME < START_TIME wraps past
// midnight.
bool in_request_window(const SPECIAL_REQUEST& entry, int now);

// The entry (1..5) whose ID is the typed name, or 0; the search stops at the
// first empty ID.
int find_special_request(const Host& h, std::string_view name);

}  // namespace cvn::host
