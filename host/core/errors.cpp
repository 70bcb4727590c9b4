// Error reports and the file operations that report. A failed file
// operation never stops a call: the caller, the console and the log are
// told in words, and the session goes on.
#include "host/core/errors.h"

#include <array>
#include <utility>

#include "global/constants.h"
#include "global/text.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/session/input.h"
#include "host/session/log.h"
#include "host/session/output.h"

namespace cvn::host {

namespace {

// The index is the error number that callers pass to IO_CHECK and SYSTEM_ERROR, so a new text
// belongs at the end: one put in the middle would renumber those after it. Entry 0 only fills the
// place of "no error".
constexpr std::array<std::string_view, 32> HOST_ERRORS = {
    "",
    "Can't read the Index file",
    "Can't write the Index File",
    "Can't read the Message File",
    "Can't write the Message File",
    "Can't read the User File",
    "Can't write the User File",
    "Can't read input File",
    "Can't write output File",
    "Userfile is missing.  Creating a new one.",
    "Userfile dissapeared!",
    "Invalid filename.  Process terminated",
    "Can't write the export file",
    "Can't open the Index file",
    "Can't close the Index File",
    "Can't open the Message File",
    "Can't close the Message File",
    "I/O error on the caller number file",
    "Logfile read/write error",
    "Can't write the questionaire answer file",
    "Can't read the questionaire file",
    "I/O error on the trashcan file",
    "Userfile read/write error",
    "Can't read the Configuration file",
    "Log not available",
    "Directory allocation error",
    "Building the file listing",
    "Reading the command file",
    "Reading the area file",
    "Node File I/O error",
    "Reading the File Security File",
    "Writing the EXIT file",
};

// Wording for a result code. A code without wording gives an empty view, which ERROR_TEXT takes as
// the sign to print the number instead.
std::string_view code_text(int code) {
    switch (code) {
        case 2: return "File not found";
        case 3: return "Path not found";
        case 4: return "Too many open files";
        case 5: return "File access denied";
        case 6: return "Bad file handle";
        case 8: return "Not enough memory ";
        case 10: return "Invalid environment";
        case 11: return "Invalid format";
        case 12: return "Bad file access code";
        case 15: return "Bad drive number";
        case 16: return "Can't remove current dir";
        case 17: return "Can't rename across drives";
        case 100: return "Disk read error";
        case 101: return "Disk write error";
        case 102: return "File not assigned";
        case 103: return "File not open";
        case 104: return "File not open for input";
        case 105: return "File not open for output";
        case 106: return "Bad numeric format";
        case 150: return "Disk is write-protected";
        case 151: return "Unknown unit";
        case 152: return "Drive not ready";
        case 153: return "Unknown command";
        case 154: return "CRC error in data";
        case 155: return "Bad drive request structure length";
        case 156: return "Disk seek error";
        case 157: return "Unknown media type";
        case 158: return "Sector not found";
        case 159: return "Printer out of paper";
        case 160: return "Device write fault";
        case 161: return "Device read fault";
        case 162: return "Hardware failure";
        case 200: return "Division by zero";
        case 201: return "Range check";
        case 202: return "Stack overflow";
        case 203: return "Heap overflow";
        case 204: return "Bad pointer operation";
        case 205: return "Floating point overflow";
        case 206: return "Floating point underflow";
        case 207: return "Bad floating point operation";
        case 208: return "Overlay manager";
        case 209: return "Overlay file";
        default: return {};
    }
}

// True for an empty text as well as for one of spaces only.
bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// The name with its directories dropped, as a caller is shown it.
std::string base_name(std::string_view name) {
    // The colon counts as a separator too, so "C:NEWS.TXT" is shown as "NEWS.TXT".
    const auto cut = name.find_last_of("\\/:");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// The report uses up the pending result: the exit handler must not report
// the same failure a second time.
void report_open(Host& h, std::string_view name) {
    REPORT_OPEN_FAILURE(h, name, std::exchange(h.errors.io_result, 0));
}

// Sets the result IO_CHECK reads; true on failure.
bool result(Host& h, int code) {
    // Stored on success as well, so a 0 replaces any older code that nobody has picked up.
    h.errors.io_result = code;
    return code != 0;
}

}  // namespace

// Numbers outside 1..31 give an empty text instead of reading past the table.
std::string_view host_error_text(int n) {
    if (n < 1 || n >= static_cast<int>(HOST_ERRORS.size())) return {};
    return HOST_ERRORS[static_cast<std::size_t>(n)];
}

// Sorts a code by its range: 2 is "DOS", 101 "I/O", 152 "CRITICAL", 201 "FATAL". Zero, negative
// codes and those from 250 up are "UNKNOWN".
std::string_view error_class(int code) {
    if (code >= 1 && code <= 99) return "DOS";
    if (code >= 100 && code <= 149) return "I/O";
    if (code >= 150 && code <= 199) return "CRITICAL";
    if (code >= 200 && code <= 249) return "FATAL";
    return "UNKNOWN";
}

// Reads and clears the pending result in one step, so a second call straight after returns false.
// With n = 0 the failure is returned but not shown.
bool IO_CHECK(Host& h, int n) {
    const int code = std::exchange(h.errors.io_result, 0);
    if (code != 0 && n > 0) SYSTEM_ERROR(h, n);
    return code != 0;
}

void SYSTEM_ERROR(Host& h, int n) { OUT_LINE(h, "System Error: " + std::string(host_error_text(n))); }

// Joins class, wording and operation: code 2 with "A.TXT" gives "DOS File not found A.TXT", and
// code 7, which has no wording, gives "DOS 7 A.TXT". Codes 0 and 18 (no more files) give an empty
// text, which SHOW_ERROR then ignores.
std::string ERROR_TEXT(int code, std::string_view operation) {
    if (code == 0 || code == 18) return {};
    std::string text(code_text(code));
    if (text.empty()) text = int_to_text(code);
    return std::string(error_class(code)) + " " + text + " " + std::string(operation);
}

// Sends one report to the log and to either the caller or the local console. The console gets the
// bare text, the other two get it behind ERROR_ST.
void SHOW_ERROR(Host& h, bool to_caller, std::string_view text) {
    if (blank(text)) return;
    // Stacked input is dropped, so that entries meant for the step that failed are not used up by
    // a later one.
    h.in.stacked.clear();
    const std::string line = std::string(ERROR_ST) + std::string(text);
    if (to_caller)
        OUT_LINE(h, line);
    else
        local_line(h, text);
    LOG_LINE(h, NOHEAD, PRIVATE, line);
}

void REPORT_ERROR(Host& h, int code, std::string_view operation) {
    if (code != 0) SHOW_ERROR(h, true, ERROR_TEXT(code, operation));
}

// Returns true for every code but 0, even for 18, where nothing is shown.
bool CHECK_RESULT(Host& h, int code, std::string_view operation) {
    REPORT_ERROR(h, code, operation);
    return code != 0;
}

// Takes the code left by the last directory search and clears it, so one failure is reported once.
bool REPORT_DOS_ERROR(Host& h, std::string_view operation) {
    const int code = std::exchange(h.errors.search_error, 0);
    // "No more files" ends every search and is no failure.
    if (code == 0 || code == platform::dos_error::no_more_files) return false;
    REPORT_ERROR(h, code, operation);
    return true;
}

// Reports twice on purpose: the console and log get the name as given, the caller only its last
// part, so directories stay out of the caller's sight.
void REPORT_OPEN_FAILURE(Host& h, std::string_view file_name, int code) {
    SHOW_ERROR(h, false, ERROR_TEXT(code, file_name));
    const std::string text = ERROR_TEXT(code, base_name(file_name));
    // Codes 0 and 18 give no text and must not print an empty line.
    if (!text.empty()) OUT_LINE(h, text);
}

// Like the other file operations here, returns true on failure. The report has already cleared the
// pending result, so an IO_CHECK afterwards finds 0.
bool open_text_read(Host& h, std::string_view name, std::vector<std::string>& lines) {
    if (!open_text_read_quiet(h, name, lines)) return false;
    report_open(h, name);
    return true;
}

// Reports nothing: the code stays in io_result for IO_CHECK or for the caller's own report. Old
// lines are dropped before the read, so a failure does not leave those of an earlier file.
bool open_text_read_quiet(Host& h, std::string_view name, std::vector<std::string>& lines) {
    lines.clear();
    return result(h, platform::read_text_lines(name, lines));
}

bool create_text(Host& h, std::string_view name, std::string_view text) {
    if (!result(h, platform::write_file_text(name, text))) return false;
    report_open(h, name);
    return true;
}

bool open_bytes_read(Host& h, std::string_view name, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (!result(h, platform::read_file_bytes(name, bytes))) return false;
    report_open(h, name);
    return true;
}

bool create_bytes(Host& h, std::string_view name, std::span<const std::uint8_t> bytes) {
    if (!result(h, platform::write_file_bytes(name, bytes))) return false;
    report_open(h, name);
    return true;
}

// Does not report by itself. The code waits in io_result, as it does after close_file and
// delete_file.
bool append_text(Host& h, std::string_view name, std::string_view text) {
    return result(h, platform::append_file_text(name, text));
}

bool close_file(Host& h, platform::File& f) { return result(h, f.close()); }

bool delete_file(Host& h, std::string_view name) { return result(h, platform::delete_file(name)); }

bool FILE_EXISTS(Host&, std::string_view name) { return platform::file_exists(name); }

// Puts the letter in the last place of the extension: with 'C', "NEWS.TXT" becomes "NEWS.TXC",
// "NEWS.A" becomes "NEWS.AC" and "NEWS" becomes "NEWS.C".
std::string VARIANT_NAME(std::string_view name, char letter) {
    std::string n(name);
    const auto dot = n.rfind('.');
    // A dot inside a directory name is no extension.
    const auto sep = n.find_last_of("\\/");
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return n + "." + letter;
    if (n.size() - dot - 1 >= 3)
        n.back() = letter;
    else
        n += letter;
    return n;
}

// Asks in the same order in which OPEN_DISPLAY_FILE opens: colour, graphics, plain. The two must
// change together.
bool DISPLAY_FILE_EXISTS(Host& h, std::string_view name) {
    const USERRECORD& u = h.session.user;
    if (user_color(u) && FILE_EXISTS(h, VARIANT_NAME(name, 'C'))) return true;
    if (user_graphics(u) && FILE_EXISTS(h, VARIANT_NAME(name, 'G'))) return true;
    return FILE_EXISTS(h, name);
}

// Returns false once a file has been read. The variants are tried quietly because they may well be
// absent, and only a failure of the plain file is reported.
bool OPEN_DISPLAY_FILE(Host& h, std::string_view name, std::vector<std::string>& lines) {
    const USERRECORD& u = h.session.user;
    if (user_color(u) && !open_text_read_quiet(h, VARIANT_NAME(name, 'C'), lines)) return false;
    if (user_graphics(u) && !open_text_read_quiet(h, VARIANT_NAME(name, 'G'), lines)) return false;
    return open_text_read(h, name, lines);
}

bool CHECK_DISK_SPACE(Host& h, std::string_view path) {
    std::string p(path);
    const auto sep = p.find_last_of("\\/");
    const std::string dir = upper(sep == std::string::npos ? std::string() : p.substr(0, sep + 1));
    // The directory as stored may be upper-cased; the file system is asked
    // about the path as given.
    const std::string probe = sep == std::string::npos ? std::string(".") : p.substr(0, sep + 1);
    const std::int64_t free = h.os.free_space ? h.os.free_space(probe)
                                                  : platform::free_disk_space(probe);
    if (free < 0) return false;  // the drive does not say: nothing to refuse on
    const std::int64_t megabytes = free / 1000000;
    if (megabytes >= h.config.DISK_THRESHOLD) return false;
    OUT_LINE(h, "Function Disabled.  Disk Full");
    SHOW_ERROR(h, false,
               "Disk " + dir + " Full. " + int_to_text(megabytes) + "M Free. " +
                   int_to_text(h.config.DISK_THRESHOLD) + "M Minimum.");
    OUT_LINE(h, "");
    return true;
}

// Returns true on success, the other way round from the file operations above. Levels made before
// a failure are left in place.
bool MAKE_PATH(Host& h, std::string_view path) {
    if (platform::directory_exists(path)) return true;
    // Built up from the root (or the current directory for a relative
    // path), one level at a time, through the drive mapping.
    const std::string host = platform::host_path(path);
    // "/a/b" starts from "/" and grows to "/a", then "/a/b"; "a/b" starts empty and grows to "a",
    // then "a/b".
    std::string built = !host.empty() && host[0] == '/' ? "/" : "";
    std::size_t pos = 0;
    while (pos < host.size()) {
        auto next = host.find('/', pos);
        if (next == std::string::npos) next = host.size();
        const std::string part = host.substr(pos, next - pos);
        pos = next + 1;
        // A leading or doubled slash yields an empty part, which names no level.
        if (part.empty()) continue;
        if (!built.empty() && built.back() != '/') built += '/';
        built += part;
        if (platform::directory_exists(built)) continue;
        if (platform::make_directory(built) != 0) {
            SHOW_ERROR(h, true, "Creating: " + std::string(path));
            return false;
        }
    }
    return true;
}

// Makes dir the current directory, building it first if the change fails. False means the program
// is now in dir; true means it could not be built or entered.
bool ENSURE_DIRECTORY(Host& h, std::string_view dir) {
    if (platform::change_directory(dir) == 0) return false;
    SHOW_ERROR(h, false, "Building new sub-directory " + std::string(dir));
    if (MAKE_PATH(h, dir)) return platform::change_directory(dir) != 0;
    return true;
}

// Deletes the files found directly in dir. It has to enter the directory on the way, so the
// current one is noted first and restored at the end, and a dir that does not exist yet is
// created.
void EMPTY_DIRECTORY(Host& h, std::string_view dir) {
    const std::string back = platform::current_directory();
    std::string d(dir);
    // One trailing separator is taken off because the search pattern and the file names add their
    // own.
    if (d.size() > 1 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
    // No directory named means no directory to empty: never the root's files.
    if (trim(d).empty()) return;
    if (!ENSURE_DIRECTORY(h, d)) {
        std::vector<platform::DirEntry> found;
        // The search result is kept for REPORT_DOS_ERROR; the results of the single deletions are
        // not looked at.
        h.errors.search_error = platform::find_files(d + "\\*.*", platform::attr::archive, found);
        for (const auto& e : found) platform::delete_file(d + "\\" + e.name);
    }
    if (!back.empty()) ENSURE_DIRECTORY(h, back);
}

}  // namespace cvn::host
