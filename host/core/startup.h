// State and operations of start-up, the main loop, the hand-over file and termination.
#pragma once

namespace cvn::host {

struct CoreState {};

}  // namespace cvn::host
