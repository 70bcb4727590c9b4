// State and operations of error reports and the file operations that report.
#pragma once

namespace cvn::host {

struct ErrorState {};

}  // namespace cvn::host
