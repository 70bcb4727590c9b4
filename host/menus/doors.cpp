// External programs and the door-information files.
#include "host/menus/doors.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "global/bitmap.h"
#include "global/dates.h"
#include "global/text.h"
#include "global/user.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/menus/macros.h"
#include "host/menus/menus_state.h"
#include "host/messages/conference.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/screen.h"

namespace cvn::host {

namespace {

constexpr int CODE_REPEAT = 10;  // each code is replaced this often per line

// Replaces `code` by `value` at most CODE_REPEAT times, left to right.
void replace_code(std::string& s, std::string_view code, std::string_view value) {
    std::size_t from = 0;
    for (int k = 0; k < CODE_REPEAT; ++k) {
        const std::size_t at = s.find(code, from);
        if (at == std::string::npos) return;
        s.replace(at, code.size(), value);
        from = at + value.size();
    }
}

long seconds_left(const Host& h) {
    return std::max(0L, static_cast<long>(h.session.call_limit) - h.session.seconds_on);
}
long minutes_left(const Host& h) { return seconds_left(h) / 60; }

bool local_call(const Host& h) { return h.session.mode == LOCAL; }

std::string port_digit(const Host& h) { return local_call(h) ? "0" : int_to_text(h.config.COMM_PORT); }
std::string port_text(const Host& h) { return "COM" + port_digit(h); }

unsigned line_speed(const Host& h) {
    return GETBIT(h.config.FLAGS, LOCKED_MODEM) ? h.config.BAUD_RATE * 300u : h.session.connect_speed;
}

std::string yn(bool b) { return b ? "Y" : "N"; }

std::string two(int n) { return zero_pad(static_cast<long long>(n), 2); }

std::string mdy(int year, int month, int day) { return two(month) + "/" + two(day) + "/" + two(year % 100); }

std::string packed_date(std::int32_t packed) {
    const DateTimeFields f = unpack_date_time(packed);
    return mdy(f.year, f.month, f.day);
}

std::string hh_mm(int hour, int minute) { return two(hour) + ":" + two(minute); }

// Conferences 1..highest the caller may read, in ascending order.
std::vector<int> readable_conferences(Host& h, int last) {
    std::vector<int> out;
    for (int n = 1; n <= last; ++n)
        if (may_read(h, n)) out.push_back(n);
    return out;
}

std::string text_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

std::vector<std::string> type_1_or_5(Host& h, bool separated) {
    const SessionState& s = h.session;
    const USERRECORD& u = s.user;
    std::string confs;
    for (int n : readable_conferences(h, highest_conference(h))) {
        if (separated && !confs.empty()) confs += ",";
        confs += int_to_text(n);
    }
    return {
        port_text(h),
        int_to_text(s.connect_speed),
        "8",
        int_to_text(h.core.node),
        int_to_text(line_speed(h)),
        yn(s.screen_on),
        yn(GETBIT(h.config.FLAGS, DISPATCH_LOG)),
        yn(s.bell),
        "NO",
        h.logon.whole_name,
        trim_right(u.CALLING_FROM),
        trim_right(u.PHONE_NUMBER),
        "",
        trim_right(u.PASSWORD),
        int_to_text(s.access_level),
        int_to_text(u.TIMESON),
        packed_date(u.LAST_ON),
        int_to_text(seconds_left(h)),
        int_to_text(minutes_left(h)),
        user_color(u) ? "GR" : "NG",
        int_to_text(u.SCRL_LINES),
        yn(user_xpert_mode(u)),
        confs,
        int_to_text(s.conference),
        u.MAINT_DATE == 0 ? std::string() : packed_date(u.MAINT_DATE),
        "",
        trim_right(u.TRANSFER_TYPE),
        int_to_text(u.UPLOADS),
        int_to_text(u.DOWNLOADS),
        int_to_text(u.K_DOWNLOAD_LIMIT),
    };
}

std::vector<std::string> type_2(Host& h) {
    const SessionState& s = h.session;
    const std::string sysop = trim(h.config.SYSOP_NAME);
    const std::size_t sp = sysop.find(' ');
    const std::string first = trim(sysop.substr(0, sp));
    const std::string last = sp == std::string::npos ? std::string() : trim(sysop.substr(sp));
    return {
        trim_right(h.config.SYSTEM_NAME),
        first,
        last,
        port_text(h),
        int_to_text(s.connect_speed) + " BAUD,N,8,1",
        "0",
        h.logon.first_name,
        h.logon.last_name,
        trim_right(s.user.CALLING_FROM),
        user_color(s.user) ? "1" : "0",
        int_to_text(s.seconds_on / 60),
        int_to_text(minutes_left(h) + 1),
    };
}

std::string speed_code(const Host& h) {
    if (local_call(h)) return "5";
    switch (h.session.connect_speed) {
        case 300: return "1";
        case 1200: return "2";
        case 2400: return "0";
        case 9600: return "3";
        case 19200: return "5";
        default: return "";
    }
}

std::vector<std::string> type_4(Host& h) {
    const SessionState& s = h.session;
    const USERRECORD& u = s.user;
    const platform::LocalTime now = h.os.clock->now();
    const platform::LocalTime& on = s.logon_time;
    const std::string logon_date = mdy(on.year, on.month, on.day);
    std::string letters;
    for (int n : readable_conferences(h, std::min(26, highest_conference(h))))
        letters += static_cast<char>('A' + n - 1);
    const std::string time_now = hh_mm(now.hour, now.minute);
    // Noted when the conference was entered and at every open of its base since.
    const long messages = static_cast<long>(h.messages.index_count);
    return {
        h.logon.whole_name,
        speed_code(h),
        trim_right(u.CALLING_FROM),
        int_to_text(s.access_level),
        int_to_text(minutes_left(h)),
        user_color(u) ? "GOLOR" : "MONO",
        trim_right(u.PASSWORD),
        "0",
        int_to_text(s.seconds_on / 60),
        time_now,
        logon_date + " " + logon_date,
        letters,
        "0",
        "32767",
        int_to_text(u.K_DOWNLOADS_TODAY),
        int_to_text(u.K_DOWNLOAD_LIMIT),
        trim_right(u.PHONE_NUMBER),
        time_now + " " + mdy(now.year, now.month, now.day),
        user_xpert_mode(u) ? "EXPERT" : "NOVICE",
        "ALL",
        packed_date(u.LAST_ON),
        int_to_text(u.TIMESON),
        int_to_text(u.SCRL_LINES),
        int_to_text(messages),
        int_to_text(u.UPLOADS),
        int_to_text(u.DOWNLOADS),
        "8",
        local_call(h) ? "LOCAL" : "REMOTE",
        port_text(h),
        "00/00/00",
        int_to_text(line_speed(h)),
        "TRUE",
        s.error_correcting ? "MNP/ARQ Connection" : "Normal Connection",
        "",
        int_to_text(h.core.node),
        "0",
    };
}

// The 128-byte binary record.
class DoorRecord {
public:
    DoorRecord() { b_.fill(' '); }
    void text(std::size_t at, std::size_t size, std::string_view t) {
        for (std::size_t i = 0; i < size; ++i) b_[at + i] = i < t.size() ? static_cast<std::uint8_t>(t[i]) : ' ';
    }
    void flag(std::size_t at, bool on) { text(at, 2, on ? "-1" : "0 "); }
    void word(std::size_t at, long v) {
        const auto u = static_cast<std::uint16_t>(v);
        b_[at] = static_cast<std::uint8_t>(u & 0xFF);
        b_[at + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    void byte(std::size_t at, std::uint8_t v) { b_[at] = v; }
    std::vector<std::uint8_t> bytes() const { return {b_.begin(), b_.end()}; }

private:
    std::array<std::uint8_t, 128> b_{};
};

std::vector<std::uint8_t> type_3(Host& h) {
    const SessionState& s = h.session;
    const USERRECORD& u = s.user;
    DoorRecord r;
    r.flag(0, s.screen_on);
    r.flag(2, GETBIT(h.config.FLAGS, DISPATCH_LOG));
    r.flag(4, s.sysop_available);
    r.flag(6, s.bell);
    r.text(8, 1, yn(s.sysop_next));
    r.flag(9, s.error_correcting);
    r.text(11, 1, yn(user_graphics(u)));
    r.text(12, 1, "U");
    r.text(18, 5, local_call(h) ? std::string("LOCAL") : int_to_text(s.connect_speed));
    r.word(23, std::max(0L, h.users.user_number));
    r.text(25, 15, h.logon.first_name);
    r.text(40, 12, trim_right(u.PASSWORD));
    r.word(52, s.seconds_on);
    r.word(54, 0);
    r.text(56, 5, int_to_text(s.seconds_on / 60) + ":" + int_to_text(s.seconds_on % 60));
    r.word(61, u.TIME_ALLOWED);
    r.word(63, u.K_DOWNLOAD_LIMIT);
    r.byte(65, s.conference);
    BITMAP shown;
    for (int c = 1; c <= 40; ++c) SETBIT(shown, c, IN_SET255(s.welcome, c));
    for (std::size_t i = 0; i < shown.BITS.size(); ++i) r.byte(66 + i, shown.BITS[i]);
    r.text(71, 5, "00000");
    r.word(76, 0);
    r.word(78, 0);
    r.text(84, 25, h.logon.whole_name);
    r.word(109, minutes_left(h) + 1);
    const int event = h.events.next.TIME;
    const int minute = event == NEXT_EVENT_STATE::NO_EVENT ? 0 : event % 1440;
    r.text(112, 5, int_to_text(minute / 60) + ":" + int_to_text(minute % 60));
    r.text(117, 2, " 0");
    r.flag(119, h.events.next.FORCED);
    r.text(121, 4, "0000");
    r.text(125, 1, port_digit(h));
    return r.bytes();
}

bool shell_literal(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("_-.,/:+=@%").find(c) != std::string_view::npos;
}

std::string quote_value(std::string_view v) { return shell_quoted(v); }
std::string upper_quoted_value(std::string_view v) { return shell_quoted(upper(v)); }

// The name upper-cased; a directory written before it keeps its case, as
// the directories of this file system are found by their exact names.
std::string door_file_name(std::string_view word) {
    const std::string t = trim(word);
    const std::size_t sep = t.find_last_of("/\\");
    if (sep == std::string::npos) return upper(t);
    return t.substr(0, sep + 1) + upper(t.substr(sep + 1));
}

}  // namespace

std::string shell_quoted(std::string_view text) {
    if (!text.empty() && std::all_of(text.begin(), text.end(), shell_literal)) return std::string(text);
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string external_template_line(Host& h, std::string_view line, bool batch, bool* cut) {
    const std::string cmd(1, h.config.COMMAND_CHAR);
    std::string s(line);
    replace_code(s, cmd + "TM", int_to_text(minutes_left(h)));
    replace_code(s, cmd + "TS", int_to_text(seconds_left(h)));
    replace_code(s, cmd + "CN", int_to_text(h.core.node));
    replace_code(s, cmd + "P", port_digit(h));
    replace_code(s, cmd + "B", int_to_text(h.session.connect_speed));
    replace_code(s, cmd + "UG", "0");
    // The batch file is a shell script: its commands are the sysop's as
    // written (this file system's names have case); only the values are
    // upper-cased. A data file is upper-cased whole.
    if (batch) return EXPAND_MACROS(h, s, upper_quoted_value, cut);
    return upper(EXPAND_MACROS(h, s, quote_value, cut));
}

bool MAKE_EXTERNAL_FILES(Host& h, ExternalKind kind, int n, std::string_view display_directory) {
    const bool batch = kind == ExternalKind::BATCH;
    const std::string file = (batch ? "EXBAT" : "EXDAT") + int_to_text(n) + ".CVN";
    const std::string name = std::string(display_directory) + file;
    if (!batch && !platform::file_exists(name)) return false;
    std::vector<std::string> lines;
    const bool unread = open_text_read_quiet(h, name, lines);
    const std::string node = int_to_text(h.core.node);
    std::string product;
    if (batch) {
        std::string dir = h.core.start_directory;
        if (!dir.empty() && dir.back() != '/') dir += '/';
        product = dir + "EXTRN" + node + ".BAT";
    } else {
        product = "EXTRN" + node + ".DAT";
    }
    if (unread) {
        if (batch) local_line(h, "Error creating external batch file.");
        return false;
    }
    // The batch file is a shell script here: LF line ends.
    const std::string end = batch ? "\n" : "\r\n";
    std::string text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        bool cut = false;
        text += external_template_line(h, lines[k], batch, &cut) + end;
        // A command cut short at the macro buffer's end would run as
        // something else: such a batch file is not made at all.
        if (cut && batch) {
            local_line(h, "Error creating external batch file.");
            LOG_LINE(h, NOHEAD, PRIVATE, file + " line " + int_to_text(static_cast<long>(k + 1)) + " too long");
            return false;
        }
    }
    if (platform::write_file_text(product, text) != 0) {
        if (batch) local_line(h, "Error creating external batch file.");
        platform::delete_file(product);
        return false;
    }
    return true;
}

void EXIT_TO_EXTERNAL(Host& h, int n, std::string_view display_directory) {
    (void)MAKE_EXTERNAL_FILES(h, ExternalKind::DATA, n, display_directory);
    const bool batch = MAKE_EXTERNAL_FILES(h, ExternalKind::BATCH, n, display_directory);
    const bool handed = batch && WRITE_HANDOVER(h);
    if (batch && handed) {
        LOG_LINE(h, NOHEAD, PRIVATE, "EXTERNAL: " + int_to_text(n));
        FLUSH_LOG(h);
        HALT_WITH(h, n);
    }
    // A half-made hand-over must not resume a call that went on.
    if (!h.core.handover_name.empty()) platform::delete_file(h.core.handover_name);
    SHOW_ERROR(h, true, "** Unable to save user data. **");
}

std::vector<std::uint8_t> door_file_bytes(Host& h, int type) {
    std::string text;
    switch (type) {
        case 1: text = text_lines(type_1_or_5(h, true)); break;
        case 5: text = text_lines(type_1_or_5(h, false)); break;
        case 2: text = text_lines(type_2(h)); break;
        case 4: text = text_lines(type_4(h)); break;
        case 3: return type_3(h);
        default: return {};
    }
    return {text.begin(), text.end()};
}

bool WRITE_DOOR_FILE(Host& h, int type, std::string_view name) {
    const std::vector<std::uint8_t> bytes = door_file_bytes(h, type);
    if (bytes.empty()) return false;
    return !create_bytes(h, name, bytes);
}

void RUN_CHILD(Host& h, std::string_view rest_in) {
    SessionState& s = h.session;
    const std::string cmd(1, h.config.COMMAND_CHAR);
    const std::string text = trim(rest_in);
    const std::size_t cut = text.find_first_of(" ,");
    // The program is found ignoring the case of its name (find_program).
    const std::string program = door_file_name(EXPAND_MACROS(h, text.substr(0, cut)));
    std::string arguments = cut == std::string::npos ? std::string() : upper(trim(text.substr(cut + 1)));
    replace_code(arguments, cmd + "P", port_digit(h));
    replace_code(arguments, cmd + "DD", h.core.start_directory);
    if (program.empty()) return;

    std::vector<std::string> argv{program};
    for (std::string& a : platform::split_arguments(arguments)) argv.push_back(std::move(a));

    std::unique_ptr<platform::ComPort> line = release_line(h);
    platform::Screen& screen = *h.os.screen;
    screen.full_window();
    screen.clr_scr();

    platform::SystemProcessRunner system_runner;
    platform::ProcessRunner& runner = h.os.runner ? *h.os.runner : system_runner;
    platform::PortRunOptions options;
    options.line_speed = s.connect_speed;
    // A program that hangs with the caller still on line must not hold the
    // node past the end of the call.
    apply_ticks(h);
    options.time_limit_seconds = static_cast<double>(seconds_left(h));
    options.mirror = [&h](const std::uint8_t* p, std::size_t n) {
        local_text(h, std::string_view(reinterpret_cast<const char*>(p), n));
    };
    platform::RunResult r;
    if (line) {
        r = runner.run_on_port(argv, *line, *h.os.clock, options);
    } else {
        options.null_stdio = h.os.headless;
        if (!h.os.headless && h.os.console_suspend) h.os.console_suspend();
        r = runner.run(argv, options);
        if (!h.os.headless && h.os.console_resume) h.os.console_resume();
    }
    h.display.exit_code = r.started ? r.exit_code : -1;
    // The caller's time ran on while he was in the program: a door must not
    // be a way round the time limit.
    apply_ticks(h);
    // Ended at the time limit: the call is over, which the host's next time
    // check tells the caller.
    if (r.timed_out && s.seconds_on < s.call_limit) s.seconds_on = s.call_limit;

    reset_inactivity(h);
    const int port = h.config.COMM_PORT;
    if (port != 0) {
        const int rc = reinstall_line(h, port, std::move(line));
        if (rc != 0) {
            local_line(h, "Unexpected com_install error " + int_to_text(rc));
            FLUSH_LOG(h);
            HALT_WITH(h, 255);
        }
        if (s.mode == REMOTE && !GETBIT(h.config.FLAGS, LOCKED_MODEM)) SET_SPEED(h, s.connect_speed);
    }
    screen.full_window();
    STATUS_FRAME(h);
    STATUS_LINE_1(h);
    STATUS_LINE_2(h);
    if (!r.started) REPORT_ERROR(h, r.error == 0 ? 2 : r.error, "EXEC: " + program);
    OUT_LINE(h, "");
    LOG_LINE(h, NOHEAD, PRIVATE, "EXEC: " + program + " " + arguments);
}

bool DOOR_COMMAND(Host& h, DisplayFile& d, const std::string& token, std::string& rest) {
    if (token.rfind("UE", 0) == 0) {
        long type = 0;
        if (!whole_number(token.substr(2), type) || type < 1 || type > 5) return true;
        if (const std::string name = door_file_name(first_word(rest)); !name.empty())
            WRITE_DOOR_FILE(h, static_cast<int>(type), name);
        return true;
    }
    if (token.empty() || token[0] != 'R') return false;
    const char op = token.size() > 1 ? token[1] : ' ';
    switch (op) {
        case 'I': RUN_CHILD(h, rest); break;
        case 'E': {
            long n = 0;
            if (whole_number(first_word(rest), n) && n <= 255) EXIT_TO_EXTERNAL(h, static_cast<int>(n), d.directory);
            break;
        }
        case 'W': WRITE_HANDOVER(h); break;
        default: break;
    }
    return true;
}

}  // namespace cvn::host
