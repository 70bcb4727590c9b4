#include "editors/cvmenu/cvmenu.h"

#include <algorithm>
#include <array>

#include "forms/fields.h"
#include "forms/record_editor.h"
#include "global/new_records.h"

namespace cvn::editors {

using forms::FieldSpec;
using forms::Form;

void sort_menu(MENU_RECORD_TYPE& m) {
    struct Entry {
        std::uint8_t sec;
        char sel;
        std::string file, prompt;
    };
    std::array<Entry, 64> e;
    for (std::size_t i = 1; i <= 64; ++i) e[i - 1] = {m.MSEC[i], m.MSEL[i], m.MFILE[i], m.MPROMPT[i]};
    std::stable_sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) {
        return static_cast<std::uint8_t>(a.sel) < static_cast<std::uint8_t>(b.sel);
    });
    for (std::size_t i = 1; i <= 64; ++i) {
        m.MSEC[i] = e[i - 1].sec;
        m.MSEL[i] = e[i - 1].sel;
        m.MFILE[i] = e[i - 1].file;
        m.MPROMPT[i] = e[i - 1].prompt;
    }
}

namespace {

constexpr int ROWS = 14;       // entries on the screen
constexpr int FIRST_ROW = 5;   // of the first of them
constexpr int LAST_FIRST = 51; // the highest first entry shown

}  // namespace

int cvmenu_main(Form& f, int argc, char** argv) {
    forms::RecordEditor<MENU_RECORD_TYPE> editor;
    editor.file_name = "MENUS.CVN";
    editor.title = "Corvane Professional Menu Setup";
    editor.status_quit = "F2=Delete  F3=Quit  PgUp=Prev Menu  PgDn=Next Menu";
    editor.status_return = "F2=Delete  F3=Return  PgUp=Prev Menu  PgDn=Next Menu";
    editor.creating = "Creating new file...";
    editor.new_record = new_file_menu();
    editor.blank_record = blank_menu();
    editor.first_number = 1;
    editor.last_number = 255;
    editor.read_error = "Error reading the sub-board file";
    editor.write_error = "Error Writing the Sub-Board File";
    editor.delete_row = 19;
    editor.current_column = 3;
    editor.current_row = 20;
    editor.current_label = "Current File: ";
    editor.before_write = sort_menu;

    int first = 1;  // entry shown on the top row
    editor.extra_draw = [](Form& f, const MENU_RECORD_TYPE&) {
        forms::put_at(f, 1, 3, "                  Cmd   Sec   File/Cmd   Prompt              ", forms::LABEL_ATTR);
        forms::put_at(f, 1, 4, "                  ---   ---   --------   --------------------", forms::LABEL_ATTR);
    };
    editor.fields = [&first](Form&, MENU_RECORD_TYPE& m, long& number) {
        first = 1;
        std::vector<FieldSpec> fs;
        fs.push_back(forms::record_number_field(7, 1, "Menu #  : ", number, 3, 1, 255));
        fs.push_back(forms::text_field(7, 2, "Cmd Line: ", m.CLINE, {64}));
        auto entry = [&first](int r) { return static_cast<std::size_t>(first + r); };
        for (int r = 0; r < ROWS; ++r) {  // 3..16: the keys
            FieldSpec s;
            s.column = 20;
            s.row = FIRST_ROW + r;
            s.shown = [&m, entry, r] {
                const char c = m.MSEL[entry(r)];
                return c == MENU_END ? std::string(" ") : std::string(1, c);
            };
            s.edit = [&m, entry, r](Form& f, int row, int col) {
                char& c = m.MSEL[entry(r)];
                const std::string t = upper(trim(forms::EDIT_FIELD(f, c == MENU_END ? "" : std::string(1, c), row, col, 1)));
                c = t.empty() ? MENU_END : t[0];
                forms::put_at(f, col, row, c == MENU_END ? " " : std::string(1, c), forms::VALUE_ATTR);
            };
            fs.push_back(s);
        }
        for (int r = 0; r < ROWS; ++r) {  // 17..30: the levels
            FieldSpec s;
            s.column = 25;
            s.row = FIRST_ROW + r;
            s.shown = [&m, entry, r] { return int_to_text(m.MSEC[entry(r)]); };
            s.edit = [&m, entry, r](Form& f, int row, int col) {
                m.MSEC[entry(r)] = static_cast<std::uint8_t>(forms::EDIT_NUMBER(f, m.MSEC[entry(r)], 3, row, col, 0, 255));
            };
            fs.push_back(s);
        }
        for (int r = 0; r < ROWS; ++r) {  // 31..44: the files or commands
            FieldSpec s;
            s.column = 31;
            s.row = FIRST_ROW + r;
            s.shown = [&m, entry, r] { return m.MFILE[entry(r)]; };
            s.edit = [&m, entry, r](Form& f, int row, int col) {
                m.MFILE[entry(r)] = forms::edit_text(f, m.MFILE[entry(r)], row, col, {8, true, true});
            };
            fs.push_back(s);
        }
        for (int r = 0; r < ROWS; ++r) {  // 45..58: the prompts
            FieldSpec s;
            s.column = 42;
            s.row = FIRST_ROW + r;
            s.shown = [&m, entry, r] { return m.MPROMPT[entry(r)]; };
            s.edit = [&m, entry, r](Form& f, int row, int col) {
                m.MPROMPT[entry(r)] = forms::edit_text(f, m.MPROMPT[entry(r)], row, col, {20, true});
            };
            fs.push_back(s);
        }
        return fs;
    };
    editor.moves = [&first, &f](int field, std::uint8_t k) {
        auto scroll = [&](int by) {
            first = std::clamp(first + by, 1, LAST_FIRST);
            if (f.redraw) f.redraw();
            return field;
        };
        switch (k) {
        case forms::key::up:
            if (field == 17 || field == 31) return scroll(-1);
            return field == 1 ? 58 : field - 1;
        case forms::key::down:
            if (field == 16 || field == 30 || field == 44) return scroll(1);
            return field == 58 ? 1 : field + 1;
        case forms::key::right:
            if (field >= 2 && field <= 44) return field + 14;
            return field == 58 ? 1 : field + 1;
        default:  // left
            if (field >= 16) return field - 14;
            return field == 1 ? 58 : field - 1;
        }
    };
    return forms::run_record_editor(f, argc, argv, editor);
}

}  // namespace cvn::editors
