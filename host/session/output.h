// State and operations of the output path and terminal colours.
#pragma once

namespace cvn::host {

struct OutputState {};

}  // namespace cvn::host
