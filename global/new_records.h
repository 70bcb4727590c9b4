// The records the setup program and the record editors write into a file
// they create (new-file records) and append when the sysop moves past the
// end of a file (blank records). The board initialiser starts from the same
// configuration.
#pragma once

#include "global/config.h"
#include "global/files.h"
#include "global/menus.h"
#include "global/messages.h"

namespace cvn {

CONFIG_RECORD new_file_config();

MENU_RECORD_TYPE new_file_menu();  // menu 1, entries in the order given (unsorted)
MENU_RECORD_TYPE blank_menu();

CONFERENCE_TYPE new_file_conference();  // conference 0, "Mail"
CONFERENCE_TYPE blank_conference();

AREA_RECORD_TYPE new_file_area();
AREA_RECORD_TYPE blank_area();

COMMAND_RECORD_TYPE new_file_protocol();
COMMAND_RECORD_TYPE blank_protocol();

}  // namespace cvn
