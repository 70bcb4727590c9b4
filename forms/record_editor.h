// The record editors' common frame: the file in the directory named by the
// first argument (offered for creation when missing), one record per
// screen, PgUp/PgDn through the file, blank records appended past its end,
// F2 to delete, F3 to end, a changed record number to jump.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "forms/form.h"
#include "forms/page.h"
#include "forms/record_file.h"
#include "global/text.h"

namespace cvn::forms {

template <class R>
struct RecordEditor {
    std::string file_name;   // "FILEAREA.CVN"
    std::string title;
    std::string status_quit;    // status text without the launch token
    std::string status_return;  // and with it
    std::string creating;       // printed after the sysop agreed to create the file
    R new_record;
    R blank_record;
    long first_number = 1;   // the number of the first record
    long last_number = 32767;
    std::string read_error;
    std::string write_error;
    int delete_row = 20;
    int current_column = 1, current_row = 17;  // "Current File" line
    std::string current_label;
    // Made just before every write (the menu editor sorts its entries).
    std::function<void(R&)> before_write;
    // The fields of the record on screen; `number` is the record number
    // field's value.
    std::function<std::vector<FieldSpec>(Form&, R& rec, long& number)> fields;
    // Moves of its own (the menu editor's scrolling); empty: plain order.
    std::function<int(int field, std::uint8_t key)> moves;
    // Drawn with the record (headings), and told which record is shown.
    std::function<void(Form&, const R&)> extra_draw;
};

// The path of `file` in the directory argument: trimmed, trailing
// backslashes removed, empty for the current directory.
inline std::string record_file_path(int argc, char** argv, const std::string& file) {
    const std::string dir = directory_argument(argc >= 2 ? argv[1] : "");
    return dir.empty() ? file : dir + "\\" + file;
}

template <class R>
std::vector<std::uint8_t> record_bytes(const R& r) {
    const auto b = r.bytes();
    return {b.begin(), b.end()};
}

template <class R>
int run_record_editor(Form& f, int argc, char** argv, RecordEditor<R>& editor) {
    f.status = has_launch_token(argc, argv) ? editor.status_return : editor.status_quit;
    SET_CURSOR_SHAPE(f, false);
    f.screen.full_window();
    f.screen.set_text_attr(MESSAGE_ATTR);
    f.screen.clr_scr();

    const std::string dir = directory_argument(argc >= 2 ? argv[1] : "");
    const std::string path = record_file_path(argc, argv, editor.file_name);
    RecordFile file(f, path, R::SIZE);
    const long have = file.count();
    if (have == -2) {
        write_line(f, path + " is not a whole number of " + int_to_text(static_cast<long long>(R::SIZE)) +
                          "-byte records; it is left as it is.");
        pause_seconds(f, 3.0);
        return 1;
    }
    if (have == -1) {
        if (platform::file_exists(path)) {
            write_line(f, editor.read_error);
            pause_seconds(f, 2.0);
            return 1;
        }
        write_line(f, path + " does not exist");
        f.screen.write("Do you want to create it? ");
        const std::string answer = upper(trim(read_line(f)));
        if (answer.empty() || answer[0] != 'Y') return 0;
        if (!editor.creating.empty()) write_line(f, editor.creating);
        if (!dir.empty() && !CREATE_DIRECTORY_PATH(f, dir)) return 0;
        R first = editor.new_record;
        if (editor.before_write) editor.before_write(first);
        if (!file.create(record_bytes(first))) {
            write_line(f, editor.write_error);
            pause_seconds(f, 2.0);
            return 0;
        }
    }

    const std::vector<std::uint8_t> blank = record_bytes(editor.blank_record);
    long n = editor.first_number;
    for (;;) {
        std::vector<std::uint8_t> raw;
        if (!file.read(n - editor.first_number, raw, blank)) {
            show_message(f, editor.read_error);
            break;
        }
        R rec = R::from_bytes(raw);
        long number = n;
        std::vector<FieldSpec> fields = editor.fields(f, rec, number);
        auto draw = [&] {
            clear_form_window(f);
            SHOW_TITLE(f, editor.title);
            if (editor.extra_draw) editor.extra_draw(f, rec);
            draw_fields(f, fields);
            put_at(f, editor.current_column, editor.current_row, editor.current_label + path, MESSAGE_ATTR);
            SHOW_STATUS_LINE(f);
        };
        f.redraw = draw;
        draw();
        PageMoves moves;
        moves.next = editor.moves;
        moves.stop = [&] { return number != n; };
        int current = 1;
        const std::uint8_t k = run_fields(f, fields, current, moves);
        if (f.gone) break;  // the terminal went: nothing more is written
        // Only a record that changed is written, so a file looked through
        // keeps its bytes and the host is not locked out for nothing.
        auto write_back = [&] {
            if (editor.before_write) editor.before_write(rec);
            const std::vector<std::uint8_t> out = record_bytes(rec);
            if (out == raw) return true;
            if (file.write(n - editor.first_number, out)) return true;
            show_message(f, editor.write_error);
            return false;
        };
        if (number != n) {
            if (!write_back()) break;
            n = number;
            continue;
        }
        if (k == key::f2) {
            EDIT_FIELD(f, "Hit F2 to confirm delete", editor.delete_row, 25, 24);
            if (f.gone) break;
            if (f.extended && f.exit_key == key::f2) {
                if (!file.remove(n - editor.first_number)) {
                    show_message(f, editor.write_error);
                    break;
                }
                const long left = file.count();
                if (left >= 0 && n - editor.first_number >= left) n = editor.first_number + std::max(0L, left - 1);
            } else if (!write_back()) {
                break;
            }
            continue;
        }
        if (!write_back()) break;
        if (k == key::f3) break;
        const long count = std::max(1L, file.count());
        const long last = editor.first_number + count - 1;
        if (k == key::page_down) n = (n >= last || n >= editor.last_number) ? editor.first_number : n + 1;
        if (k == key::page_up) n = n <= editor.first_number ? last : n - 1;
    }
    f.redraw = nullptr;
    return 0;
}

}  // namespace cvn::forms
