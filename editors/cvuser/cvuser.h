// The user editor: the user file one record at a time, with the conference
// access levels, kill/revive, validation and adding users.
#pragma once

#include "forms/form.h"

namespace cvn::editors {

int cvuser_main(forms::Form& f, int argc, char** argv);

}  // namespace cvn::editors
