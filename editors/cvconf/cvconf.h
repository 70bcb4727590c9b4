// The conference editor: CONFRNCE.CVN one conference per screen; F6 and F7
// start the menu and file-area editors on the conference's directories.
#pragma once

#include "forms/form.h"

namespace cvn::editors {

int cvconf_main(forms::Form& f, int argc, char** argv);

}  // namespace cvn::editors
