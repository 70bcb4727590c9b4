// State and operations of the event schedule.
#pragma once

namespace cvn::host {

struct EventState {};

}  // namespace cvn::host
