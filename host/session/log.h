// State and operations of the activity log and the caller records.
//
// A node writes its lines to TEMPLOG.<node>; FLUSH_LOG moves them into the
// shared LOGFILE.CVN under an exclusive lock, retrying while another node
// holds it. The shared log is only ever appended to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "global/user.h"
#include "host/session/session_state.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace cvn::host {

struct Host;

void LOG_LINE(Host& h, bool header, bool priv, std::string_view text);
void FLUSH_LOG(Host& h);
// Opens LOGFILE.CVN into `log` (read_write: exclusive, else shared), with
// the network retry; creates it with its filler record when missing.
bool OPEN_LOG(Host& h, bool read_write, platform::File& log);
void SHOW_LOG(Host& h);
double READ_CALLER_NUMBER(Host& h);
void COUNT_CALL(Host& h);
void READ_LAST_USER(Host& h);
void WRITE_LAST_USER(Host& h, std::string_view name, std::int32_t datetime);

// Paths in the work directory.
std::string log_file_path(const Host& h);
std::string temp_log_path(const Host& h);
std::string caller_num_path(const Host& h);
std::string last_user_path(const Host& h);
// " 1.2340000000E+03": the real in exponent form, width 17.
std::string caller_number_text(double n);
// caller.num's text as a real; 0 when it is not a number.
double parse_caller_number(std::string_view text);
// "03/10/26 10:05 " as a log line starts.
std::string log_stamp(const platform::LocalTime& t);

}  // namespace cvn::host
