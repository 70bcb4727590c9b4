// The file-area editor: a conference's FILEAREA.CVN one area per screen.
#pragma once

#include <string>

#include "forms/form.h"

namespace cvn::editors {

int cvfile_main(forms::Form& f, int argc, char** argv);

// The upload time credit as the form shows it and reads it back: the text
// after the point counts hundredths ("1.5" is 1.05).
std::string credit_text(double credit);
double credit_value(const std::string& text);

}  // namespace cvn::editors
