// State and operations of modem control and the waiting screen.
#pragma once

namespace cvn::host {

struct ModemState {};

}  // namespace cvn::host
