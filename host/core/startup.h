// Start-up, the main loop, the hand-over file and termination.
//
// run_host() is the whole program over a Host: it parses the command line,
// loads the configuration, resumes or initialises, runs the main loop and
// returns the errorlevel. Nothing in the host calls exit(): HALT_WITH unwinds
// to run_host() with a HostExit, which never leaves the library, so
// everything on the way (open files, a child's pty, the line) is released by
// its owner. Code that HALT_WITH may unwind must therefore hold resources
// only in objects that clean up after themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "global/bitmap.h"
#include "host/core/core_state.h"

namespace cvn::host {

struct Host;

// What the product line of the banner and the waiting screen shows.
inline constexpr std::string_view HOST_VERSION = "1.3b";

// What a caller may type into names, cities, phone numbers, aliases, subjects
// and message text: the printable characters, and with extended characters
// also 128 to 254. Control characters never are (ESC, BEL and the rest
// would reach other callers' and the sysop's terminals); the keys the line
// editor acts on are taken before this set is asked.
CHARSET caller_text_chars(bool extended);

// The whole host run; returns the errorlevel the process ends with.
// `args` are the parameters after the program name.
int run_host(Host& h, const std::vector<std::string>& args);

// Runs fn as run_host runs its body: a HALT_WITH inside ends it. Returns
// the level HALT_WITH was given, or -1 when fn returned. For tests and
// programs that drive single host operations.
int run_until_halt(Host& h, const std::function<void()>& fn);

// Orderly end: screen, off-hook modem, DTR, hand-over file, HALT_WITH.
[[noreturn]] void TERMINATE(Host& h, int level);
// Ends the host run with `level`, marked orderly. Does not return.
[[noreturn]] void HALT_WITH(Host& h, int level);
// Ends the run as a stop signal does (not orderly: the exit handler hangs
// up) when the clock has a stop request and the run is not ending already.
// Platform waits only report a stop; every host frame that waits through the
// platform calls this when the wait returns, so the run ends at its next
// wait and no exception passes through platform code.
void act_on_stop(Host& h);

// The banner every caller is greeted with.
void SIGN_ON_BANNER(Host& h, bool blank_line);
// The product line (without line end) as the banner and the waiting screen show it.
std::string product_line(std::string_view product);
// The build date as MM/DD/YY, empty when the build has none.
std::string build_date();

// Freezes the session into EXITDATA.<node>, then SAVE_USER. False (error 31
// reported) when the file could not be created or written.
bool WRITE_HANDOVER(Host& h);
// The level an event or a special request ends the host with: its own, but
// 1 (start again) for 0, which the node script takes as the sysop's stop.
inline int restart_level(int level) { return level == 0 ? 1 : level; }
// Resumes from EXITDATA.<node> when it exists and deletes it whatever the
// outcome; true when the session resumed.
bool resume_from_handover(Host& h);

// Puts every per-call field back to its start value.
void reset_call(Host& h);

// The exit handler: restore the screen, hang up after a disorderly end,
// release the line, report the level. Runs once.
void exit_handler(Host& h);

// Shows "Hit Enter to Continue..." on the local console and waits for Enter;
// headless it returns at once.
void hit_enter(Host& h);

// Writes a line on the local console only (never to standard output when
// headless: the screen is memory then).
void local_line(Host& h, std::string_view text);

// Node-private and system file names.
std::string work_file(const Host& h, std::string_view name);   // work dir + "\" + name
std::string node_file(const Host& h, std::string_view base);    // work dir + "\" + base + "." + node

// Minute of the day of the clock's reading.
int minute_of_day(const Host& h);

}  // namespace cvn::host
