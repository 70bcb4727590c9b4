// File areas, listings, transfers, file security and uploads.
//
// Each conference keeps its areas in FILEAREA.CVN in its FILE_DIRECTORY; the
// transfer protocols of the whole system are FILECOMM.CVN in the work
// directory. Every area owns a plain-text listing that uploads append to
// and the listing, search and new-files commands read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "global/constants.h"
#include "global/files.h"
#include "host/files/files_state.h"

namespace cvn::host {

struct Host;

// ------------------------------------------------------------ areas

// The conference's FILE_DIRECTORY trimmed + "\FILEAREA.CVN".
std::string area_file_path(const Host& h);
// Reads area n (1..255) into rec. Reading into h.files.area makes n current.
bool READ_FILE_AREA(Host& h, int n, AREA_RECORD_TYPE& rec);
// The listing of an area; of its private upload directory.
std::string listing_path(const AREA_RECORD_TYPE& a);
std::string private_listing_path(const AREA_RECORD_TYPE& a);
// After a conference change: area 1 when valid, else the previous number
// when it is in range, else 0.
void check_file_area(Host& h);
// FARA<n>.
void select_area_number(Host& h, std::string_view text);

// ------------------------------------------------------------ protocols

std::string protocol_file_path(const Host& h);
void LIST_PROTOCOLS(Host& h, MODE_TYPE mode);
bool FIND_PROTOCOL(Host& h, std::string_view code, MODE_TYPE mode);

// ------------------------------------------------------------ listings

void FILE_COMMAND(Host& h, char letter);
void SELECT_FILE_AREA(Host& h);
void SEARCH_LISTINGS(Host& h, std::string_view text);
void SHOW_NEW_FILES(Host& h);
void DIRECTORY_LISTING(Host& h, std::string_view spec);
bool VALID_FILE_NAME(Host& h, std::string_view name);

// A date "MM/DD/YY" (separators "-", "/" or "\" at 3 and 6) as a packed
// date at 00:00:00; false when the form is wrong.
bool parse_listing_date(std::string_view text, std::uint32_t& packed);
// The packed date at 00:00:00 of columns 24..31 of a listing entry line
// (parts that are not numbers count 0).
std::uint32_t entry_date(std::string_view stripped_line);
// True when the line holds "~SH<n>" (any case) with the caller below n.
bool stop_mark(std::string_view line, int level);
// Caller-typed text made safe for a listing: no command character (nor the
// "~" of a stop mark) survives to be obeyed when the listing is shown.
std::string listing_text(const Host& h, std::string_view typed);

// ------------------------------------------------------------ transfers

std::string transfer_list_path(const Host& h);
std::string transfer_log_path(const Host& h);
unsigned TRANSFER_SECONDS(const Host& h, std::int64_t bytes);
void TRANSFER(Host& h, MODE_TYPE direction);
bool SELECT_PROTOCOL(Host& h, MODE_TYPE direction);
// Number allocated; `found` tells whether anything matched.
int FIND_DOWNLOADS(Host& h, const std::string& name, int free_slots, bool& found);
bool ALLOCATE_DOWNLOAD(Host& h, const std::string& path, std::int64_t size, bool& refused);
void RUN_PROTOCOL(Host& h, MODE_TYPE direction);
void READ_TRANSFER_LOG(Host& h);
// The substituted COMMAND split at blanks into program and arguments.
std::vector<std::string> protocol_argv(const Host& h, MODE_TYPE direction);

// One line of the transfer log, by its columns.
struct TransferLogLine {
    char status = ' ';
    std::int32_t count = 0;
    std::string count_text;  // columns 3..8
    int cps = 0;
    std::string cps_text;    // columns 20..23
    std::string path;        // column 51 to the first space
};
TransferLogLine parse_transfer_log_line(std::string_view line);

// ------------------------------------------------------------ security

bool MATCH_FILESPEC(std::string_view spec, std::string_view name);
bool FILE_SECURITY_OK(Host& h, std::string_view name, int level);

// ------------------------------------------------------------ uploads

// SCRATCH_DIRECTORY trimmed, without a trailing separator.
std::string scratch_directory(const Host& h);
// Copies in blocks of 4096 bytes; false (and nothing left at `to`) when it
// could not all be written, so a full disk leaves no half file behind.
bool copy_in_blocks(const std::string& from, const std::string& to);

std::string description_file_path(const Host& h);
void ENTER_DESCRIPTION(Host& h, const std::string& name);
void DESCRIBE_REMAINING(Host& h);
void PROCESS_UPLOADS(Host& h);
// The k-th other name for a destination taken (FILE.ZIP -> FILE.ZI1 ...).
std::string unique_name_attempt(const std::string& path, int k);

}  // namespace cvn::host
