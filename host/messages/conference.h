// The conference definitions, CONFRNCE.CVN in the work directory: which
// conference is current, where its menus live, who may enter or run it, the
// conference choice, and the welcome each conference shows once per call.
#pragma once

#include <string>

#include "global/messages.h"
#include "host/messages/messages_state.h"

namespace cvn::host {

struct Host;

// work directory + "\CONFRNCE.CVN".
std::string conference_file_path(const Host& h);

// Opens CONFRNCE.CVN, notes the highest conference number, reads record n
// (0..255) when there is one. False, with "Error reading the conference
// definition file" on the local console and in the log, when the file
// cannot be read or holds no record n.
bool READ_CONFERENCE(Host& h, int n, CONFERENCE_TYPE& rec);

// The highest conference number (reads the file when it was not read yet);
// 0 when the file is missing or empty.
int highest_conference(Host& h);

// Makes n current and loads its record; for n >= 0 the current menu is
// reloaded from the new conference's menu file.
void SELECT_CONFERENCE(Host& h, int n);

// The conference join after logon or on return from an external: n
// becomes current without reloading the menu (the menu loop loads it).
void JOIN_CONFERENCE(Host& h, int n);

// Conference n's level (0..3) in the online user's M_ACCESS; 0 for n = 0.
int conference_level(const Host& h, int n);
// Current access level at SECURITY[8] (conference functions) or SECURITY[11].
bool privileged(const Host& h);
// Level in n not 0 (n != 0), or privileged.
bool MAY_ENTER(Host& h, int n);
// Level in n is 3 (n != 0), or privileged.
bool IS_CONF_SYSOP(Host& h, int n);
// Reading: level >= 1 or conference sysop; posting: level >= 2 or
// conference sysop.
bool may_read(Host& h, int n);
bool may_post(Host& h, int n);

// MENU_DIRECTORY of the current conference, trailing separators dropped.
std::string menu_directory(const Host& h);

// Conference k's welcome (k != 0), the first time this call only: k's own
// MENU_DIRECTORY\Welco<k>, else WORK_DIRECTORY\Welco<k>, else nothing.
void CONFERENCE_WELCOME(Host& h, int k);

// Opens and closes the current conference's base shared, so its entry
// count (MessageState::index_count) is known; false when it cannot be opened.
bool take_message_counts(Host& h);

// MARA<n> and the logon's join: conference n becomes current (menu
// reloaded), its message counts are taken and its welcome shown.
void ENTER_CONFERENCE(Host& h, int n);

// The conference choice (MARA without a number, the message command "A"):
// "Conference #1-n (?=List)" with the list from CONFMSTR or CONFLIST; an
// accepted number is selected and welcomed, an empty answer changes nothing.
void CONFERENCE_CHOICE(Host& h);
// The "?" list of the choice.
void LIST_CONFERENCES(Host& h);

}  // namespace cvn::host
