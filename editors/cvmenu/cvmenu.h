// The menu editor: MENUS.CVN one menu per screen, 14 of its 64 entries at a
// time.
#pragma once

#include "forms/form.h"
#include "global/menus.h"

namespace cvn::editors {

int cvmenu_main(forms::Form& f, int argc, char** argv);

// Entries in key order, the empty ones (255) last; each entry keeps its
// level, file and prompt.
void sort_menu(MENU_RECORD_TYPE& m);

}  // namespace cvn::editors
