// A conference's message base: the .MSG file of 128-byte blocks (block 0 the
// control block with the highest sequence number, then every message as a
// header block and its text blocks, always appended) and the .IDX file of
// 6-byte entries, one per live message in ascending SEQ_NO. The message
// number callers see is the 1-based position of the entry in the index.
//
// A base is open only for one operation. Readers open both files shared,
// writers exclusively; a busy open is retried once a second while
// UNDER_NETWORK is set, up to NETWORK_DELAY seconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "global/messages.h"
#include "host/messages/messages_state.h"
#include "platform/files.h"

namespace cvn::host {

struct Host;

// Entry counts, block numbers and the sequence numbers the reply paths
// carry are 16-bit.
inline constexpr std::int32_t MESSAGE_MAX_SEQ_NO = 65535;

// Message files of conference n (n >= 0: its MESSAGE_DIRECTORY and
// FILE_NAME; -1: conference 0's directory with NETMAIL.MSG/NETMAIL.IDX).
// False when the conference record cannot be read.
bool message_base_paths(Host& h, int n, std::string& msg_path, std::string& idx_path);

// Opens the base of conference n (shared, or exclusive with `lock`), making
// n the current conference first. Returns true when it FAILED (after
// "Couldn't reset <NAME> message base" or a time-out, or when n's record
// could not be read).
bool OPEN_MESSAGE_BASE(Host& h, bool lock, int n);
// Notes the block and entry counts, closes both files.
void CLOSE_MESSAGE_BASE(Host& h);
// A new base: the .IDX emptied, the .MSG holding only the control block.
void CREATE_MESSAGE_BASE(Host& h, std::string_view msg_path, std::string_view idx_path);

// Binary search of the open base's index for a sequence number. The
// message number found, or - without a match - that of the last entry
// examined (0 for an empty index).
int FIND_SEQ_NO(Host& h, std::int32_t seq, bool& found);

// Loads message m (clamped to 1..count) of the open base into the current
// header, read buffer and "Ref". False when the base is empty or damaged.
bool LOAD_MESSAGE(Host& h, int m);

// Appends a message to the current conference's base (conference 0 in
// comment mode), opening and closing it itself and reselecting the
// conference current at the start. New: the control block's SEQ_NO + 1.
// Edited (`edit` set): the message whose SEQ_NO the header carries is
// superseded - its old header marked killed, its index entry pointed at the
// new version, which gets M_EDITED. `target` names another base (-1 for
// network mail); -2 means the current conference (0 in comment mode).
// True when the message was saved.
bool SAVE_MESSAGE(Host& h, const MESSAGE_RECORD_TYPE& outgoing, const std::vector<std::string>& lines,
                  bool edit = false, int target = -2);

// Kills the current message (the current header's SEQ_NO): its header marked
// M_KILLED, its index entry removed. True when it was killed.
bool KILL_MESSAGE(Host& h);

// Writes the current header over its own block. True on success.
bool REWRITE_HEADER(Host& h);

// Single records of the open base. Each returns false on a failure, which
// it has reported and after which the base is closed.
bool read_entry(Host& h, std::uint32_t i, INDEX_RECORD_TYPE& e);
bool write_entry(Host& h, std::uint32_t i, const INDEX_RECORD_TYPE& e);
bool read_block(Host& h, std::uint32_t n, MESSAGE_RECORD_TYPE& r);
// A block that must be a header (HEADER_FLAG 255).
bool read_header(Host& h, std::uint32_t n, MESSAGE_RECORD_TYPE& r);
bool write_block(Host& h, std::uint32_t n, const MESSAGE_RECORD_TYPE& r);

// Reads the open base's whole index ahead (at most 65535 entries, 384 KiB):
// a walk through every message that also looks up parents then reads the
// index once instead of a window at each lookup.
void read_whole_index(Host& h);

// Takes entry i out of the open (exclusive) index, the later ones moving
// down one place.
bool remove_entry(Host& h, std::uint32_t i);

// True when the name is the caller's: NAME, an item of ALIAS, or (for the
// sysop) an item of SYSOP_SYN; ignoring case and surrounding blanks.
bool IS_ME(Host& h, std::string_view name);

}  // namespace cvn::host
