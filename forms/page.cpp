#include "forms/page.h"

#include "global/text.h"

namespace cvn::forms {

void draw_fields(Form& f, const std::vector<FieldSpec>& fields) {
    for (const FieldSpec& field : fields) {
        if (!field.label.empty()) put_at(f, field.column, field.row, field.label, LABEL_ATTR);
        put_at(f, field.value_column(), field.row, field.shown ? field.shown() : std::string(), VALUE_ATTR);
    }
}

std::uint8_t run_fields(Form& f, const std::vector<FieldSpec>& fields, int& current, const PageMoves& moves) {
    const int count = static_cast<int>(fields.size());
    if (current < 1 || current > count) current = 1;
    for (;;) {
        const FieldSpec& field = fields[static_cast<std::size_t>(current - 1)];
        const int column = field.edit_column > 0 ? field.edit_column : field.value_column();
        field.edit(f, field.row, column);
        if (f.gone) return key::f3;
        if (moves.stop && moves.stop()) return f.exit_key;
        if (!f.extended) continue;  // refused: the same field again
        const std::uint8_t k = f.exit_key;
        if (k != key::up && k != key::down && k != key::left && k != key::right) return k;
        if (moves.next) {
            current = moves.next(current, k);
        } else if (k == key::up || k == key::left) {
            current = current == 1 ? count : current - 1;
        } else {
            current = current == count ? 1 : current + 1;
        }
    }
}

std::string edit_text(Form& f, const std::string& value, int row, int column, const TextRules& rules) {
    std::string t = EDIT_FIELD(f, value, row, column, rules.width);
    if (rules.upper_case) t = upper(t);
    if (rules.trimmed) t = trim(t);
    if (rules.normalize) t = NORMALIZE_DIRECTORY(t);
    if (t != value) {
        // Show what is kept, not what was typed.
        put_at(f, column, row, std::string(static_cast<std::size_t>(rules.width), ' '), VALUE_ATTR);
        put_at(f, column, row, std::string_view(t).substr(0, static_cast<std::size_t>(rules.width)), VALUE_ATTR);
    }
    return t;
}

}  // namespace cvn::forms
