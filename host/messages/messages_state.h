// The state of the message subsystem: the open base and the message last
// loaded, the current conference, the message being written, the read loop.
// Held by Host; the operations are in the messages headers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "global/messages.h"
#include "platform/files.h"

namespace cvn::host {

// Bytes of one base file read ahead while it is open. A shared open keeps
// writers out and an exclusive one is ours, so what was read stays true
// until our own next write, which drops it.
struct BaseReadCache {
    std::uint64_t start = 0;
    std::vector<std::uint8_t> data;
    void clear() { data.clear(); }
};

struct MessageState {
    // The open base (both files open only within one operation).
    platform::File msg;
    platform::File idx;
    std::uint32_t index_count = 0;  // entries of .IDX, noted at open and close
    std::uint32_t block_count = 0;  // blocks of .MSG, noted at open and close
    // Number of the base last opened (-1..255); -2 at the start of a call.
    int last_base = -2;
    // Number of the base the open files belong to.
    int open_base = -2;

    // The message last loaded.
    MESSAGE_RECORD_TYPE header;
    std::vector<std::string> text;  // the read buffer; its size is the line count
    int number = 0;                 // its message number, 0 = none
    INDEX_RECORD_TYPE entry;        // its index entry
    std::string ref;                // "#n", "NONE" or "(N/A)"
    int parent = 0;                 // message number REPLY_TO was found at, 0 = none

    // Saving shows no progress line and no positioning errors.
    bool quiet_save = false;
    // SAVE_MESSAGE is at work: a failed positioning is reported its way.
    bool saving = false;
    // Comment to the sysop: SAVE_MESSAGE writes into conference 0.
    bool comment_mode = false;
    // Private-mail reading: "Ref" is "(N/A)".
    bool mail_mode = false;

    // Index entries read so far (the benchmark's measure of a search).
    std::uint64_t index_reads = 0;
    BaseReadCache idx_cache;
    BaseReadCache msg_cache;
};

struct ConferenceState {
    // The current conference's record (the number is SessionState::conference).
    // Keeps its previous contents when a read fails.
    CONFERENCE_TYPE current;
    bool loaded = false;          // `current` came from the file
    int record = -1;              // the number of the record `current` holds
    // Record count - 1 of the last successful read (at most 255); -1 until
    // the file was read once.
    int highest = -1;
};

// The edit buffer holds one line more than a message may store, so an
// insertion can move the tail of the text to the top of the buffer.
inline constexpr int EDIT_BUFFER_LINES = 100;

// Set by the read prompt's Reply just before ENTER_MESSAGE; cleared after.
struct ReplyContext {
    bool active = false;           // reply mode
    int parent_number = 0;         // message number of the parent
    std::string reply_to;          // WHOFROM of the parent
    std::string subject;           // SUBJECT of the parent
    std::uint16_t parent_seq = 0;  // SEQ_NO of the parent (16 bits)
    std::uint8_t parent_board = 0; // BOARDNO of the parent
};

struct EntryState {
    MESSAGE_RECORD_TYPE outgoing;                          // the header being written
    std::array<std::string, EDIT_BUFFER_LINES> lines{};    // lines[0] is line 1
    int count = 0;                                         // lines in use; what is saved
    ReplyContext reply;
    bool save_request = false;    // "/S" typed
    bool abort_request = false;   // "/A" typed
    bool continue_mode = false;   // the last line re-opened with its text typed
    bool editing = false;         // the message replaces an existing one
    bool list_header = false;     // a listing from line 1 shows the header
    // Network mail target of a private reply (the "Network " in headers).
    bool network = false;
};

struct ReaderState {
    int position = 0;             // message number the loop is at; 0 = before the first
    bool forward = true;          // reading direction
    std::string command;          // last read-prompt answer, upper case, at most 5
    int start_position = 0;       // where the loop begins when not from LAST_READ
    int scan_start = 0;           // message number - 1 a quick scan or search starts after
    bool loaded = false;          // a message was shown since the message command began
    bool killed = false;          // the current message was killed from "Kill it now?"
    bool just_killed = false;     // a kill compacted the index: do not advance
    bool non_stop = false;        // non-stop reading continues
    bool nested_scan = false;     // a scan started from the prompt is running
    bool zip_read = false;        // zip-read is running
};

}  // namespace cvn::host
