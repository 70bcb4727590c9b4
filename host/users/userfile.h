// The user file, USERFILE.CVN: every caller's USERRECORD, sorted by NAME,
// shared by all nodes and the companion programs.
//
// Each operation opens the file, works and closes it again; only
// FIND_USER(keep_open = true) leaves it open (exclusive) until the caller's
// write_user_at(). Readers take a shared lock, writers an exclusive one; a
// lock another node holds is retried once a second while the configuration
// says the board runs under a network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "global/user.h"
#include "host/users/users_state.h"
#include "platform/files.h"

namespace cvn::host {

struct Host;

// work directory + "\USERFILE.CVN" (the name bound at start-up when there is one).
std::string user_file_path(const Host& h);

// Opens the user file: exclusive = read and write, every other node shut
// out; otherwise read only beside other readers. Retries a refused lock under a
// network, creates a missing file empty, ends the program with level 99 on
// any other failure. True when open; false on the network time-out.
bool OPEN_USER_FILE(Host& h, bool exclusive);
// Closes the user file, ignoring errors.
void close_user_file(Host& h);

// Binary search on the first 20 characters of NAME, rec.NAME being the key.
// On success rec receives the whole record, number its position. With
// keep_open the file stays open exclusive for write_user_at(). Returns found
// and stores number and found in h.users as well.
bool FIND_USER(Host& h, bool keep_open, USERRECORD& rec, long& number, bool& found);
// The same, the number and found flag going to h.users only.
bool FIND_USER(Host& h, bool keep_open, USERRECORD& rec);

// Writes rec at position number of the file FIND_USER(keep_open) left open,
// then closes it. True when written.
bool write_user_at(Host& h, long number, const USERRECORD& rec);
// The same for an edit: only the bytes in which after's encoding differs
// from before's are written over the file's present copy of the record, so
// what the edit did not touch (another node's change, bytes the codec does
// not keep) stays as it is in the file. Then closes. True when written.
bool patch_user_at(Host& h, long number, const USERRECORD& before, const USERRECORD& after);

// Inserts a new record in its sorted place (where a shift from the end puts
// it; progress dots to the caller near the front). True when written.
// Under the exclusive lock the name is looked up again: when a record holds
// it as NAME or ALIAS nothing is written and name_taken is set. The records
// are copied with the new one into a node-private file beside the user file,
// which then replaces it in one rename: stopped at any instant, the file is
// the old one or the new one, every record once. A failed write (disk full,
// a size limit) is reported and leaves the old file as it was.
bool INSERT_USER(Host& h, const USERRECORD& rec);

// True when name (trimmed, upper-cased) is some record's NAME or ALIAS.
bool NAME_IN_USE(Host& h, std::string_view name);

// Writes the online user back at logoff, merged with the file's copy.
// count_call false: the record is written without counting the call (its
// time, TIMESON, LAST_ON), as when the call goes on after a hand-over.
bool SAVE_USER(Host& h, bool count_call = true);

}  // namespace cvn::host
