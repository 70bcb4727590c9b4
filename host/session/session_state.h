// The state of the session: output, input and time limits, the activity
// log, the serial driver, modem control and the sysop console. Held by Host;
// the operations are in the session headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "global/user.h"
#include "platform/ansi.h"
#include "platform/line.h"
#include "platform/path_watch.h"

namespace cvn::platform {
class Screen;
}

namespace cvn::host {

struct OutputState {
    bool remote_output = true;    // characters go to a REMOTE caller
    std::string current_line;     // written since the last line end (255)
    int line_counter = 0;         // lines since the last question; -1 non-stop
    bool abort_allowed = false;   // the current listing may be aborted
    bool abort_request = false;   // ^C or ^K arrived
    bool abort = false;           // the listing was aborted: OUT_CHAR sends nothing
    bool pause = false;           // ^S / ^P from the caller, ^S locally
    bool enter_on_abort = false;  // "More: " or a yes/no question waits
    bool export_on = false;       // session text is copied to export_path
    std::string export_path;      // opened and named by the console (Alt-E)
    std::string last_color = "none";  // the colour sequence last sent whole

    // The local writer, made on first use for the screen in Host::os.
    std::unique_ptr<platform::AnsiWriter> writer;
    platform::Screen* writer_screen = nullptr;
};

// Kept in InputState (h.in.reentry).
struct ReentryState {
    int poll_depth = 0;  // key polls running, innermost included
#ifdef NDEBUG
    bool fatal = false;
#else
    bool fatal = true;
#endif
};

struct InputState {
    // The tick: the monotonic time up to which whole seconds were counted;
    // negative until the first poll.
    double tick_base = -1.0;
    std::uint16_t inactivity = 0;      // seconds left before an inactivity logoff

    // Time checks on and logoff requested are SessionState::time_checks and
    // SessionState::logoff_request.
    bool warning_given = false;
    bool reminder_given = false;
    std::uint16_t reminder_at = 0;     // inactivity counter at the last bell
    long next_status_refresh = -1;     // seconds-on value; -1 after logon
    int status_minute = -1;            // minute of the day status line 1 was last drawn in
    bool console_keys = true;          // the sysop's control keys act
    // Monotonic time the keyboard device was last asked for keys; it is
    // asked at most every 10 ms unless keys already wait in memory.
    double last_key_poll = -1.0;

    // The local key ring (KBBUFF_SIZE keys; more are dropped).
    std::array<std::uint8_t, 10> ring{};
    std::size_t ring_head = 0, ring_tail = 0, ring_count = 0;

    // The line being edited is kept apart from the stacked input, so output
    // while a caller types (the time warning) is not taken for a prompt to
    // suppress.
    std::string typed;                 // the line INPUT_LINE is editing (80)
    std::string stacked;               // stacked input: typed and not yet used (80)
    std::string wrap_carry;            // 255
    std::string recall;                // 80
    std::string last_answer;           // 80
    std::uint8_t pending_key = 0;      // set by the message reader
    bool pending_key_enabled = false;
    bool preset = false;               // placed by the line editor
    std::string preset_text;           // 80
    bool length_relaxed = true;

    // Import as keyboard: the lines of the file the console opened, fed as
    // keys line by line with a carriage return after each.
    bool import_on = false;
    std::string import_path;
    std::vector<std::string> import_lines;
    std::size_t import_index = 0;      // line being fed
    std::size_t import_pos = 0;        // next character of that line

    ReentryState reentry;

    // The full-screen editor is reading: ^S, ^P, ^C, ^K and DEL are its keys,
    // not pause, abort and backspace.
    bool editor_keys = false;
    // While set (the full-screen editor runs), the console's extended keys
    // are offered here first; false leaves the key to SYSOP_KEY.
    std::function<bool(std::uint8_t scan)> extended_key;
};

struct LogState {
    LAST_USER_RECORD last_user = none();  // "NONE", date 0 when LASTUSER.<node> is missing
    double caller_number = 0;    // number of the current call (stored count + 1 at logon)

    static LAST_USER_RECORD none() {
        LAST_USER_RECORD r;
        r.NAME = "NONE";
        return r;
    }
};

// A ring of `size` bytes with positions 1..size, as the driver keeps them.
struct ByteRing {
    std::vector<std::uint8_t> buf;  // buf[pos - 1]
    std::size_t size = 0;
    std::size_t head = 1;  // next write
    std::size_t tail = 1;  // next read
    std::size_t count = 0;

    void reset(std::size_t n);  // allocate n bytes, empty
    void clear();               // count 0, head 1, tail 1
    bool full() const { return count >= size; }
    bool empty() const { return count == 0; }
    void put(std::uint8_t b);   // caller checks full()
    std::uint8_t take();        // caller checks empty()
};

struct SerialState {
    bool installed = false;
    int port = 0;
    // Why the last COM_INSTALL found no line (the path and the system's reason).
    std::string open_error;
    std::unique_ptr<platform::ComPort> line;
    ByteRing receive;
    ByteRing transmit;
    // Drained from the transmit ring, not yet taken by the line's write().
    std::string batch;
    std::uint8_t line_control = 3;   // 8N1 as installed
    unsigned divisor = 0;            // 115200 / bps of the last SET_SPEED
    bool dtr = false;
    // Waits go through this view of the line (it keeps the batch moving).
    std::unique_ptr<platform::Waitable> waitable;
    // Monotonic time of the oldest byte in the batch, and of the last read
    // of the line (negative: none yet).
    double batch_since = -1.0;
    double last_pull = -1.0;
    // Where the line lives and whether it can come back once gone, as the
    // open that gave it said.
    std::string line_path;
    bool line_lasting = true;
    // The last COM_INSTALL found the port's name but was refused there.
    bool open_refused = false;
    // While the line is gone: the watch on its name (null: none could be
    // set), whether one was tried, and the monotonic times of the next try
    // and up to which tries come quickly (its name was just made).
    std::unique_ptr<platform::PathWatch> line_watch;
    bool watch_tried = false;
    double retry_at = -1.0;
    double quick_until = -1.0;
};

struct ModemState {
    // "Holding for Next Event." is shown (per wait).
    bool holding = false;
    // The current local logon is the sysop's (read by the logon).
    bool local_sysop_logon = false;
    // Minute of day status line 1 last showed at the waiting screen.
    int last_minute = -1;
    // The name of the current local logon (LOCAL_LOGON), for the logon.
    std::string local_name;
    // The last connect message, as CONNECT_SPEED collected it.
    std::string connect_reply;
    // What a command's answer wait read when a call came in meanwhile: the
    // connect message is in it, and CONNECT_SPEED reads it first.
    std::string early_reply;
    // The COM port went away and the log says so; cleared when it is back.
    bool line_lost = false;
};

struct ConsoleState {
    bool chat_request = false;  // ESC: start (or end) a chat
    bool chat_running = false;
    bool page_pending = false;  // "Chat requested": a caller paged the sysop
    // Weekdays (0 = Sunday) on which the schedule last switched the sysop
    // available on / off; 255 = never.
    int avail_day = 255;
    int unavail_day = 255;
    // The waiting loop blanked the fields of status line 1 for the caller.
    bool status_blank = false;
    // The full-screen editor has the whole local screen: no status lines.
    bool editing = false;
};

}  // namespace cvn::host
