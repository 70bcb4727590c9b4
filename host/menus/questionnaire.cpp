// Questionnaires: the caller's answers are data, written to the answer file
// and kept in the call's five slots; they never name a file or a command.
#include "host/menus/questionnaire.h"

#include <algorithm>

#include "global/text.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/menus/display.h"
#include "host/menus/macros.h"
#include "host/menus/interpreter.h"
#include "host/session/input.h"
#include "host/session/output.h"

namespace cvn::host {

namespace {

constexpr std::size_t QUEST_TEXT_CAPACITY = 80;

// Stores a length byte, then the text in an 80-character area. The whole area is blanked first, so
// a short text leaves no tail of a longer earlier one; text past 80 characters is cut.
void put_field(Host& h, std::size_t at, std::string_view text) {
    auto& a = h.session.answers;
    const std::size_t len = std::min(text.size(), QUEST_TEXT_CAPACITY);
    a[at] = static_cast<char>(len);
    std::fill(a.begin() + static_cast<long>(at) + 1, a.begin() + static_cast<long>(at + 1 + QUEST_TEXT_CAPACITY), ' ');
    std::copy_n(text.begin(), len, a.begin() + static_cast<long>(at) + 1);
}

// The slot digit is the third character: "QA3" gives 3, while "QA" and "QA7" give 0, meaning no
// slot.
int slot_digit(const std::string& token) {
    if (token.size() < 3) return 0;
    const char c = token[2];
    return c >= '1' && c <= '5' ? c - '0' : 0;
}

// Fills in the name on first use, so recording works even when no N command has set it.
std::string temp_name(Host& h, DisplayFile& d) {
    if (d.temp_file.empty()) d.temp_file = node_file(h, "TEMPQ");
    return d.temp_file;
}

void ask(Host& h, const std::string& token, const std::string& rest) {
    // The first character of rest is dropped unconditionally; an empty rest must skip the substr,
    // which would throw.
    const std::string question = rest.empty() ? rest : rest.substr(1);
    OUT_TEXT(h, for_caller(h, question));
    // Question and answer share a 79-column line: a 9-character question leaves 70 for the answer,
    // and a very long one still leaves 1.
    const int room = std::max(1, 79 - static_cast<int>(STRIP_COLOUR(question).size()));
    const std::string answer = INPUT_LINE(h, room, h.core.input_chars, false, ECHO_ON, true);
    DisplayState& ds = h.display;
    ds.last_answer = answer;
    ds.last_pair = question + ": " + answer;
    if (const int n = slot_digit(token)) set_quest_slot(h, n, question, answer);
}

void record(Host& h, DisplayFile& d, const std::string& token) {
    const int n = slot_digit(token);
    // Without a slot digit the latest question and answer are recorded; with one, the pair is read
    // back from that slot, so it may have been asked much earlier.
    const std::string pair = n ? quest_question(h, n) + ": " + quest_answer(h, n) : h.display.last_pair;
    if (!d.quest_started) {
        // Lines left by a questionnaire without an answer file, or kept when
        // its answer file could not be written, belong to an earlier one
        // (perhaps an earlier caller's): they must not go under this header.
        if (h.display.quest_files == 0) delete_file(h, temp_name(h, d));
        ++h.display.quest_files;
        d.quest_started = true;
    }
    // append_text returns true on failure. quest_active is then not set here, so
    // FINISH_QUESTIONNAIRE has nothing to save unless an earlier line got through.
    if (append_text(h, temp_name(h, d), pair + "\r\n")) {
        REPORT_OPEN_FAILURE(h, temp_name(h, d), h.errors.io_result);
        return;
    }
    d.quest_active = true;
}

}  // namespace

void set_quest_slot(Host& h, int slot, std::string_view question, std::string_view answer) {
    if (slot < 1 || slot > 5) return;
    // A slot is two 81-byte fields, question then answer: slot 3 has its question at 324 and its
    // answer at 405.
    const std::size_t at = static_cast<std::size_t>(slot - 1) * 162;
    put_field(h, at, question);
    put_field(h, at + 81, answer);
}

bool QUESTIONNAIRE_COMMAND(Host& h, DisplayFile& d, const std::string& token, const std::string& rest) {
    // Only N and A use the rest of the line and return true; after the other kinds it is still the
    // caller's to process.
    const char kind = token.size() > 1 ? token[1] : ' ';
    switch (kind) {
        case 'N':
            d.answer_file = upper(trim(rest));
            d.temp_file = node_file(h, "TEMPQ");
            return true;
        case 'A': ask(h, token, rest); return true;
        case 'W': record(h, d, token); return false;
        case 'U': FINISH_QUESTIONNAIRE(h, d); return false;
        case 'C':
            d.quest_active = false;
            delete_file(h, temp_name(h, d));
            return false;
        default: return false;
    }
}

void FINISH_QUESTIONNAIRE(Host& h, DisplayFile& d) {
    if (!d.quest_active) return;
    if (d.answer_file.empty()) {
        // quest_active stays set and the temporary file is kept, so an N command followed by U can
        // still save these answers.
        local_line(h, "Questionnaire file not defined.  No data saved.");
        return;
    }
    std::vector<std::string> lines;
    open_text_read_quiet(h, temp_name(h, d), lines);
    const platform::LocalTime now = h.os.clock->now();
    std::string text = std::string(60, '*') + "\r\n";
    text += h.logon.whole_name + " Questioned at " + time_text(now) + " on " + date_text(now) + "\r\n";
    for (const std::string& l : lines) text += l + "\r\n";
    // Cleared before the append, so a second call does nothing even when this one fails.
    d.quest_active = false;
    if (append_text(h, d.answer_file, text)) {
        // The answers stay in the temporary file rather than being lost.
        REPORT_OPEN_FAILURE(h, d.answer_file, h.errors.io_result);
        return;
    }
    delete_file(h, temp_name(h, d));
}

}  // namespace cvn::host
