// The setup editor: one node's configuration record on four pages.
#pragma once

#include "forms/form.h"

namespace cvn::editors {

// Runs the editor on the form with the program's arguments; the exit code.
int cvsetup_main(forms::Form& f, int argc, char** argv);

}  // namespace cvn::editors
