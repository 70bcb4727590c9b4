// The state of the host core: the node and its files, the event schedule,
// the error reports. Held by Host; the operations are in the core headers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "global/bitmap.h"
#include "global/handover.h"

namespace cvn::host {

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

struct EventState {
    // Minute of the week (Sunday 00:00 = 0), errorlevel, wrapped, forced;
    // the same five bytes the hand-over record carries.
    NEXT_EVENT_STATE next;
    bool scheduled = false;
};

struct ErrorState {
    // Result of the last file operation, read and cleared by IO_CHECK.
    int io_result = 0;
    // Error code of the last directory search, reported by REPORT_DOS_ERROR.
    int search_error = 0;
};

}  // namespace cvn::host
