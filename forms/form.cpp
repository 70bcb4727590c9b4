#include "forms/form.h"

#include <algorithm>

#include "global/text.h"
#include "platform/files.h"

namespace cvn::forms {

namespace {

int screen_row(const Form&, int row) { return FORM_TOP + row - 1; }

bool is_exit_key(std::uint8_t s) {
    static constexpr std::uint8_t exits[] = {key::shift_tab, key::f2,   key::f3,        key::home,
                                             key::up,        key::page_up, key::left,   key::right,
                                             key::end,       key::down, key::page_down, key::del};
    return std::find(std::begin(exits), std::end(exits), s) != std::end(exits);
}

void end_field(Form& f, std::uint8_t exit) {
    f.extended = true;
    f.exit_key = exit;
}

}  // namespace

// ------------------------------------------------------------------ drawing

void put_at(Form& f, int column, int row, std::string_view text, std::uint8_t attr) {
    if (column < 1 || column > platform::screen_columns) return;
    const int y = screen_row(f, row);
    const std::size_t room = static_cast<std::size_t>(platform::screen_columns - column + 1);
    if (text.size() > room) text = text.substr(0, room);
    f.screen.put_text(column, y, text, attr);
    const int after = std::min<int>(column + static_cast<int>(text.size()), platform::screen_columns);
    f.screen.goto_xy(after, row);
}

void goto_form(Form& f, int column, int row) { f.screen.goto_xy(column, row); }

void SHOW_LABEL(Form& f, std::string_view label, std::string_view value) {
    const int x = f.screen.where_x();
    const int y = f.screen.where_y();
    put_at(f, x, y, label, LABEL_ATTR);
    put_at(f, f.screen.where_x(), y, value, VALUE_ATTR);
}

void show_label_at(Form& f, int column, int row, std::string_view label, std::string_view value) {
    goto_form(f, column, row);
    SHOW_LABEL(f, label, value);
}

void SHOW_STATUS_LINE(Form& f) {
    platform::ScopedScreenState keep(f.screen);
    const int y = screen_row(f, STATUS_ROW);
    f.screen.fill(1, y, platform::screen_columns, y, STATUS_ATTR);
    f.screen.put_text(1, y, f.status.substr(0, 69), STATUS_ATTR);
    f.screen.put_text(70, y, f.insert ? "INS" : "OVR", FIELD_ATTR);
}

void SHOW_TITLE(Form& f, std::string_view title, int page) {
    platform::Screen& s = f.screen;
    s.full_window();
    constexpr std::uint8_t box_tl = 201, box_tr = 187, box_bl = 200, box_br = 188, box_h = 205, box_v = 186;
    s.fill(1, 1, platform::screen_columns, 3, FRAME_ATTR);
    s.put_cell(1, 1, {box_tl, FRAME_ATTR});
    s.put_cell(80, 1, {box_tr, FRAME_ATTR});
    s.put_cell(1, 3, {box_bl, FRAME_ATTR});
    s.put_cell(80, 3, {box_br, FRAME_ATTR});
    for (int x = 2; x <= 79; ++x) {
        s.put_cell(x, 1, {box_h, FRAME_ATTR});
        s.put_cell(x, 3, {box_h, FRAME_ATTR});
    }
    s.put_cell(1, 2, {box_v, FRAME_ATTR});
    s.put_cell(80, 2, {box_v, FRAME_ATTR});
    const int len = static_cast<int>(title.size());
    const std::string line = std::string(static_cast<std::size_t>(std::max(0, 36 - len / 2)), ' ') +
                             std::string(title) + std::string(static_cast<std::size_t>(std::max(0, 44 - len)), ' ');
    // Never over the right-hand border.
    s.put_text(3, 2, std::string_view(line).substr(0, 77), VALUE_ATTR);
    if (page > 0) s.put_text(71, 2, "Page: " + pad_left(int_to_text(page), 2), VALUE_ATTR);
    s.put_text(36, 3, " 1.3b ", VALUE_ATTR);
    s.window(1, FORM_TOP, platform::screen_columns, FORM_BOTTOM);
    s.set_text_attr(MESSAGE_ATTR);
}

void clear_form_window(Form& f) {
    f.screen.window(1, FORM_TOP, platform::screen_columns, FORM_BOTTOM);
    f.screen.set_text_attr(platform::attr_normal);
    f.screen.clr_scr();
}

void SET_CURSOR_SHAPE(Form& f, bool insert) {
    f.screen.set_cursor_shape(insert ? platform::CursorShape::block : platform::CursorShape::underline);
}

void BEEP(Form& f) { f.screen.write(7); }

void pause_seconds(Form& f, double seconds) {
    if (f.refresh) f.refresh();
    f.clock.sleep(seconds);
}

void show_message(Form& f, std::string_view text, int row) {
    const int y = screen_row(f, row);
    {
        platform::ScopedScreenState keep(f.screen);
        f.screen.fill(1, y, platform::screen_columns, y, platform::attr_normal);
        f.screen.put_text(1, y, text, MESSAGE_ATTR);
    }
    pause_seconds(f, 2.0);
    f.screen.fill(1, y, platform::screen_columns, y, platform::attr_normal);
}

// --------------------------------------------------------------------- keys

int next_key_byte(Form& f) {
    if (f.gone) return -1;
    if (f.refresh) f.refresh();
    const int c = platform::wait_key(f.clock, f.keyboard, -1.0);
    if (c < 0) f.gone = true;
    return c;
}

int READ_KEY(Form& f) {
    for (;;) {
        int c = next_key_byte(f);
        if (c < 0) {
            f.extended = true;
            return key::f3;
        }
        if (c == 27) continue;
        if (c != 0) {
            f.extended = false;
            return c;
        }
        const int s = next_key_byte(f);
        if (s < 0) {
            f.extended = true;
            return key::f3;
        }
        const auto scan = static_cast<std::uint8_t>(s);
        f.extended = true;
        if (scan == key::ins) {
            f.insert = !f.insert;
            SHOW_STATUS_LINE(f);
            SET_CURSOR_SHAPE(f, f.insert);
            continue;
        }
        if (std::find(f.launch_keys.begin(), f.launch_keys.end(), scan) != f.launch_keys.end()) {
            launch_sibling(f, scan);
            if (f.redraw) f.redraw();
            f.extended = false;
            return 0;
        }
        if (is_exit_key(scan) ||
            std::find(f.extra_exit_keys.begin(), f.extra_exit_keys.end(), scan) != f.extra_exit_keys.end())
            return scan;
    }
}

// ------------------------------------------------------------------- fields

std::string EDIT_FIELD(Form& f, std::string text, int row, int column, int width) {
    if (width < 1) width = 1;
    const auto w = static_cast<std::size_t>(width);
    std::size_t pos = 0;
    auto draw = [&](std::uint8_t attr) {
        put_at(f, column, row, std::string(w, ' '), attr);
        put_at(f, column, row, std::string_view(text).substr(0, w), attr);
    };
    for (;;) {
        draw(FIELD_ATTR);
        goto_form(f, column + static_cast<int>(pos), row);
        const int k = READ_KEY(f);
        if (k == 0 && !f.extended) continue;
        if (!f.extended && k == 13) {
            end_field(f, key::down);
            break;
        }
        if (!f.extended && k == 9) {
            end_field(f, key::right);
            break;
        }
        if (f.extended) {
            const auto s = static_cast<std::uint8_t>(k);
            if (s == key::shift_tab) {
                end_field(f, key::left);
                break;
            }
            if (s == key::home) {
                pos = 0;
            } else if (s == key::left) {
                if (pos == 0) {
                    end_field(f, key::left);
                    break;
                }
                --pos;
            } else if (s == key::right) {
                if (pos + 1 >= w) {
                    end_field(f, key::right);
                    break;
                }
                ++pos;
            } else if (s == key::end) {
                pos = std::min(text.size(), w - 1);
            } else if (s == key::del) {
                if (pos < text.size()) text.erase(pos, 1);
            } else {
                end_field(f, s);
                break;
            }
            continue;
        }
        if (k == 8) {
            if (!text.empty() && pos > 0) {
                if (pos <= text.size()) text.erase(pos - 1, 1);
                --pos;
            }
            continue;
        }
        if (k == 13) continue;
        const char ch = static_cast<char>(k);
        if (pos > text.size()) text.append(pos - text.size(), ' ');
        if (!f.insert) {
            if (pos < text.size())
                text[pos] = ch;
            else
                text.push_back(ch);
        } else if (text.size() < w) {
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(pos), ch);
        } else {
            BEEP(f);
            continue;
        }
        if (pos + 1 < w) ++pos;
    }
    draw(VALUE_ATTR);
    return text;
}

std::int32_t EDIT_NUMBER(Form& f, std::int32_t value, int width, int row, int column, std::int32_t lowest,
                         std::int32_t highest) {
    std::string typed = EDIT_FIELD(f, int_to_text(value), row, column, width);
    typed = trim(typed);
    if (typed.size() > 10) typed.resize(10);
    const ValResult v = text_to_int(typed);
    if (!v.ok() || v.value < lowest || v.value > highest) {
        // Refused: the old value stays and the field is entered again
        // (unless the keyboard has gone, which ends every field).
        BEEP(f);
        if (!f.gone) f.extended = false;
    } else {
        value = v.value;
    }
    const auto w = static_cast<std::size_t>(std::max(width, 1));
    put_at(f, column, row, std::string(w, ' '), VALUE_ATTR);
    put_at(f, column, row, int_to_text(value), VALUE_ATTR);
    return value;
}

bool EDIT_YES_NO(Form& f, bool value, int row, int column) {
    const std::string typed = trim(EDIT_FIELD(f, value ? "YES" : "NO", row, column, 3));
    if (!typed.empty()) {
        const char c = static_cast<char>(typed[0] & ~0x20);
        if (c == 'Y') value = true;
        if (c == 'N') value = false;
    }
    put_at(f, column, row, "   ", VALUE_ATTR);
    put_at(f, column, row, value ? "YES" : "NO", VALUE_ATTR);
    return value;
}

bool EDIT_ON_OFF(Form& f, bool value, int row, int column) {
    const std::string typed = upper(EDIT_FIELD(f, value ? "ON" : "OFF", row, column, 3));
    if (typed.find('N') != std::string::npos)
        value = true;
    else if (typed.find('F') != std::string::npos)
        value = false;
    put_at(f, column, row, "   ", VALUE_ATTR);
    put_at(f, column, row, value ? "ON" : "OFF", VALUE_ATTR);
    return value;
}

void write_line(Form& f, std::string_view text) {
    f.screen.set_text_attr(MESSAGE_ATTR);
    f.screen.write(text);
    f.screen.new_line();
}

std::string read_line(Form& f, int width) {
    std::string line;
    f.screen.set_text_attr(MESSAGE_ATTR);
    for (;;) {
        const int c = next_key_byte(f);
        if (c < 0 || c == 13) break;
        if (c == 0) {
            next_key_byte(f);  // an extended key means nothing here
            continue;
        }
        if (c == 8) {
            if (!line.empty()) {
                line.pop_back();
                f.screen.write("\b \b");
            }
            continue;
        }
        if (c < 32 || static_cast<int>(line.size()) >= width) continue;
        line.push_back(static_cast<char>(c));
        f.screen.write(static_cast<std::uint8_t>(c));
    }
    f.screen.new_line();
    return line;
}

// ------------------------------------------------------ directories and text

std::string replace_text(std::string text, std::string_view pattern, std::string_view with) {
    if (pattern.empty()) return text;
    for (int i = 0; i < 10; ++i) {
        const auto at = text.find(pattern);
        if (at == std::string::npos) break;
        text.replace(at, pattern.size(), with);
    }
    return text;
}

std::string NORMALIZE_DIRECTORY(std::string_view in) {
    std::string d = trim(in);
    if (d.empty()) return d;
    // There is no current drive to put in front of a path that names none;
    // such a path is a host path and keeps its form.
    const bool drive = d.size() >= 2 && d[1] == ':';
    d = replace_text(d, "\\\\", "\\");
    if (drive && d.size() > 2 && d[2] != '\\') d.insert(2, "\\");
    while (!d.empty() && d.back() == '\\') d.pop_back();
    return d;
}

bool CREATE_DIRECTORY_PATH(Form& f, std::string_view directory) {
    if (platform::directory_exists(directory)) return true;
    if (platform::make_directories(directory) == 0) return true;
    write_line(f, "Error Creating: " + std::string(directory));
    pause_seconds(f, 2.0);
    return false;
}

std::string minutes_to_time(int minutes) {
    return zero_pad(minutes / 60, 2) + ":" + zero_pad(minutes % 60, 2);
}

std::uint16_t time_to_minutes(std::string text) {
    if (text.find(':') == std::string::npos) text.insert(std::min<std::size_t>(2, text.size()), ":");
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    const auto colon = text.find(':');
    const std::string hours = text.substr(0, colon).substr(0, 2);
    const std::string mins = text.substr(colon + 1).substr(0, 2);
    const ValResult h = text_to_int(hours);
    const ValResult m = text_to_int(mins);
    if (!h.ok() || !m.ok()) return 0;
    return static_cast<std::uint16_t>(h.value * 60 + m.value);
}

std::string directory_argument(std::string_view arg) {
    std::string d = trim(arg);
    while (d.size() > 1 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
    if (d == "\\") d.clear();
    return d;
}

bool has_launch_token(int argc, char** argv) { return argc >= 3 && std::string_view(argv[2]) == LAUNCH_TOKEN; }

// ---------------------------------------------------------- sibling editors

void launch_sibling(Form& f, std::uint8_t scan_code) {
    static constexpr std::string_view names[4] = {"CVCONF.EXE", "CVCOMM.EXE", "CVMENU.EXE", "CVFILE.EXE"};
    if (scan_code < key::f4 || scan_code > key::f7) return;
    const int which = scan_code - key::f4;
    const std::string name = upper(names[which]);
    std::string message;
    const std::string path = f.launcher ? f.launcher->find(name) : std::string();
    if (path.empty()) {
        message = name + " not found in PATH";
    } else {
        const std::string& dir = which < 2 ? f.work_directory : which == 2 ? f.menu_directory : f.file_directory;
        if (trim(dir).empty()) {
            message = which < 2    ? "Work directory must be non-blank"
                      : which == 2 ? "Menu directory must be non-blank."
                                   : "File directory must be non-blank.";
        } else {
            const Launcher::Result r = f.launcher->run(path, {dir, std::string(LAUNCH_TOKEN)});
            if (!r.started)
                message = (r.error == platform::dos_error::not_enough_memory ? "Insufficient memory to execute "
                                                                            : "Inknown error trying to execute ") +
                          name;
        }
    }
    if (!message.empty()) show_message(f, message);
}

}  // namespace cvn::forms
