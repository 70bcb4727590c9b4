// Menus and the built-in commands: MENUS.CVN of the current conference's
// menu directory, the menu loop with its generated menu, menu entries that
// run a built-in command or a command file (.CMD).
#pragma once

#include <string>
#include <string_view>

#include "global/bitmap.h"
#include "global/menus.h"
#include "host/menus/menus_state.h"

namespace cvn::host {

struct Host;

inline constexpr int MAX_MENU_MEMBERS = 64;

// MENU_DIRECTORY + "\MENUS.CVN" of the current conference.
std::string menu_file_path(const Host& h);

// Reads menu n (record n - 1). False, with "Error reading menu #" + n to
// the caller, when the file is missing, shorter or unreadable.
bool read_menu(Host& h, int n, MENU_RECORD_TYPE& menu);

// Loads menu n, else menu 1. When neither can be read: "Fatal Error: No
// menus defined to board #:" + conference and a hang-up; false then.
bool SELECT_MENU(Host& h, int n);

// Entry i (1..64) is offered to the caller: a command, a key that is
// neither blank nor the end mark, and a level the caller has.
bool entry_visible(const Host& h, const MENU_RECORD_TYPE& menu, int i);
// Entries 1..64 up to the end mark (MSEL 255).
int entry_count(const MENU_RECORD_TYPE& menu);

// The post-logon sequence, then the menu loop until the call ends.
void MENU_LOOP(Host& h);
// The MENU<n> display file of the menu directory, else the generated list.
void SHOW_MENU(Host& h);
// Runs the first visible entry with that key; nothing when there is none.
void RUN_ENTRY(Host& h, char key);
// True for a built-in command code (MENU3, MARA, READ, ...).
bool IS_BUILTIN(std::string_view command);
// Runs a built-in command; the text is cleared afterwards.
void RUN_BUILTIN(Host& h, std::string& command);

// For hot-key callers the text, expanded as a prompt, as a line; others saw
// their own typing.
void echo(Host& h, std::string_view text);

}  // namespace cvn::host
