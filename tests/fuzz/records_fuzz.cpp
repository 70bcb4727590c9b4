// Every record codec over arbitrary bytes: a record file may hold anything
// (a torn write, another program's data), and decoding must neither crash
// nor read past the record; encoding what was decoded gives its size back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "global/config.h"
#include "global/files.h"
#include "global/handover.h"
#include "global/log.h"
#include "global/menus.h"
#include "global/messages.h"
#include "global/system.h"
#include "global/user.h"

namespace {

template <class R>
void decode_each(const std::uint8_t* data, std::size_t size) {
    if (size < R::SIZE) return;
    for (std::size_t at = 0; at + R::SIZE <= size; at += R::SIZE) {
        R r;
        r.decode(std::span<const std::uint8_t>(data + at, R::SIZE));
        const auto out = r.bytes();
        if (out.size() != R::SIZE) std::abort();
        // What was decoded decodes the same again.
        R again;
        again.decode(std::span<const std::uint8_t>(out.data(), out.size()));
        if (again.bytes() != out) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cvn;
    decode_each<USERRECORD>(data, size);
    decode_each<LAST_USER_RECORD>(data, size);
    decode_each<CONFIG_RECORD>(data, size);
    decode_each<AREA_RECORD_TYPE>(data, size);
    decode_each<COMMAND_RECORD_TYPE>(data, size);
    decode_each<HANDOVER_RECORD>(data, size);
    decode_each<LOGLINE>(data, size);
    decode_each<MENU_RECORD_TYPE>(data, size);
    decode_each<CONFERENCE_TYPE>(data, size);
    decode_each<MESSAGE_RECORD_TYPE>(data, size);
    decode_each<INDEX_RECORD_TYPE>(data, size);
    decode_each<NODE_REC_TYPE>(data, size);
    return 0;
}
