// The sysop's user maintenance: the user editor program on the local console,
// the line-oriented maintenance menu on a remote line, validation.
//
// Every change goes straight into the user file: under the file's exclusive
// lock the record is found again by name (another node may have re-sorted
// the file meanwhile) and only the bytes the edit changed are written over
// the file's current copy, so no other byte of that record or of any other
// record moves.
#pragma once

#include <string>
#include <string_view>

#include "global/user.h"

namespace cvn::host {

struct Host;

// Runs the user editor program on the node's configuration for `name` (empty:
// the whole file). Editing the online user writes it back first and reads
// it again afterwards. The editor missing is reported and changes nothing.
void RUN_USER_EDITOR(Host& h, std::string_view name);
// With a name: the edit screen of that user; without: the remote menu.
void REMOTE_MAINTENANCE(Host& h, std::string_view name);
// The per-user edit loop; true when it ended with Q.
bool EDIT_USER(Host& h, std::string_view name);
// Raises the user's levels to the validated defaults and writes the record;
// `rec` receives the validated file copy. False when not found or not written.
bool VALIDATE_USER(Host& h, std::string_view name, USERRECORD& rec);
// Raises rec's levels in memory, as VALIDATE_USER does to the file's copy.
void apply_validation(Host& h, USERRECORD& rec);
void WALK_USERS(Host& h);
void STATUS_TOGGLES(Host& h);

// The "#" key of a menu: the editor locally, the remote menu otherwise.
void USER_MAINTENANCE_KEY(Host& h, std::string_view name);

}  // namespace cvn::host
