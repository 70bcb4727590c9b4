// The state of the user subsystem: the user file, the special requests and
// the logon. Held by Host; the operations are in the users headers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/files.h"

namespace cvn::host {

struct UserState {
    // The one file variable every operation here shares. Open only inside
    // an operation (or between FIND_USER(keep_open) and write_user_at).
    platform::File file;
    bool exclusive = false;      // how `file` was opened
    bool last_open_ok = false;   // the last OPEN_USER_FILE got the file
    long user_count = 0;         // records in the file, taken at every open
    long user_number = -1;       // the online user's position, from the last lookup
    bool found = false;          // set by the last FIND_USER
    // The last INSERT_USER found the name already there (another node was
    // first, or it is someone's alias) and wrote nothing.
    bool name_taken = false;
    // Whole records and name probes read from, and records written to, the
    // file since the host started: what a lookup or insertion cost.
    std::uint64_t record_reads = 0;
    std::uint64_t record_writes = 0;
};

inline constexpr int SPECIAL_REQUEST_COUNT = 5;

// One entry; the fields of the netmail record type the file is read into.
struct SPECIAL_REQUEST {
    std::string ID;                // up to 10 characters; empty = unused
    std::uint16_t START_TIME = 0;  // minutes after midnight
    std::uint16_t END_TIME = 0;
    std::uint8_t ERRORLEVEL = 0;
};

struct SpecialRequestState {
    std::array<SPECIAL_REQUEST, SPECIAL_REQUEST_COUNT + 1> table{};  // entries 1..5
};

struct LogonState {
    SpecialRequestState specreq;
    // The caller registered during this call.
    bool new_user = false;
    // The display forms of the caller's name (macros UNW, UNF, UNL).
    std::string whole_name;
    std::string first_name;
    std::string last_name;
    // Name and password as typed at the last name prompt.
    std::string typed_name;
    std::string typed_password;
};

}  // namespace cvn::host
