// The state of the file subsystem: the current area and the transfer under
// way. Held by Host; the operations are in host/files/files.h.
#pragma once

#include <cstdint>
#include <string>

#include "global/constants.h"
#include "global/files.h"

namespace cvn::host {

struct FileState {
    AREA_RECORD_TYPE area;        // the current area (number: SessionState::file_area)
    int areas = 0;                // areas of the current conference

    // The transfer under way.
    COMMAND_RECORD_TYPE protocol; // the one FIND_PROTOCOL found
    std::string default_code;     // protocol code offered at "Enter="
    int batch_count = 0;          // allocated downloads, described uploads
    std::int32_t batch_bytes = 0;
    std::string file_argument;    // $F
    bool received = false;
    MODE_TYPE direction = TX;
    bool goodbye = false;
    // The scratch path of the upload the processor script is running for.
    std::string current_upload;
};

}  // namespace cvn::host
