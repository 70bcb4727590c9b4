// The protocol editor: FILECOMM.CVN one transfer protocol per screen.
#pragma once

#include "forms/form.h"

namespace cvn::editors {

int cvcomm_main(forms::Form& f, int argc, char** argv);

}  // namespace cvn::editors
