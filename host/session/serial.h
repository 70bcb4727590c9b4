// State and operations of the serial driver over the platform line.
#pragma once

namespace cvn::host {

struct SerialState {};

}  // namespace cvn::host
