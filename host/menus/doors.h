// External programs: a child on the caller's line (~RI), leaving the host
// for an external with a batch file and the hand-over record (~RE, ~RW),
// and the five door-information files (~UE1..~UE5).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::host {

struct Host;
struct DisplayFile;

// ~R and ~UE1..~UE5 of a display file; true when the rest of the line was
// taken as the argument.
bool DOOR_COMMAND(Host& h, DisplayFile& d, const std::string& token, std::string& rest);

// ~RI: `rest` is the text after the command (program and arguments).
void RUN_CHILD(Host& h, std::string_view rest);

enum class ExternalKind { BATCH, DATA };
// EXTRN<node>.BAT (start-up directory) or EXTRN<node>.DAT (current
// directory) from EXBAT<n>.CVN / EXDAT<n>.CVN in `display_directory`.
bool MAKE_EXTERNAL_FILES(Host& h, ExternalKind kind, int n, std::string_view display_directory);
// ~RE n: never returns when the files were written (the host ends with n).
void EXIT_TO_EXTERNAL(Host& h, int n, std::string_view display_directory);

// One template line: the door codes, then the macros (their values quoted
// for the shell where they need it); a data line is then upper-cased whole,
// a batch line only in its values. `cut`, when given, tells whether the
// line did not fit the macro buffer and lost its end.
std::string external_template_line(Host& h, std::string_view line, bool batch, bool* cut = nullptr);

// The contents of a door-information file of type 1..5 (empty otherwise).
std::vector<std::uint8_t> door_file_bytes(Host& h, int type);
// Writes it to `name`; false (reported) when it cannot be created.
bool WRITE_DOOR_FILE(Host& h, int type, std::string_view name);

// Text for /bin/sh: as it is when it holds only characters the shell takes
// literally, else in single quotes.
std::string shell_quoted(std::string_view text);

}  // namespace cvn::host
