// State and operations of the output path and terminal colours.
//
// One character path (OUT_CHAR) feeds the caller's modem, the local session
// window and the current line buffer; OUT_TEXT adds the export copy, OUT_LINE
// the page-length check with its "More: " question. Every colour the host
// sends is built by ANSI_COLOR; the output path leaves out a colour that
// repeats the last one the caller was sent.
// Every run of output polls the keys, and what the poll starts may write
// output in turn: host/session/reentry.h says what may run inside what.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/session/session_state.h"
#include "platform/ansi.h"

namespace cvn::host {

struct Host;

struct ColourEntry {
    std::string_view attribute;
    std::string_view name;
};
// Colour numbers 1..14 (entry 0 is unused).
extern const std::array<ColourEntry, 15> COLOR_TABLE;
// Names of the colour categories 1..7 (entry 0 unused).
extern const std::array<std::string_view, 8> COLOUR_CATEGORY_NAMES;

void OUT_CHAR(Host& h, std::uint8_t ch);
void OUT_TEXT(Host& h, std::string_view text);
void OUT_LINE(Host& h, std::string_view text);
void OUT_IF_HOT_KEYS(Host& h, std::string_view text);
void CLEAR_SCREEN(Host& h);
void CLEAR_TO_EOL(Host& h);

std::string ANSI_COLOR(Host& h, std::string_view code);
void FORGET_LAST_COLOR(Host& h);
std::string CATEGORY_COLOUR(Host& h, int category);
std::string COLOR_BY_NUMBER(Host& h, int n);
// The fixed codes.
std::string bright_red(Host& h);     // "1;31"
std::string bright_yellow(Host& h);  // "1;33"
std::string bright_white(Host& h);   // "1;37"
std::string reset_colour(Host& h);   // "0"

void SHOW_COLORS(Host& h, int current);
std::string STRIP_COLOUR(std::string_view text);

void begin_abortable_output(Host& h);
void end_abortable_output(Host& h);

// Keeps parts of the output-abort state and puts them back when it goes out
// of scope (or at restore(), whichever comes first), so a nested listing, a
// chat or a console key cannot leave the outer output with ^C turned off or
// on. Each user says which parts it keeps and when it notes them (at the
// start, or later with keep()), because each must leave the state exactly
// as its own procedure does.
class OutputAbortScope {
public:
    enum Part : unsigned { ABORT_ALLOWED = 1u, ABORTED = 2u };

    // Only keeps: nothing else is changed on entry or exit.
    OutputAbortScope(Host& h, unsigned parts) : OutputAbortScope(h, parts, Entry::as_is) {}
    // Abortable output from here on; at the exit it ends again before the
    // kept parts come back.
    static OutputAbortScope listing(Host& h, unsigned parts);
    // No output abort from here on; at the exit abortable output is ended
    // again before the kept parts come back.
    static OutputAbortScope quiet(Host& h, unsigned parts);
    ~OutputAbortScope() { restore(); }
    OutputAbortScope(const OutputAbortScope&) = delete;
    OutputAbortScope& operator=(const OutputAbortScope&) = delete;

    // Notes more parts as they stand now.
    void keep(unsigned parts);
    // The exit, once.
    void restore();

private:
    enum class Entry { as_is, listing, quiet };
    OutputAbortScope(Host& h, unsigned parts, Entry entry);

    Host& h_;
    bool end_on_exit_ = false;
    unsigned parts_ = 0;
    bool allowed_ = false;
    bool aborted_ = false;
    bool done_ = false;
};

// True once the current listing has been aborted (or the caller is gone):
// loops over long output stop on it.
bool output_aborted(Host& h);

// The "More: " prompt: the prompt table's entry for it, expanded, in the
// colour of category 7.
std::string more_prompt(Host& h);

// Writes text through the local writer into the session window only
// (console messages), as a console shows it: CR to the first column, LF a
// row down, colour sequences applied. The screen is memory when headless;
// nothing is written while SessionState::screen_on is off.
void local_text(Host& h, std::string_view text);

// The export copy of OUT_TEXT: appends the text (colour stripped) to the
// export file. False, with export turned off and "Export file Error" shown,
// when the write fails.
bool export_write(Host& h, std::string_view text);

}  // namespace cvn::host
