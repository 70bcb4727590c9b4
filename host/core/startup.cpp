// One run of the host: command line, configuration, resume or modem set-up,
// then calls until something ends the run with an errorlevel.
#include "host/core/startup.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "global/constants.h"
#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/events.h"
#include "host/core/exit_request.h"
#include "host/core/host.h"
#include "host/menus/menus.h"
#include "host/menus/prompts.h"
#include "host/messages/conference.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/modem.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "host/users/logon.h"
#include "host/users/requests.h"
#include "host/users/userfile.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace cvn::host {

namespace {

// How long a resumed caller's carrier may take to be reported on a port
// just opened (cvmodem --attach allows a door the same).
constexpr double RESUME_CARRIER_WAIT = 5.0;
// How long a node waits at start-up for a modem bank whose socket refuses.
constexpr double PORT_RETURN_WAIT = 60.0;

// The product text and the notice, kept scrambled so a look through the
// program file does not show them.
constexpr char scramble_key = 0x5A;
// The constructor runs XOR over the whole array, closing NUL included, and being constexpr lets
// the compiler do it for the constants below. N counts that NUL, so a text of 2 characters gives N
// = 3.
template <std::size_t N>
struct Scrambled {
    char bytes[N]{};
    constexpr explicit Scrambled(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<char>(text[i] ^ scramble_key);
    }
    // A second XOR with the same key restores each character. The bound i + 1 < N leaves out the
    // NUL: with N = 3 it rebuilds places 0 and 1.
    std::string text() const {
        std::string s;
        for (std::size_t i = 0; i + 1 < N; ++i) s += static_cast<char>(bytes[i] ^ scramble_key);
        return s;
    }
};
constexpr Scrambled PRODUCT_TEXT("Corvane Professional ");  // 21 characters
constexpr Scrambled NOTICE_TEXT("A multi-line board for callers of every node.");

// The speeds -B may carry. 0 is a valid entry and means the local console, so a caller must test
// b_valid, not the speed, to learn whether -B was given.
bool valid_b_speed(long s) {
    switch (s) {
        case 0: case 300: case 450: case 1200: case 2400: case 4800: case 9600: case 19200:
            return true;
        default:
            return false;
    }
}

std::string cut(std::string s, std::size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

// A console line that is never reported.
void screen_line(Host& h, std::string_view text) {
    if (h.os.screen == nullptr) return;
    h.os.screen->write(text);
    h.os.screen->new_line();
}

// A detail only a person without the console needs (which file, which
// socket): reported, not shown on the screen.
void report_detail(Host& h, const std::string& text) {
    if (h.os.headless && h.os.report_line && !text.empty()) h.os.report_line(text);
}

}  // namespace

CHARSET caller_text_chars(bool extended) {
    CHARSET set{};
    for (int c = 32; c <= 126; ++c) PUT_SET255(set, c, true);
    if (extended)
        for (int c = 128; c <= 254; ++c) PUT_SET255(set, c, true);
    return set;
}

namespace {

// --- start-up, step 2: the configuration ---------------------------------

void load_configuration(Host& h) {
    auto& core = h.core;
    std::string dir;
    if (auto v = h.os.env("CVNPATH")) {
        dir = *v;
        while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
        if (!dir.empty()) dir += '\\';
    }
    core.config_dir = dir;

    const std::string param = core.args.empty() ? std::string("1") : trim(core.args[0]);
    const ValResult v = text_to_int(param);
    core.node = v.ok() ? v.value : 0;
    if (core.node < 1) {
        local_line(h, "Invalid Node Number: " + (core.args.empty() ? std::string() : core.args[0]));
        hit_enter(h);
        HALT_WITH(h, 255);
    }

    std::string name = "CNFIG" + int_to_text(core.node) + ".CVN";
    if (!platform::file_exists(name)) name = dir + name;
    core.config_file = name;

    // One record of exactly CONFIG_RECORD::SIZE bytes: anything else is not
    // a configuration the setup program wrote.
    bool read_failed = false;
    std::string why;
    platform::File f = platform::open_file(name, platform::OpenMode::read);
    std::array<std::uint8_t, CONFIG_RECORD::SIZE> raw{};
    if (!f) {
        read_failed = true;
        why = "cannot be opened: " + trim(ERROR_TEXT(f.error(), ""));
    } else {
        const std::int64_t size = f.size();
        if (size != static_cast<std::int64_t>(CONFIG_RECORD::SIZE) || !f.read_exact(raw.data(), raw.size())) {
            read_failed = true;
            why = "is " + std::to_string(size) + " bytes, a configuration is " +
                  std::to_string(CONFIG_RECORD::SIZE);
        }
    }
    const bool close_failed = f.is_open() && f.close() != 0;
    if (read_failed || close_failed) {
        local_line(h, "Configuration file error.");
        if (read_failed) {
            local_line(h, "Unable to read Configuration file");
            std::string path = platform::host_path(name);
            if (!path.empty() && path.front() != '/') path = core.start_directory + "/" + path;
            report_detail(h, path + " " + why);
            hit_enter(h);
            HALT_WITH(h, 255);
        }
    }
    h.config.decode(raw);

    const std::string work = h.config.WORK_DIRECTORY;
    core.temp_log_name = cut(work + "\\TEMPLOG." + int_to_text(core.node), 80);
    core.system_name = trim_right(h.config.SYSTEM_NAME);
    core.handover_name = node_file(h, "EXITDATA");

    core.input_chars = caller_text_chars(GETBIT(h.config.FLAGS, EXTENDED_CHARS));
    LOAD_EVENTS(h);
}

// --- start-up, step 6.10: -B, -N, -O --------------------------------------

struct Parameters {
    bool b_valid = false;
    long b_speed = 0;
    std::string b_param;
    bool o_given = false;
    int o_seconds = 30;
    std::string name;
};

// Starts at 1 because args[0] is the node. Words that match nothing are passed over, which is how
// the seconds after -O get skipped on the next turn. Options may come in either order, except that
// -N must be last.
Parameters parse_parameters(const std::vector<std::string>& args) {
    Parameters p;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string a = upper(trim(args[i]));
        if (a == "-O") {
            p.o_given = true;
            if (i + 1 < args.size()) {
                // The seconds are optional. In "-O -B:2400" the next word is no number, so the 30
                // seconds stand and the loop goes on to read -B itself.
                const ValResult s = text_to_int(trim(args[i + 1]));
                if (s.ok() && s.value >= 0) p.o_seconds = s.value;
            }
        } else if (a == "-N") {
            // Takes every remaining word, so a name with blanks needs no quotes. An option placed
            // after -N becomes part of the name, hence the break.
            std::string n;
            for (std::size_t j = i + 1; j < args.size(); ++j) {
                if (!n.empty()) n += ' ';
                n += upper(trim(args[j]));
            }
            p.name = cut(n, 30);
            break;
        } else if (const auto at = a.find("-B"); at != std::string::npos) {
            // "-B", one separator character, the speed.
            const std::string speed = a.size() > at + 3 ? a.substr(at + 3) : std::string();
            const ValResult s = text_to_int(speed);
            if (s.ok() && valid_b_speed(s.value)) {
                p.b_valid = true;
                p.b_speed = s.value;
                p.b_param = args[i];
            }
        }
    }
    return p;
}

// --- the run ---------------------------------------------------------------

void start_up(Host& h) {
    auto& core = h.core;
    core.start_directory = platform::current_directory();
    core.start_text_mode = h.os.screen->text_mode();

    load_configuration(h);
    FLUSH_LOG(h);
    SET_TEXT_MODE(h, GETBIT(h.config.FLAGS, COMPRESSED) ? platform::text_mode_co80_compressed
                                                        : platform::text_mode_co80);
    reset_call(h);
    STATUS_FRAME(h);

    LOAD_SPECIAL_REQUESTS(h);
    const std::string work = h.config.WORK_DIRECTORY;
    core.prompt_file = upper(trim(work + std::string(PROMPT_FILE_NAME)));
    core.tranlist_name = node_file(h, "TRANLIST");
    if (auto dsz = h.os.env("DSZLOG"))
        core.xfer_stat_name = *dsz;
    else
        core.xfer_stat_name = work + "\\STAT" + int_to_text(core.node) + ".XFR";
    READ_LAST_USER(h);
    h.session.screen_on = GETBIT(h.config.FLAGS, DEFAULT_SCREEN);
    h.session.sysop_available = GETBIT(h.config.FLAGS, DEFAULT_YELL);
    h.session.bell = h.session.sysop_available;
    h.session.sysop_next = false;
    core.user_file_name = work + std::string(USER_FILENAME);

    h.in.tick_base = -1.0;
    if (h.os.keyboard) h.os.keyboard->discard();
    flush_key_ring(h);

    const int port = h.config.COMM_PORT;
    if (port != 0) {
        int r = COM_INSTALL(h, port);
        if (r == platform::com_result::no_hardware && h.serial.open_refused) {
            // The port's name is there but refuses: a modem bank that ended
            // without removing its socket, most likely starting again (this
            // node was started by its script after a door or a call while
            // the bank restarted). It is waited for a while rather than the
            // node script stopped.
            const std::string com = "COM" + int_to_text(port);
            screen_line(h, "Waiting for " + com);
            LOG_LINE(h, NOHEAD, PRIVATE, com + " gone; waiting for it to come back");
            FLUSH_LOG(h);
            r = await_com_port(h, port, PORT_RETURN_WAIT);
            if (r == 0) LOG_LINE(h, NOHEAD, PRIVATE, com + " back");
        }
        if (r != 0) {
            switch (r) {
                case 1: local_line(h, "Invalid port number: " + int_to_text(port)); break;
                case 2: local_line(h, "No hardware for port " + int_to_text(port)); break;
                case 3: local_line(h, "Driver already installed"); break;
                default: local_line(h, "Unexpected com_install error " + int_to_text(r)); break;
            }
            report_detail(h, h.serial.open_error);
            // A node without a console has only the log to say why it stopped.
            LOG_LINE(h, NOHEAD, PRIVATE, std::string(ERROR_ST) + "COM" + int_to_text(port) +
                                             " install failed, result " + int_to_text(r));
            FLUSH_LOG(h);
            HALT_WITH(h, 99);
        }
        SET_SPEED(h, h.config.BAUD_RATE * 300u);
        SET_FORMAT(h, 0, 1);
    }

    std::string active = "Node " + int_to_text(core.node) + " Active  ";
    if (core.args.size() > 1) {
        active += "Parms: ";
        for (std::size_t i = 1; i < core.args.size(); ++i) active += " " + core.args[i];
    }
    LOG_LINE(h, HEAD, PRIVATE, active);
    FLUSH_LOG(h);

    const Parameters p = parse_parameters(core.args);
    core.answer_at_once = p.o_given;
    core.answer_seconds = p.o_seconds;
    if (p.o_given) SETBIT(h.config.FLAGS, DOS_RECYCLE, true);
    if (p.b_valid) {
        core.b_given = true;
        core.b_speed = static_cast<unsigned>(p.b_speed);
        core.b_name = p.name;
        SETBIT(h.config.FLAGS, DOS_RECYCLE, true);
        if (p.b_speed == 0) {
            h.session.mode = LOCAL;
            h.session.connect_speed = h.config.BAUD_RATE * 300u;
            LOG_LINE(h, HEAD, PUBLIC, "Connected at local console");
        } else {
            if (!CARRIER(h)) {
                h.os.screen->goto_xy(1, 1);
                local_text(h, "Carrier lost. Parameter " + p.b_param + " ignored.\r\r");
                TERMINATE(h, 1);
            }
            h.session.mode = REMOTE;
            h.session.connect_speed = core.b_speed;
            if (!GETBIT(h.config.FLAGS, LOCKED_MODEM)) SET_SPEED(h, core.b_speed);
            LOG_LINE(h, HEAD, PUBLIC, "Connected at " + int_to_text(p.b_speed) + " Baud");
        }
        STATUS_LINE_1(h);
        STATUS_LINE_2(h);
    } else {
        if (platform::file_exists(core.handover_name)) resume_from_handover(h);
        h.log.caller_number = READ_CALLER_NUMBER(h);
        h.session.logon_time = h.os.clock->now();
    }

    if (platform::file_exists(core.prompt_file)) LOAD_PROMPTS(h, core.prompt_file);

    if (core.resumed || core.b_given) return;
    reset_inactivity(h);
    if (port != 0) {
        screen_line(h, "Initializing Modem");  // progress, not worth a report
        HANG_UP(h);
        if (!h.config.MODEM_INIT_STRING.empty()) SEND_MODEM_COMMAND(h, h.config.MODEM_INIT_STRING, true);
    }
}

void main_loop(Host& h) {
    for (;;) {
        if (!h.core.resumed) {
            if (!h.core.b_given) WAIT_FOR_CALL(h);
            if (ONLINE(h)) LOGON(h);
        }
        if (ONLINE(h)) MENU_LOOP(h);

        HANG_UP(h);
        std::string text = "OFF LINE";
        if (h.session.logged_on) {
            SAVE_USER(h);
            TIME_CHECK(h, 0);
            const unsigned on = h.session.seconds_on;
            text += " - TIME ON: " + int_to_text(on / 60) + ":" + zero_pad(static_cast<long long>(on % 60), 2);
        }
        LOG_LINE(h, NOHEAD, PUBLIC, text);
        FLUSH_LOG(h);
        reset_call(h);
        if (h.core.exit_after_call) TERMINATE(h, h.core.exit_level);
        // With its COM port gone (the modem bank ended with the call), a
        // node started again would find no port and stop the node script:
        // it waits at the waiting screen for the port and recycles after
        // the next call instead. A call that came with -B or -O ends here.
        if (GETBIT(h.config.FLAGS, DOS_RECYCLE) &&
            !(line_gone(h) && h.serial.line_lasting && !h.core.b_given && !h.core.answer_at_once))
            TERMINATE(h, 1);
    }
}

// The hand-over record is only trusted when it looks like one we wrote.
bool plausible(const HANDOVER_RECORD& r) {
    if (r.clamped) return false;
    if ((r.STAT_FLAGS & 0xC0) != 0) return false;
    if (r.EXITTIME > 1439) return false;
    if (r.TEXT_MODE != platform::text_mode_co80 && r.TEXT_MODE != platform::text_mode_co80_compressed) return false;
    const int t = r.EVENT.TIME;
    if (t != NEXT_EVENT_STATE::NO_EVENT && (t < 0 || t >= 2 * MINUTES_PER_WEEK)) return false;
    // The event's flags are written as 0 or 1.
    return r.raw[1349] <= 1 && r.raw[1350] <= 1;
}

}  // namespace

// --- exits -----------------------------------------------------------------

void HALT_WITH(Host& h, int level) {
    if (h.os.screen) {
        h.os.screen->full_window();
        h.os.screen->clr_scr();
    }
    // All three fields are set before the throw because exit_handler and run_host's return value
    // read them from core, not from the exception.
    h.core.orderly_end = true;
    h.core.ending = true;
    h.core.halt_level = level;
    throw HostExit{level};
}

// Unlike HALT_WITH it leaves orderly_end false, so exit_handler hangs up the line. The level is 0,
// which also keeps exit_handler from printing an error text.
void end_by_signal(Host& h, int sig) {
    h.core.ending = true;
    h.core.orderly_end = false;
    h.core.halt_level = 0;
    LOG_LINE(h, NOHEAD, PRIVATE, "Node " + int_to_text(h.core.node) + " stopped by signal " + int_to_text(sig));
    FLUSH_LOG(h);
    throw HostExit{0};
}

void act_on_stop(Host& h) {
    if (h.core.ending || h.os.clock == nullptr) return;
    if (const int sig = h.os.clock->stop_request(); sig != 0) end_by_signal(h, sig);
}

void TERMINATE(Host& h, int level) {
    auto& s = *h.os.screen;
    s.goto_xy(1, 1);
    s.clr_scr();
    local_text(h, " - System Terminating -");
    // The call is dropped first, then the modem gets half a second before the off-hook command.
    // DTR goes off only after that command has been sent.
    if (GETBIT(h.config.FLAGS, MODEM_OFF_HOOK)) {
        HANG_UP(h);
        DELAY_SECONDS(h, 0.5);
        SEND_MODEM_COMMAND(h, h.config.MODEM_OFF_HOOK_STRING, true);
    }
    DTR_OFF(h);
    // Otherwise the next start would find the file and try to resume a finished session. HALT_WITH
    // called on its own leaves the file in place.
    if (!h.core.handover_name.empty()) platform::delete_file(h.core.handover_name);
    HALT_WITH(h, level);
}

void exit_handler(Host& h) {
    auto& core = h.core;
    if (core.exit_handler_done) return;
    // Marked done before the work starts, so a second call returns at once even if a step below
    // throws.
    core.exit_handler_done = true;
    core.ending = true;
    try {
        // exchange clears the stored code before REPORT_ERROR runs, so the same error is not found
        // pending again.
        if (h.errors.io_result != 0) REPORT_ERROR(h, std::exchange(h.errors.io_result, 0), "");
        if (h.os.screen) {
            SET_TEXT_MODE(h, core.start_text_mode);
            h.os.screen->full_window();
        }
        if (!core.orderly_end) HANG_UP(h);
        if (h.os.screen) h.os.screen->norm_video();
        local_text(h, "\x1b[0;37;40m\r\n");
        COM_REMOVE(h);
        // An error text appears only after a disorderly end, such as the levels 203 and 217 set by
        // run_host. The ERRORLEVEL line below is printed for orderly ends too.
        if (core.halt_level != 0 && core.halt_level != 99 && !core.orderly_end)
            local_line(h, ERROR_TEXT(core.halt_level, ""));
        local_line(h, "ERRORLEVEL " + int_to_text(core.halt_level));
    } catch (const HostExit&) {
        // A modem that will not answer on the way out changes nothing now.
    } catch (const std::exception&) {
    }
}

// Catches HostExit and nothing else, and does not call exit_handler: other exceptions reach the
// caller, and the screen and line stay as fn left them.
int run_until_halt(Host&, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const HostExit& e) {
        return e.level;
    }
    return -1;
}

int run_host(Host& h, const std::vector<std::string>& args) {
    h.core.args = args;
    try {
        start_up(h);
        h.core.started = true;
        main_loop(h);
    } catch (const HostExit&) {
    } catch (const std::bad_alloc&) {
        // The run-time error a full heap gave; the exit handler hangs up.
        h.core.orderly_end = false;
        h.core.halt_level = 203;
    } catch (const std::exception& e) {
        h.core.orderly_end = false;
        h.core.halt_level = 217;
        try {
            LOG_LINE(h, NOHEAD, PRIVATE, std::string(ERROR_ST) + e.what());
        } catch (...) {
        }
    }
    exit_handler(h);
    return h.core.halt_level;
}

// --- the banner ------------------------------------------------------------

std::string build_date() {
#ifdef CVN_BUILD_DATE
    return CVN_BUILD_DATE;
#else
    // __DATE__ is "Mmm dd yyyy".
    static constexpr const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* d = __DATE__;
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(d, months + 3 * i, 3) == 0) month = i + 1;
    // Each name takes three letters, so "Mar" matches at i = 2 and gives month 3. An unknown name
    // yields an empty date, which the banner treats as none.
    if (month == 0) return {};
    // A one-digit day is padded with a blank, which atoi skips. For the year, the remainder keeps
    // the last two digits.
    const int day = std::atoi(d + 4) % 100;
    const int year = std::atoi(d + 7) % 100;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", month, day, year);
    return buf;
#endif
}

std::string product_line(std::string_view product) {
    std::string s(product);
    s += HOST_VERSION;
    const std::string date = build_date();
    if (!date.empty()) s += " (" + date + ")";
    return s;
}

void SIGN_ON_BANNER(Host& h, bool blank_line) {
    OUT_LINE(h, "");
    const std::string date = build_date();
    // Without a date an empty line takes the product line's place, so the banner keeps its height.
    if (date.empty())
        OUT_LINE(h, "");
    else
        OUT_LINE(h, product_line(PRODUCT_TEXT.text()));
    if (blank_line) OUT_LINE(h, "");
    OUT_LINE(h, NOTICE_TEXT.text());
}

// --- the hand-over file ----------------------------------------------------

bool WRITE_HANDOVER(Host& h) {
    const auto& s = h.session;
    HANDOVER_RECORD r;
    r.USER = s.user;
    r.USER.LASTBOARD = s.conference;
    r.BAUDRATE = static_cast<std::uint8_t>(s.connect_speed / 300);
    r.COMM_PORT = s.mode == LOCAL ? 0 : h.config.COMM_PORT;
    r.MODEM_SPEED = h.config.BAUD_RATE;
    r.MENU_NUMBER = static_cast<std::uint8_t>(s.menu);
    r.TIME_LOGGED = static_cast<std::uint16_t>(s.seconds_on / 60);
    r.EXITTIME = static_cast<std::uint16_t>(minute_of_day(h));
    std::uint8_t f = 0;
    set_byte_bit(f, STAT_SCREEN_ON, s.screen_on);
    set_byte_bit(f, STAT_SYSOP_AVAILABLE, s.sysop_available);
    set_byte_bit(f, STAT_BELL, s.bell);
    set_byte_bit(f, STAT_USER_CHAT, s.user_chat);
    set_byte_bit(f, STAT_LOCAL, s.mode == LOCAL);
    set_byte_bit(f, STAT_SYSOP_NEXT, s.sysop_next);
    r.STAT_FLAGS = f;
    r.WELCOME_FLAG = s.welcome;
    r.TIME_LEFT = static_cast<std::uint16_t>(s.call_limit > s.seconds_on ? (s.call_limit - s.seconds_on) / 60 : 0);
    r.TEXT_MODE = h.os.screen->text_mode();
    r.EVENT = h.events.next;
    const auto bytes = r.bytes();
    if (platform::write_file_bytes(h.core.handover_name, bytes) != 0) {
        SYSTEM_ERROR(h, 31);
        platform::delete_file(h.core.handover_name);
        return false;
    }
    // The call goes on (here or after the external): the logoff counts it.
    SAVE_USER(h, false);
    return true;
}

bool resume_from_handover(Host& h) {
    auto& core = h.core;
    auto& s = h.session;
    std::vector<std::uint8_t> bytes;
    const int rc = platform::read_file_bytes(core.handover_name, bytes);
    HANDOVER_RECORD r;
    const bool readable = rc == 0 && bytes.size() == HANDOVER_RECORD::SIZE && r.decode(bytes) && plausible(r);
    // Whatever it held, it is used once.
    platform::delete_file(core.handover_name);
    if (!readable) {
        LOG_LINE(h, NOHEAD, PRIVATE, std::string(ERROR_ST) + "EXITDATA." + int_to_text(core.node) + " unreadable, not resumed");
        return false;
    }
    // A remote caller's record names the serial port it was written for: on
    // another port it is another node's caller (a file copied or renamed by
    // hand), not the one on this line. A local caller's names no port.
    if (r.COMM_PORT != 0 && r.COMM_PORT != h.config.COMM_PORT) {
        LOG_LINE(h, NOHEAD, PRIVATE,
                 std::string(ERROR_ST) + "EXITDATA." + int_to_text(core.node) + " written for port " +
                     int_to_text(r.COMM_PORT) + ", not resumed");
        return false;
    }

    h.events.next = r.EVENT;
    h.events.scheduled = r.EVENT.TIME != NEXT_EVENT_STATE::NO_EVENT;
    s.screen_on = byte_bit(r.STAT_FLAGS, STAT_SCREEN_ON);
    s.sysop_available = byte_bit(r.STAT_FLAGS, STAT_SYSOP_AVAILABLE);
    s.bell = byte_bit(r.STAT_FLAGS, STAT_BELL);
    s.user_chat = byte_bit(r.STAT_FLAGS, STAT_USER_CHAT);
    s.sysop_next = byte_bit(r.STAT_FLAGS, STAT_SYSOP_NEXT);
    SET_TEXT_MODE(h, r.TEXT_MODE);
    s.mode = byte_bit(r.STAT_FLAGS, STAT_LOCAL) ? LOCAL : REMOTE;
    s.connect_speed = r.BAUDRATE * 300u;
    reset_inactivity(h);
    if (!GETBIT(h.config.FLAGS, LOCKED_MODEM) && h.config.COMM_PORT != 0) SET_SPEED(h, s.connect_speed);
    // The port was opened moments ago: the modem bank reports the held
    // call's carrier only once it has taken the port over from the program
    // before us, so a caller still on line is waited for briefly rather
    // than taken for gone (and sent the modem's set-up as text).
    if (s.mode == REMOTE && h.config.COMM_PORT != 0) wait_for_carrier(h, RESUME_CARRIER_WAIT);
    s.user = r.USER;
    SET_NAME_FORMS(h);

    core.resuming = true;
    bool resumed = DAILY_TIME_CHECK(h);
    if (resumed) EVENT_TIME_CHECK(h);
    core.resuming = false;
    resumed = resumed && ONLINE(h);
    if (resumed) {
        int since = minute_of_day(h) - r.EXITTIME;
        if (since < 0) since += 1440;
        // A counter of seconds cannot hold more than 65535 (a record left
        // for a day and more): it stops there rather than wrap to little.
        const long on = (since + static_cast<long>(r.TIME_LOGGED)) * 60L;
        s.seconds_on = static_cast<std::uint16_t>(on > 65535 ? 65535 : on);
        s.file_area = r.USER.LASTFILE;
        s.menu = r.MENU_NUMBER;
        JOIN_CONFERENCE(h, r.USER.LASTBOARD);
        LOG_LINE(h, HEAD, PRIVATE, trim_right(s.user.NAME) + " returned from external");
    }
    s.welcome = r.WELCOME_FLAG;
    s.logged_on = true;
    s.time_checks = true;
    s.access_level = s.user.ACCESSLEVEL;
    STATUS_FRAME(h);
    STATUS_LINE_1(h);
    STATUS_LINE_2(h);
    core.resumed = resumed;
    if (!resumed) {
        // The caller came back to no carrier or no time: write the record
        // back now, before a new caller's logon takes its place.
        SAVE_USER(h);
        reset_call(h);
    }
    return resumed;
}

// --- the per-call reset ----------------------------------------------------

void reset_call(Host& h) {
    auto& s = h.session;
    s.user = USERRECORD{};
    s.user.SCRL_LINES = 23;
    s.logged_on = false;
    s.mode = WAITING;
    s.connect_speed = h.config.BAUD_RATE * 300u;
    s.error_correcting = false;
    s.access_level = 0;
    s.seconds_on = 0;
    s.seconds_since_logon = 0;
    s.call_limit = 32767;
    s.time_checks = false;
    s.user_chat = false;
    s.logoff_request = false;
    s.contact_entered = false;
    s.screen_on = GETBIT(h.config.FLAGS, DEFAULT_SCREEN);
    s.menu = 1;
    for (int c = 1; c <= 255; ++c) PUT_SET255(s.welcome, c, false);
    s.answers.fill(' ');

    h.in.warning_given = false;
    h.in.reminder_given = false;
    h.in.console_keys = true;
    h.in.typed.clear();
    h.in.stacked.clear();
    h.in.wrap_carry.clear();
    h.in.recall.clear();
    h.in.last_answer.clear();
    h.in.preset = false;
    h.in.preset_text.clear();
    h.in.import_on = false;
    h.in.import_lines.clear();

    // A call that ended in the middle of a listing leaves nothing for the
    // next: no abort pending or allowed, and no colour taken as already on a
    // terminal that has seen none.
    end_abortable_output(h);
    FORGET_LAST_COLOR(h);
    h.out.pause = false;
    h.out.line_counter = 0;
    h.out.remote_output = true;
    h.out.current_line.clear();
    h.out.export_on = false;

    h.console.chat_request = false;
    h.console.chat_running = false;
    h.console.page_pending = false;

    h.core.resumed = false;
}

// --- small helpers ---------------------------------------------------------

void hit_enter(Host& h) {
    // Nobody can hit Enter on a host without a terminal: the prompt stays
    // on the screen only.
    screen_line(h, "Hit Enter to Continue...");
    if (h.os.headless || h.os.keyboard == nullptr || !h.os.keyboard->present()) return;
    for (;;) {
        const int k = platform::wait_key(*h.os.clock, *h.os.keyboard);
        act_on_stop(h);
        if (k < 0 || k == 13) return;
        if (k == 0) platform::wait_key(*h.os.clock, *h.os.keyboard, 0.0);
    }
}

// Start-up and exit messages are the console's own, shown whether or not
// the sysop has the session screen on.
void local_line(Host& h, std::string_view text) {
    screen_line(h, text);
    // Before the first call everything is worth a person's reading; later only
    // an end that stops the node script (a fault, a lost line, a refusal).
    const auto& core = h.core;
    const bool fatal_end = core.ending && core.halt_level != 0 &&
                           (!core.orderly_end || core.halt_level == 99 || core.halt_level == 255);
    if (h.os.headless && h.os.report_line && (!core.started || fatal_end)) h.os.report_line(text);
}

std::string work_file(const Host& h, std::string_view name) {
    // Adds the backslash itself, so name must come without one.
    return h.config.WORK_DIRECTORY + "\\" + std::string(name);
}

std::string node_file(const Host& h, std::string_view base) {
    return work_file(h, std::string(base) + "." + int_to_text(h.core.node));
}

// Runs from 0 to 1439 and starts over at midnight, so a difference of two readings can be
// negative.
int minute_of_day(const Host& h) {
    const platform::LocalTime t = h.os.clock->now();
    return t.hour * 60 + t.minute;
}

}  // namespace cvn::host
