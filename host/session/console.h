// State and operations of the sysop console: status lines, toggles, text mode.
//
// The toggles the per-call reset and the hand-over know (screen on, sysop
// available, bell, user chat allowed, sysop next) are SessionState's; exit
// after call and its errorlevel are CoreState's. Abort request and pause are
// OutputState's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/session/session_state.h"

namespace cvn::host {

struct Host;

// Row numbers of the screen are 1-based here, as the layout counts them.
void STATUS_FRAME(Host& h);
void STATUS_LINE_1(Host& h);
void STATUS_LINE_2(Host& h);
// An extended local key (its scan code) during a session.
void SYSOP_KEY(Host& h, std::uint8_t scan);
// mode: a text mode number of platform/screen.h (80x25 colour, or with the
// 8x8 font the 43/50-line mode); the mode already set changes nothing.
void SET_TEXT_MODE(Host& h, int mode);
void SCREEN_TOGGLE(Host& h);
// "ERRORLEVEL: "; true when exit after call is on with a non-zero level.
bool ASK_ERRORLEVEL(Host& h);

// Status windows are shown: WINDOWS set and the screen not dark.
bool status_windows(const Host& h);
// The local screen for the full-screen editor (on): the whole screen is the
// session's and the status lines are not drawn; off puts the status windows
// back (STATUS_FRAME).
void set_editing_display(Host& h, bool on);
// Starts playing a text file as keyboard input, or stops the one playing
// (Alt-I, Ctrl-F1..F5); an empty path asks the sysop for the name.
void toggle_import(Host& h, std::string path);
// Dark: the screen is off and BLANK_SCREEN is set.
bool screen_dark(const Host& h);
// Applies the sysop-available schedule once (STATUS_LINE_1 starts with it).
void sysop_schedule(Host& h);
// Reads a line of up to `max` characters at the local console; empty at
// once when headless.
std::string local_input(Host& h, std::string_view prompt, std::size_t max);
// The local yes/no question (export overwrite).
bool local_yes_no(Host& h, std::string_view prompt);
// Hides the local cursor (moves it below the last row).
void hide_cursor(Host& h);
// The flags of status line 2 as one string (Alt-S shows them too).
std::string status_flags(const Host& h);
// A file name the sysop typed (export, import): without a drive or a
// directory it names a file of the work directory.
std::string complete_file_name(const Host& h, std::string_view name);

}  // namespace cvn::host
