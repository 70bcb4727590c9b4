// Conference maintenance for conference sysops: access levels in the
// current conference for one user or for all, kill all, kill a block, and
// recovering killed messages whose header blocks are still in the file.
#pragma once

#include <cstdint>

namespace cvn::host {

struct Host;

// The sysop menu's "!" on the current conference.
void CONFERENCE_MAINTENANCE(Host& h);

// Puts (s, loc) into the open (exclusive) index at its place by SEQ_NO.
// False when a record could not be read or written (reported).
bool INSERT_INDEX_ENTRY(Host& h, std::uint16_t s, std::uint16_t loc);

}  // namespace cvn::host
