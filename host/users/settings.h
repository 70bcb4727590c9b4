// The caller's own settings (STAT), the zip-read selection, custom colours,
// the alias, the userlog (USER) and paging the sysop (YELL). Changes go to
// the online user in memory; SAVE_USER writes them at logoff.
#pragma once

#include <string>

namespace cvn::host {

struct Host;

// -1: the interactive form; 1..15: that one setting, once.
void SETTINGS_FORM(Host& h, int selection);
void SHOW_SETTINGS(Host& h);
void ZIP_SETTINGS(Host& h);
void CHANGE_COLOURS(Host& h);
void LIST_COLOURS(Host& h, int current);
// The USER command.
void USERLOG(Host& h);
// The YELL command.
void PAGE_SYSOP(Host& h);
// The caller posts under his alias in the current conference.
bool USES_ALIAS(Host& h);

// "On " or "Off".
std::string on_off(bool on);

}  // namespace cvn::host
