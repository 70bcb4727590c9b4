// The vocabulary of error reports, the file operations that report, the
// directory operations, the free-space check and the DOS shell.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/core_state.h"
#include "platform/files.h"
#include "platform/process.h"

namespace cvn::host {

struct Host;

// Host error texts 1..31; "" for any other number.
std::string_view host_error_text(int n);
// Class of an error code: "DOS", "I/O", "CRITICAL", "FATAL", "UNKNOWN".
std::string_view error_class(int code);

bool IO_CHECK(Host& h, int n);
void SYSTEM_ERROR(Host& h, int n);
std::string ERROR_TEXT(int code, std::string_view operation);
void SHOW_ERROR(Host& h, bool to_caller, std::string_view text);
void REPORT_ERROR(Host& h, int code, std::string_view operation);
bool CHECK_RESULT(Host& h, int code, std::string_view operation);
bool REPORT_DOS_ERROR(Host& h, std::string_view operation);
void REPORT_OPEN_FAILURE(Host& h, std::string_view file_name, int code);

// File operations. Each sets the result IO_CHECK reads; the ones that report
// do so through REPORT_OPEN_FAILURE. All return true on FAILURE, as the
// callers test them. A text file read here comes back whole as lines (files
// are never held open across a prompt).
bool open_text_read(Host& h, std::string_view name, std::vector<std::string>& lines);
bool create_text(Host& h, std::string_view name, std::string_view text);
bool open_bytes_read(Host& h, std::string_view name, std::vector<std::uint8_t>& bytes);
bool create_bytes(Host& h, std::string_view name, std::span<const std::uint8_t> bytes);
// Without report.
bool open_text_read_quiet(Host& h, std::string_view name, std::vector<std::string>& lines);
bool append_text(Host& h, std::string_view name, std::string_view text);  // created when missing
bool close_file(Host& h, platform::File& f);
bool delete_file(Host& h, std::string_view name);

bool FILE_EXISTS(Host& h, std::string_view name);
std::string VARIANT_NAME(std::string_view name, char letter);
bool DISPLAY_FILE_EXISTS(Host& h, std::string_view name);
// Reads the display file (its colour or graphics variant for such callers)
// into lines; true on failure, only a failure of the plain name reported.
bool OPEN_DISPLAY_FILE(Host& h, std::string_view name, std::vector<std::string>& lines);

bool CHECK_DISK_SPACE(Host& h, std::string_view path);
bool MAKE_PATH(Host& h, std::string_view path);
bool ENSURE_DIRECTORY(Host& h, std::string_view dir);
void EMPTY_DIRECTORY(Host& h, std::string_view dir);

// Runs "/c command" through COMSPEC with the serial driver removed, or the
// interactive shell for an empty command (refused when headless).
void DOS_SHELL(Host& h, std::string_view command);
// Runs argv with the caller's line as its terminal (a program that owns the
// port: a door, a transfer), its output mirrored on the local screen. What
// was sent to the caller goes out first; input the driver already holds
// stays for the host. A stop signal meanwhile hangs the program up and ends
// the run as any stop does. Not started (error 1) without an installed line.
platform::RunResult run_on_line(Host& h, const std::vector<std::string>& argv);

}  // namespace cvn::host
