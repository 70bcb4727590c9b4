// State and operations of the activity log and the caller records.
#pragma once

namespace cvn::host {

struct LogState {};

}  // namespace cvn::host
