// Downloads and uploads through the external protocol programs of
// FILECOMM.CVN: choosing the protocol, collecting the names, handing the
// line to the program and reading its transfer log afterwards.
#include <cmath>
#include <vector>

#include "global/bitmap.h"
#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/events.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/files/files.h"
#include "host/menus/prompts.h"
#include "host/session/ask.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/modem.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/screen.h"

namespace cvn::host {

namespace {

constexpr int PROMPT_PROTOCOL = 33;
constexpr int PROMPT_SINGLE = 34;
constexpr int PROMPT_LIST_OF = 35;
constexpr int PROMPT_BLANK_ENTRY = 36;
constexpr int PROMPT_FILENAME = 37;
constexpr int PROMPT_UPLOAD_FREE = 39;
constexpr int PROMPT_VERIFY = 40;
constexpr int PROMPT_DUPLICATES = 41;
constexpr int PROMPT_READY_RECEIVE = 45;
constexpr int PROMPT_READY_SEND = 46;
constexpr int PROMPT_TOTAL_BYTES = 47;
constexpr int PROMPT_TRANSFER_TIME = 48;
constexpr int PROMPT_HIT_ENTER = 49;
constexpr int PROMPT_RESULT = 50;
constexpr int PROMPT_INCOMPLETE = 51;
constexpr int PROMPT_CREDIT = 52;
constexpr int ERROR_DIRECTORY_ALLOCATION = 25;

// "C:\X\FILE.ZIP" -> "FILE.ZIP".
std::string name_part(std::string_view path) {
    const auto sep = path.find_last_of(":\\/");
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string dir_part(std::string_view path) {
    const auto sep = path.find_last_of(":\\/");
    return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

std::vector<std::string> transfer_list(Host& h) {
    std::vector<std::string> lines;
    platform::read_text_lines(transfer_list_path(h), lines);
    return lines;
}

bool listed(const std::vector<std::string>& list, std::string_view name) {
    const std::string wanted = upper(trim(name_part(name)));
    for (const auto& l : list)
        if (upper(trim(name_part(l))) == wanted) return true;
    return false;
}

std::string scratch(const Host& h, std::string_view name) { return scratch_directory(h) + "\\" + std::string(name); }

std::string with_default_ext(const Host& h, std::string name) {
    if (name.find('.') == std::string::npos) name += "." + trim(h.config.DEFAULT_EXT);
    return name;
}

std::string input_name(Host& h, int number) {
    PromptParams p;
    p[0] = int_to_text(number);
    OUT_TEXT(h, prompt(h, PROMPT_FILENAME, p));
    return trim(INPUT_LINE(h, 70, h.core.input_chars, UCASE, ECHO_ON, false));
}

std::string minutes_and_seconds(unsigned t) { return int_to_text(t / 60) + ":" + zero_pad(t % 60, 2); }

void download_entry(Host& h) {
    FileState& f = h.files;
    const int files = f.protocol.FILES;
    if (files > 1) {
        PromptParams p;
        p[0] = int_to_text(files);
        p[1] = trim(h.config.DEFAULT_EXT);
        OUT_LINE(h, prompt(h, PROMPT_LIST_OF, p));
        OUT_LINE(h, prompt(h, PROMPT_BLANK_ENTRY));
    }
    int next = 1;
    while (next <= files && ONLINE(h)) {
        OUT_LINE(h, "");
        std::string name = input_name(h, next);
        if (name.empty() || !ONLINE(h)) break;
        if (!VALID_FILE_NAME(h, name)) continue;
        name = with_default_ext(h, name);
        bool found = false;
        next += FIND_DOWNLOADS(h, name, files - next + 1, found);
        if (!found) {
            OUT_TEXT(h, std::string(17, '\b'));
            OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "No matching files found.");
            LOG_LINE(h, NOHEAD, PRIVATE, "Requested Download " + name + " not found");
        }
    }
    OUT_LINE(h, "");
}

// An upload keeps only its own name: whatever path a caller gives, the
// file lands in the area.
bool safe_upload_name(std::string_view name) {
    const std::string base = name_part(name);
    return !base.empty() && base != "." && base != ".." && base.find("..") == std::string::npos;
}

void upload_entry(Host& h) {
    FileState& f = h.files;
    const AREA_RECORD_TYPE& a = f.area;
    const bool priv = byte_flag(a.FLAGS, PRIVATE_UPLOADS);
    const std::string target = trim(priv ? a.UPLOAD_DIRECTORY : a.FILE_DIRECTORY);
    const std::int64_t free_bytes = h.os.free_space ? h.os.free_space(target + "\\")
                                                        : platform::free_disk_space(target + "\\");
    PromptParams p;
    p[0] = int_to_text(free_bytes < 0 ? 0 : free_bytes / 1024);
    OUT_LINE(h, "");
    OUT_LINE(h, prompt(h, PROMPT_UPLOAD_FREE, p));
    OUT_LINE(h, "");
    OUT_LINE(h, prompt(h, PROMPT_VERIFY));
    OUT_LINE(h, prompt(h, PROMPT_DUPLICATES));
    OUT_LINE(h, "");
    const bool overwrite_level = h.session.access_level >= h.config.SECURITY[10];
    int number = 1;
    while (number <= f.protocol.FILES && ONLINE(h)) {
        std::string name = input_name(h, number);
        if (name.empty() || !ONLINE(h)) break;
        if (!VALID_FILE_NAME(h, name)) continue;
        if (!safe_upload_name(name)) {
            OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "Invalid File Name");
            continue;
        }
        name = with_default_ext(h, name_part(name));
        if (!priv && platform::file_exists(trim(a.FILE_DIRECTORY) + "\\" + name)) {
            OUT_TEXT(h, CATEGORY_COLOUR(h, 5) + "File already exists!");
            if (overwrite_level && YES_NO(h, CATEGORY_COLOUR(h, 3) + " Do you want to overwrite it? ", YNO)) {
                platform::delete_file(trim(a.FILE_DIRECTORY) + "\\" + name);
            } else {
                if (!ONLINE(h)) break;
                OUT_LINE(h, CATEGORY_COLOUR(h, 5) + " Please use a unique name.");
                continue;
            }
        }
        ENTER_DESCRIPTION(h, name);
        ++number;
        f.file_argument = name;
    }
}

// Elapsed minutes of the day, across midnight.
int minutes_since(int start, int now) { return now < start ? now + 1440 - start : now - start; }

void upload_credit(Host& h, int start_minute) {
    const platform::LocalTime now = h.os.clock->now();
    const int elapsed = minutes_since(start_minute, now.hour * 60 + now.minute);
    long credit = std::lround(elapsed * h.files.area.UPLOAD_TIME_CREDIT);
    if (credit < 1) credit = 1;
    SessionState& s = h.session;
    const bool event_ok = !h.events.scheduled || (s.call_limit / 60 + credit) < MINUTES_TO_EVENT(h);
    if (!event_ok || s.call_limit >= 65534 - credit * 60) return;
    s.call_limit = static_cast<std::uint16_t>(s.call_limit + credit * 60);
    PromptParams p;
    p[0] = int_to_text(credit);
    OUT_LINE(h, prompt(h, PROMPT_CREDIT, p));
    LOAD_EVENTS(h);
}

void goodbye_countdown(Host& h) {
    flush_input(h);
    OUT_TEXT(h, (std::string("\a") + CATEGORY_COLOUR(h, 3) + "Hit a key to abort automatic logoff:" + CATEGORY_COLOUR(h, 4) + "  "));
    bool key = false;
    for (int n = 10; n >= 1 && ONLINE(h); --n) {
        OUT_TEXT(h, std::string("\b\b") + (n < 10 ? " " : "") + int_to_text(n));
        const double until = h.os.clock->monotonic() + 1.0;
        while (ONLINE(h) && h.os.clock->monotonic() < until) {
            if (next_available_key(h) != 255) {
                key = true;
                break;
            }
            wait_for_input(h, until - h.os.clock->monotonic());
        }
        if (key) break;
    }
    if (key) OUT_LINE(h, "");
    OUT_LINE(h, "");
    if (!key && ONLINE(h)) HANG_UP(h);
}

}  // namespace

std::string transfer_list_path(const Host& h) {
    return trim(h.config.WORK_DIRECTORY) + std::string(FILE_TABLE_FILENAME) + "." + int_to_text(h.core.node);
}

std::string transfer_log_path(const Host& h) {
    if (auto env = h.os.env("DSZLOG")) {
        const std::string v = trim(*env).substr(0, 64);
        if (!v.empty()) return v;
    }
    return trim(h.config.WORK_DIRECTORY) + "\\STAT" + int_to_text(h.core.node) + ".XFR";
}

unsigned TRANSFER_SECONDS(const Host& h, std::int64_t bytes) {
    // Below 10 bps (a local logon) the rate of the fastest line is taken.
    const std::uint16_t per = static_cast<std::uint16_t>(static_cast<std::uint16_t>(h.session.connect_speed) / 10);
    const double rate = per == 0 ? 1920.0 : per;
    return static_cast<unsigned>(std::trunc(static_cast<double>(bytes) / rate * 1.177));
}

bool SELECT_PROTOCOL(Host& h, MODE_TYPE direction) {
    FileState& f = h.files;
    while (ONLINE(h)) {
        PromptParams p;
        p[0] = !f.default_code.empty() && FIND_PROTOCOL(h, f.default_code, direction) ? f.default_code : "None";
        OUT_TEXT(h, prompt(h, PROMPT_PROTOCOL, p));
        const std::string answer = trim(INPUT_LINE(h, 10, h.core.input_chars, LCASE, ECHO_ON, false));
        if (answer.empty() || !ONLINE(h)) break;
        if (answer == "?") {
            LIST_PROTOCOLS(h, direction);
            continue;
        }
        const std::string code = upper(answer).substr(0, 10);
        if (FIND_PROTOCOL(h, code, direction)) {
            f.default_code = code;
            h.session.user.TRANSFER_TYPE = code.substr(0, 8);
            break;
        }
    }
    return !f.default_code.empty() && FIND_PROTOCOL(h, f.default_code, direction);
}

int FIND_DOWNLOADS(Host& h, const std::string& name, int free_slots, bool& found) {
    found = false;
    const bool wildcard = name.find_first_of("?*") != std::string::npos;
    // Only the areas and CVNFPATH are searched: a name with a directory of
    // its own, or an empty directory (an unusable area, CVNFPATH unset),
    // would reach the work files.
    if (!dir_part(name).empty()) return 0;
    int count = 0;
    const int areas = h.files.areas;
    for (int i = 1; i <= areas + 1 && count < free_slots && ONLINE(h); ++i) {
        if (found && !wildcard) break;
        std::string dir;
        if (i <= areas) {
            AREA_RECORD_TYPE a;
            if (READ_FILE_AREA(h, i, a)) dir = trim(a.FILE_DIRECTORY);
        } else if (auto env = h.os.env("CVNFPATH")) {
            dir = trim(*env);
        }
        if (dir.empty()) continue;
        if (dir.back() != '\\' && dir.back() != '/') dir += "\\";
        std::string spec = dir + name;
        std::erase(spec, ';');
        std::vector<platform::DirEntry> matches;
        platform::find_files(spec, platform::attr::archive, matches);
        for (const auto& e : matches) {
            if (count >= free_slots || !ONLINE(h)) break;
            if (!found) {
                OUT_TEXT(h, std::string(17, '\b'));
                found = true;
            }
            const std::string shown = upper(e.name);
            if (!FILE_SECURITY_OK(h, shown, h.session.access_level)) continue;
            bool refused = false;
            if (ALLOCATE_DOWNLOAD(h, dir_part(spec) + e.name, static_cast<std::int64_t>(e.size), refused)) {
                ++count;
                h.files.batch_bytes += static_cast<std::int32_t>(e.size);
            }
        }
    }
    return count;
}

bool ALLOCATE_DOWNLOAD(Host& h, const std::string& path, std::int64_t size, bool& refused) {
    FileState& f = h.files;
    const std::string list_path = transfer_list_path(h);
    std::vector<std::string> list;
    if (open_text_read(h, list_path, list)) return false;
    const std::string name = name_part(path);
    if (listed(list, name)) {
        OUT_LINE(h, (CATEGORY_COLOUR(h, 4) + upper(name) + CATEGORY_COLOUR(h, 3) + " already allocated"));
        return false;
    }
    const unsigned t = TRANSFER_SECONDS(h, size);
    OUT_TEXT(h, (CATEGORY_COLOUR(h, 3) + upper(name) + CATEGORY_COLOUR(h, 4) + " " + int_to_text(size) + CATEGORY_COLOUR(h, 3) + " bytes - "));
    if (t < 60)
        OUT_LINE(h, (CATEGORY_COLOUR(h, 4) + zero_pad(t, 2) + CATEGORY_COLOUR(h, 3) + " sec. "));
    else
        OUT_LINE(h, (CATEGORY_COLOUR(h, 4) + minutes_and_seconds(t) + CATEGORY_COLOUR(h, 3) + " min. "));
    f.file_argument = path;

    const USERRECORD& u = h.session.user;
    const std::uint16_t remaining = static_cast<std::uint16_t>(u.K_DOWNLOAD_LIMIT - u.K_DOWNLOADS_TODAY);
    const bool over = remaining != 0 && remaining < (f.batch_bytes + size) / 1024;
    const long left = static_cast<long>(h.session.call_limit) - h.session.seconds_on;
    const bool no_time = left - static_cast<long>(TRANSFER_SECONDS(h, f.batch_bytes + size)) < 1;
    if (over || no_time) {
        OUT_LINE(h, "");
        refused = true;
        OUT_TEXT(h, CATEGORY_COLOUR(h, 5) + "File not allocated. You ");
        if (over)
            OUT_LINE(h, "are over your " + int_to_text(u.K_DOWNLOAD_LIMIT) + "k download limit");
        else
            OUT_LINE(h, "don't have enough time left.");
        return false;
    }
    ++f.batch_count;
    if (platform::append_file_text(list_path, path + "\r\n") != 0) return false;
    return true;
}

std::vector<std::string> protocol_argv(const Host& h, MODE_TYPE) {
    const FileState& f = h.files;
    std::string line = f.protocol.COMMAND;
    const auto at = line.find('@');
    if (at != std::string::npos) line.insert(at + 1, platform::host_path(transfer_list_path(h)));
    const std::string port = int_to_text(h.config.COMM_PORT);
    const std::string speed = int_to_text(h.session.connect_speed);
    // $F keeps its case: host paths are case-sensitive.
    const std::string file = f.file_argument.empty() ? std::string() : platform::host_path(f.file_argument);
    const std::pair<std::string_view, std::string> subs[] = {
        {"$P", port}, {"$S", speed}, {"$F", file}, {"$p", port}, {"$s", speed}, {"$f", file}};
    for (const auto& [code, value] : subs)
        for (int k = 0; k < 10; ++k) {
            const auto pos = line.find(code);
            if (pos == std::string::npos) break;
            line.replace(pos, code.size(), value);
        }
    return platform::split_arguments(line);
}

void RUN_PROTOCOL(Host& h, MODE_TYPE direction) {
    FileState& f = h.files;
    SessionState& s = h.session;
    const std::string dir = scratch(h, "");
    ENSURE_DIRECTORY(h, dir.substr(0, dir.size() - 1));
    const std::vector<std::string> argv = protocol_argv(h, direction);
    if (argv.empty()) return;
    std::string parameters;
    for (std::size_t i = 1; i < argv.size(); ++i) parameters += (i > 1 ? " " : "") + argv[i];

    LOG_LINE(h, NOHEAD, PRIVATE, "File Transfer Started Using: " + f.protocol.ID);
    platform::delete_file(transfer_log_path(h));

    std::unique_ptr<platform::ComPort> line = release_line(h);
    platform::Screen& screen = *h.os.screen;
    screen.full_window();
    screen.clr_scr();
    const platform::LocalTime t = h.os.clock->now();
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    local_text(h, "Transfer Started at: " + int_to_text(hour12) + ":" + zero_pad(t.minute, 2) + (t.hour < 12 ? "am" : "pm") +
                      " " + zero_pad(t.month, 2) + "/" + zero_pad(t.day, 2) + "/" + zero_pad(t.year % 100, 2) + " " +
                      int_to_text(s.connect_speed) + " baud\r\n");
    local_text(h, h.logon.whole_name + " transfering " + int_to_text(f.batch_count) + " files  " +
                      int_to_text(f.batch_bytes) + " bytes\r\n");
    local_text(h, "Executing: " + argv[0] + " " + parameters + "\r\n");
    local_text(h, std::string(80, static_cast<char>(205)));
    screen.window(1, 6, platform::screen_columns, screen.rows());
    screen.goto_xy(1, 1);

    platform::SystemProcessRunner system_runner;
    platform::ProcessRunner& runner = h.os.runner ? *h.os.runner : system_runner;
    platform::PortRunOptions options;
    options.directory = platform::host_path(dir.substr(0, dir.size() - 1));
    options.environment.push_back({"DSZLOG", platform::host_path(transfer_log_path(h))});
    options.line_speed = s.connect_speed;
    // A protocol program that hangs with the caller still on line is ended
    // when the call's time runs out.
    apply_ticks(h);
    options.time_limit_seconds =
        static_cast<double>(std::max(0L, static_cast<long>(s.call_limit) - s.seconds_on));
    // What a protocol program sends is the file itself: drawn on the local
    // screen it would be noise, and costlier than the transfer. The screen
    // keeps the transfer header instead.
    platform::RunResult r;
    if (line) {
        r = runner.run_on_port(argv, *line, *h.os.clock, options);
    } else {
        options.null_stdio = true;
        r = runner.run(argv, options);
    }
    // Ended at the time limit: the call is over once the transfer is
    // accounted for.
    if (r.timed_out) s.seconds_on = s.call_limit;

    reset_inactivity(h);
    restart_ticks(h);
    const int port = h.config.COMM_PORT;
    if (port != 0 && reinstall_line(h, port, std::move(line)) != 0) {
        local_line(h, "Unable to reinitialize COM port.");
        FLUSH_LOG(h);
        HALT_WITH(h, 99);
    }
    if (s.mode == REMOTE) {
        if (!GETBIT(h.config.FLAGS, LOCKED_MODEM)) SET_SPEED(h, s.connect_speed);
        DTR_ON(h);
    }
    screen.full_window();
    STATUS_FRAME(h);
    STATUS_LINE_1(h);
    STATUS_LINE_2(h);
    LOAD_EVENTS(h);
    if (!r.started) REPORT_ERROR(h, r.error == 0 ? 2 : r.error, "EXEC: " + argv[0]);
    DELAY_SECONDS(h, 2);
    // What is still arriving is the protocol's (a header repeated after the
    // program had ended), not keys for the next prompt.
    flush_input(h);
    OUT_LINE(h, "");
    OUT_LINE(h, "");
}

TransferLogLine parse_transfer_log_line(std::string_view line) {
    TransferLogLine l;
    auto cols = [&](std::size_t from, std::size_t to) {  // 1-based, inclusive
        if (line.size() < from) return std::string();
        return std::string(line.substr(from - 1, to - from + 1));
    };
    l.status = line.empty() ? ' ' : line[0];
    const std::string count = trim(cols(2, 8));
    const ValResult c = text_to_int(count);
    l.count = c.ok() && c.value >= 0 ? c.value : 0;
    l.count_text = cols(3, 8);
    l.cps_text = cols(20, 23);
    const ValResult cps = text_to_int(trim(l.cps_text));
    l.cps = cps.ok() && cps.value >= 0 ? static_cast<int>(cps.value) : 0;
    std::string path = line.size() > 50 ? std::string(line.substr(50)) : std::string();
    const auto sp = path.find(' ');
    if (sp != std::string::npos) path.resize(sp);
    l.path = path;
    return l;
}

void READ_TRANSFER_LOG(Host& h) {
    FileState& f = h.files;
    USERRECORD& u = h.session.user;
    const std::string path = transfer_log_path(h);
    std::vector<std::string> lines;
    if (!platform::file_exists(path) || platform::read_text_lines(path, lines) != 0) {
        const std::string missing = "Stat file: \"DSZLOG\" not found.";
        OUT_LINE(h, missing);
        LOG_LINE(h, NOHEAD, PRIVATE, missing);
        OUT_LINE(h, "File transfer stats may be inacurate");
        LOG_LINE(h, NOHEAD, PRIVATE, "File transfer stats may be inacurate");
        return;
    }
    OUT_LINE(h, "");
    const std::vector<std::string> list = transfer_list(h);
    long files = 0, bytes = 0, cps = 0;
    auto in = [](char c, std::string_view set) { return set.find(c) != std::string_view::npos; };
    for (const std::string& raw : lines) {
        const TransferLogLine l = parse_transfer_log_line(raw);
        if (l.path.empty()) continue;  // damaged: nothing it proves
        std::string text = l.path + " " + l.count_text + " Bytes " + l.cps_text + " cps";
        const bool is_listed = listed(list, l.path);
        const auto k = static_cast<std::uint16_t>(l.count / 1024);
        if (in(l.status, "SZbz") && is_listed) {
            u.K_DOWNLOADS_TODAY = static_cast<std::uint16_t>(u.K_DOWNLOADS_TODAY + k);
            u.K_DOWNLOADS = static_cast<std::uint16_t>(u.K_DOWNLOADS + k);
            ++u.DOWNLOADS;
            text = "TX: " + text;
            ++files, bytes += l.count, cps += l.cps;
        } else if (in(l.status, "BRZz") && !is_listed) {
            u.K_UPLOADS = static_cast<std::uint16_t>(u.K_UPLOADS + k);
            ++u.UPLOADS;
            text = "RX: " + text;
            ++files, bytes += l.count, cps += l.cps;
            f.received = true;
        } else if (in(l.status, "ELe")) {
            text = "Fail: " + text;
            const std::string base = name_part(l.path);
            if (safe_upload_name(base)) platform::delete_file(scratch(h, base));
        }
        LOG_LINE(h, NOHEAD, PRIVATE, text);
    }
    const long average = cps == 0 || files == 0 ? 0 : cps / files;
    const long efficiency = average * 10 == 0 || h.session.connect_speed == 0
                                ? 0
                                : static_cast<long>(std::trunc(average * 10.0 / h.session.connect_speed * 100));
    PromptParams p;
    p[0] = int_to_text(files);
    p[1] = files == 1 ? "" : "s";
    p[2] = int_to_text(bytes);
    p[3] = int_to_text(average);
    p[4] = int_to_text(efficiency);
    OUT_LINE(h, prompt(h, PROMPT_RESULT, p));
    OUT_LINE(h, "");
    if (files < f.batch_count) {
        OUT_LINE(h, prompt(h, PROMPT_INCOMPLETE));
        OUT_LINE(h, "");
    }
    platform::delete_file(path);
}

void TRANSFER(Host& h, MODE_TYPE direction) {
    FileState& f = h.files;
    SessionState& s = h.session;
    f.direction = direction;
    f.default_code = trim(s.user.TRANSFER_TYPE);
    f.goodbye = false;
    const bool time_checks = s.time_checks;
    if (platform::current_directory().empty()) {
        SYSTEM_ERROR(h, ERROR_DIRECTORY_ALLOCATION);
        return;
    }
    if (!SELECT_PROTOCOL(h, direction)) return;
    bool run = true;
    if (f.protocol.FILES != 0) {
        f.batch_count = 0;
        f.batch_bytes = 0;
        f.file_argument.clear();
        if (platform::write_file_text(transfer_list_path(h), "") != 0) {
            OUT_LINE(h, CATEGORY_COLOUR(h, 5) + "Can't allocate filename buffer.");
            LOG_LINE(h, NOHEAD, PRIVATE, "Can't allocate filename buffer.");
            run = false;
        } else {
            OUT_LINE(h, "");
            if (f.protocol.FILES == 1) {
                PromptParams p;
                p[0] = trim(h.config.DEFAULT_EXT);
                OUT_LINE(h, prompt(h, PROMPT_SINGLE, p));
            }
            if (direction == TX)
                download_entry(h);
            else
                upload_entry(h);
            if (f.batch_count == 0) run = false;
        }
    }
    if (run && ONLINE(h)) {
        if (f.protocol.FILES != 0) {
            OUT_LINE(h, "");
            PromptParams p;
            p[0] = int_to_text(f.batch_count);
            p[1] = f.batch_count >= 2 ? "s" : "";
            p[2] = f.protocol.ID;
            if (direction == TX) {
                const int block = f.protocol.BLOCKSIZE == 0 ? 1 : f.protocol.BLOCKSIZE;
                p[3] = int_to_text(f.batch_bytes);
                p[4] = int_to_text(f.batch_bytes / block + (f.batch_bytes % block != 0 ? 1 : 0));
                p[5] = minutes_and_seconds(TRANSFER_SECONDS(h, f.batch_bytes));
                OUT_LINE(h, prompt(h, PROMPT_READY_SEND, p));
                OUT_LINE(h, prompt(h, PROMPT_TOTAL_BYTES, p));
                OUT_LINE(h, prompt(h, PROMPT_TRANSFER_TIME, p));
            } else {
                OUT_LINE(h, prompt(h, PROMPT_READY_RECEIVE, p));
            }
        }
        OUT_LINE(h, "");
        OUT_TEXT(h, prompt(h, PROMPT_HIT_ENTER));
        const std::string answer = upper(INPUT_LINE(h, 1, h.core.input_chars, UCASE, ECHO_ON, false));
        if (!ONLINE(h)) run = false;
        if (answer == "A") {
            OUT_LINE(h, "");
            run = false;
        }
        if (answer == "G") f.goodbye = true;
    }
    if (run) {
        s.time_checks = false;
        const std::string command = upper(f.protocol.COMMAND);
        if (direction == TX && command.find('@') == std::string::npos && command.find("$F") == std::string::npos)
            for (const auto& p : transfer_list(h)) copy_in_blocks(p, scratch(h, name_part(p)));
        const platform::LocalTime start = h.os.clock->now();
        RUN_PROTOCOL(h, direction);
        if (direction == TX)
            for (const auto& p : transfer_list(h)) platform::delete_file(scratch(h, name_part(p)));
        f.received = false;
        READ_TRANSFER_LOG(h);
        PROCESS_UPLOADS(h);
        DESCRIBE_REMAINING(h);
        PROCESS_UPLOADS(h);
        if (direction == RX && f.received) upload_credit(h, start.hour * 60 + start.minute);
        if (f.goodbye) goodbye_countdown(h);
    }
    platform::delete_file(transfer_list_path(h));
    EMPTY_DIRECTORY(h, h.config.SCRATCH_DIRECTORY);
    s.time_checks = time_checks;
}

}  // namespace cvn::host
