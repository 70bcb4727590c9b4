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

namespace cvn::host {

struct Host;

// What the product line of the banner and the waiting screen shows.
inline constexpr std::string_view HOST_VERSION = "1.3b";

struct CoreState {
    // Node and the command line. args[0] is the node parameter; the other
    // parameters follow as given.
    int node = 1;
    std::vector<std::string> args;
    std::string config_dir;     // CVNPATH with one trailing backslash, or empty
    std::string config_file;    // the CNFIG<node>.CVN that was read
    std::string system_name;    // SYSTEM_NAME without trailing blanks
    std::string temp_log_name;  // work directory + "\TEMPLOG." + node
    std::string handover_name;  // work directory + "\EXITDATA." + node
    std::string prompt_file;    // work directory + "\PROMPTS.CVN", upper case
    std::string tranlist_name;  // work directory + "\TRANLIST." + node
    std::string xfer_stat_name; // DSZLOG, else work directory + "\STAT" + node + ".XFR"
    std::string user_file_name; // work directory + "\USERFILE.CVN"
    std::string start_directory;   // current directory at start-up (host path)
    std::uint16_t start_text_mode = 3;

    // Characters INPUT_LINE accepts by default: 1..254 except 10 with
    // EXTENDED_CHARS, else 32..126.
    CHARSET input_chars;

    // -B: a caller is already on (speed in bps, 0 = local console).
    bool b_given = false;
    unsigned b_speed = 0;
    std::string b_name;  // from -N, upper case, at most 30
    // -O: answer at once and wait this long for a carrier (WAIT_FOR_CALL).
    bool answer_at_once = false;
    int answer_seconds = 30;

    // A session came back from EXITDATA: the first pass of the main loop
    // skips waiting and logon. Cleared by the per-call reset.
    bool resumed = false;

    // Exit after call (Alt-R during a call) and the chosen errorlevel; both
    // survive the per-call reset. ASK_ERRORLEVEL sets them.
    bool exit_after_call = false;
    int exit_level = 0;

    // Set by HALT_WITH: the exit handler then neither hangs up nor reports.
    bool orderly_end = false;
    int halt_level = 0;  // the level HALT_WITH remembered
    // The run is ending (HALT_WITH or a stop signal): waits no longer end it.
    bool ending = false;
    // Start-up is over and the node serves calls: from now on only a fatal
    // end is reported through Os::report_line.
    bool started = false;
    // The exit handler has run (it runs once per host run).
    bool exit_handler_done = false;
    // The session is being resumed from EXITDATA (EVENT_TIME_CHECK is quiet then).
    bool resuming = false;
};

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
