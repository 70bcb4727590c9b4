// State and operations of the sysop console: status lines, toggles, text mode.
#pragma once

namespace cvn::host {

struct ConsoleState {};

}  // namespace cvn::host
