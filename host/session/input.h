// State and operations of input, time limits and inactivity.
#pragma once

namespace cvn::host {

struct InputState {};

}  // namespace cvn::host
