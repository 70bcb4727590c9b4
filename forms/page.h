// A page of fields: labels and values drawn with SHOW_LABEL, then edited one
// field at a time, moving between them with the arrow keys, until a key that
// leaves the page (PgUp, PgDn, F2, F3, ...).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "forms/form.h"

namespace cvn::forms {

struct FieldSpec {
    int column = 1;      // of the label
    int row = 1;
    std::string label;   // the value follows it
    // The value as shown beside the label.
    std::function<std::string()> shown;
    // Edits the field at (value column, row); the form's exit key says how
    // it was left.
    std::function<void(Form&, int row, int column)> edit;
    // Where the value stands when not right after the label (0: after it).
    int shown_column = 0;
    // Where editing starts when it is not where the value is shown (0: the
    // value column).
    int edit_column = 0;

    int value_column() const { return shown_column > 0 ? shown_column : column + static_cast<int>(label.size()); }
};

// Field numbers count from 1.
struct PageMoves {
    // The field after `field` for the key that left it (Up, Down, Left at the
    // start, Right at the end); empty: the plain order, wrapping round.
    std::function<int(int field, std::uint8_t key)> next;
    // Checked after every field: true ends the page at once (a record
    // number that changed), the exit key as it was.
    std::function<bool()> stop;
};

void draw_fields(Form& f, const std::vector<FieldSpec>& fields);

// Edits from field `start` until a key other than the four moves (or a
// stop) ends the page; returns that key. `current` holds the field last
// edited.
std::uint8_t run_fields(Form& f, const std::vector<FieldSpec>& fields, int& current, const PageMoves& moves = {});

// Field editors for the usual kinds, as FieldSpec::edit.
struct TextRules {
    int width = 1;
    bool trimmed = false;
    bool upper_case = false;
    bool normalize = false;   // NORMALIZE_DIRECTORY
};
std::string edit_text(Form& f, const std::string& value, int row, int column, const TextRules& rules);

}  // namespace cvn::forms
