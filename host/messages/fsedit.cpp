// The full-screen editor over the edit buffer.
#include "host/messages/fsedit.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "global/constants.h"
#include "global/messages.h"
#include "global/text.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/menus/display.h"
#include "host/messages/entry_support.h"
#include "host/messages/line_editor.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/output.h"
#include "host/session/serial.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace cvn::host {

namespace {

constexpr int WIDTH = static_cast<int>(MESSAGE_LINE_CAP);  // 72
constexpr int FIRST_ROW = 8;                              // screen row of the first text row
constexpr int TEXT_COLUMN = 5;                            // screen column of a line's first character
constexpr int PAGE = 15;
constexpr int MAX_ROWS = 17;

constexpr int ctl(char c) { return c - '@'; }

std::string two_digits(int n) {
    n %= 100;
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

std::string cursor_to(int row, int column) {
    return "\x1b[" + two_digits(row) + ";" + two_digits(column) + "f";
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Editor {
public:
    explicit Editor(Host& h)
        : h_(h), e_(h.entry), fs_(h.fsedit),
          limit_(std::clamp(static_cast<int>(h.session.user.POST_LINES), 1, MESSAGE_MAX_LINES)),
          rows_(visible_rows(h)) {}

    void run() {
        set_editing_display(h_, true);
        h_.out.line_counter = -1;
        line_ = last_used();
        column_ = static_cast<int>(text(line_).size()) + 1;
        fs_.top = 1;
        while (line_ - fs_.top > rows_ - 1) fs_.top += PAGE;
        fs_.row_copy.assign(static_cast<std::size_t>(rows_), std::string());
        row_lines_.assign(static_cast<std::size_t>(rows_), -1);
        fs_.full_redraw = true;
        redraw();
        while (ONLINE(h_) && !done_) {
            const int key = read_key();
            if (!ONLINE(h_)) break;
            command(key);
            redraw();
        }
        finish();
    }

    // The sysop's extended keys while the editor reads: the cursor keys are
    // the editor's control keys, F9 switches the local screen, Ctrl-F1..F5
    // play a keystroke file. False leaves the key to the console.
    bool extended(std::uint8_t scan) {
        namespace k = platform::scan;
        int key = 0;
        switch (scan) {
            case k::home: key = ctl('L'); break;
            case k::up: key = ctl('E'); break;
            case k::page_up: key = ctl('R'); break;
            case k::left: key = ctl('S'); break;
            case k::right: key = ctl('D'); break;
            case k::end: key = ctl('P'); break;
            case k::down: key = ctl('X'); break;
            case k::page_down: key = ctl('C'); break;
            case k::insert: key = ctl('V'); break;
            case k::del: key = ctl('G'); break;
            default: break;
        }
        if (key != 0) {
            put_local_key(h_, static_cast<std::uint8_t>(key));
            return true;
        }
        if (scan == k::f(9)) {
            screen_toggle();
            return true;
        }
        if (scan == k::f(10) || scan == k::alt('W') || scan == k::alt('T')) {
            // The console clears the local screen for its frame.
            SYSOP_KEY(h_, scan);
            request_local_redraw();
            return true;
        }
        if (scan >= k::ctrl_f(1) && scan <= k::ctrl_f(5)) {
            toggle_import(h_, work_file(h_, "CTL-" + int_to_text(scan - k::ctrl_f(1) + 1) + ".KEY"));
            STATUS_LINE_2(h_);
            return true;
        }
        return false;
    }

private:
    std::string& text(int n) { return e_.lines[static_cast<std::size_t>(n - 1)]; }
    int length(int n) { return static_cast<int>(text(n).size()); }

    int last_used() {
        for (int n = limit_; n >= 1; --n)
            if (!text(n).empty()) return n;
        return 1;
    }

    // ------------------------------------------------------------ output

    void send(const std::string& s) { OUT_TEXT(h_, s); }

    // Moves the terminal's cursor only when it is not where it should be.
    void go(int row, int column) {
        if (row == term_row_ && column == term_column_) return;
        if (row == term_row_ && column == term_column_ - 1)
            send("\x1b[D");
        else
            send(cursor_to(row, column));
        term_row_ = row;
        term_column_ = column;
    }
    void wrote(std::size_t n) { term_column_ += static_cast<int>(n); }

    void insert_box() {
        go(3, 61);
        const std::string box = fs_.insert ? "|    Insert     |" : "|   Overtype    |";
        send(CATEGORY_COLOUR(h_, 3) + box);
        wrote(box.size());
    }

    void header() {
        const MESSAGE_RECORD_TYPE& o = e_.outgoing;
        auto row = [&](int r, const std::string& label, const std::string& value) {
            go(r, 1);
            send(CATEGORY_COLOUR(h_, 1) + label + CATEGORY_COLOUR(h_, 2) + value);
            term_row_ = -1;
        };
        row(1, "Date: ", long_date_time(o.DATETIME) + "  Area: [" + trim(h_.conferences.current.NAME) + "]");
        row(2, "To: ", trim(o.WHOTO));
        if (e_.reply.active)
            row(3, "    Reply to: ", e_.reply.parent_number > 0 && e_.reply.parent_board != 0
                                         ? int_to_text(e_.reply.parent_number)
                                         : std::string("(N/A)"));
        row(4, "From: ", trim(o.WHOFROM));
        row(5, "Subject: ", trim(o.SUBJECT));
        go(6, 1);
        send(CATEGORY_COLOUR(h_, 3) + "    Enter your text. (" + CATEGORY_COLOUR(h_, 4) + "ESC" + CATEGORY_COLOUR(h_, 3) +
             ") to exit text entry. (" + CATEGORY_COLOUR(h_, 4) + "72 " + CATEGORY_COLOUR(h_, 3) + "chars/line, " +
             CATEGORY_COLOUR(h_, 4) + two_digits(limit_) + CATEGORY_COLOUR(h_, 3) + " lines max)");
        term_row_ = -1;
    }

    void frame() {
        send("\x1b[2J");
        term_row_ = -1;
        go(2, 61);
        send(CATEGORY_COLOUR(h_, 3) + "|-=  FS-Edit  =-|");
        term_row_ = -1;
        insert_box();
        go(4, 61);
        send("| (Ctrl-Z)=Help |");
        term_row_ = -1;
        go(5, 61);
        send("|_(Escape)=Exit_|");
        term_row_ = -1;
        go(7, 1);
        send("   " + CATEGORY_COLOUR(h_, 3) + "(" + std::string(WIDTH, '-') + ")");
        term_row_ = -1;
        header();
    }

    void keep_cursor_visible() {
        while (line_ < fs_.top) fs_.top = std::max(1, fs_.top - PAGE);
        while (line_ - fs_.top > rows_ - 1) fs_.top += PAGE;
    }

    // Off clears the local screen; on draws the editor there again (the
    // caller's screen has not changed).
    void screen_toggle() {
        platform::Screen* screen = h_.os.screen;
        if (h_.session.screen_on) {
            h_.session.screen_on = false;
            if (screen != nullptr) screen->clr_scr();
            hide_cursor(h_);
            return;
        }
        h_.session.screen_on = true;
        if (screen != nullptr) screen->set_cursor_shape(platform::CursorShape::underline);
        request_local_redraw();
    }

    void request_local_redraw() {
        local_redraw_due_ = true;
        // Inside a redraw (a key poll of its output) it waits for the end of it.
        if (waiting_ && !drawing_) local_redraw();
    }

    // The whole editor onto the local screen only.
    void local_redraw() {
        local_redraw_due_ = false;
        if (!h_.session.screen_on) return;
        const bool remote = h_.out.remote_output;
        h_.out.remote_output = false;
        fs_.full_redraw = true;
        term_row_ = -1;
        redraw();
        h_.out.remote_output = remote;
        // The caller's terminal did not see the colours sent here.
        FORGET_LAST_COLOR(h_);
    }

    // Draws what changed since the row copy, then puts the cursor back.
    void redraw() {
        drawing_ = true;
        draw();
        drawing_ = false;
        if (local_redraw_due_) local_redraw();
    }

    void draw() {
        keep_cursor_visible();
        if (fs_.full_redraw) {
            frame();
            std::fill(row_lines_.begin(), row_lines_.end(), -1);
        }
        for (int r = 0; r < rows_; ++r) {
            const int n = fs_.top + r;
            const auto k = static_cast<std::size_t>(r);
            const std::string now = n <= limit_ ? text(n) : std::string();
            if (row_lines_[k] != n) {
                go(FIRST_ROW + r, 1);
                if (n <= limit_) {
                    send(CATEGORY_COLOUR(h_, 3) + two_digits(n) + ": " + CATEGORY_COLOUR(h_, 6) + now);
                    wrote(4 + now.size());
                } else {
                    send(CATEGORY_COLOUR(h_, 3) + "--");
                    wrote(2);
                }
                if (!fs_.full_redraw) {
                    send("\x1b[K");
                }
                row_lines_[k] = n;
                fs_.row_copy[k] = now;
                continue;
            }
            const std::string& was = fs_.row_copy[k];
            if (was == now) continue;
            std::size_t same = 0;
            while (same < was.size() && same < now.size() && was[same] == now[same]) ++same;
            go(FIRST_ROW + r, TEXT_COLUMN + static_cast<int>(same));
            if (same < now.size()) {
                send(CATEGORY_COLOUR(h_, 6) + now.substr(same));
                wrote(now.size() - same);
            }
            if (now.size() < was.size()) send("\x1b[K");
            fs_.row_copy[k] = now;
        }
        fs_.full_redraw = false;
        go(FIRST_ROW + line_ - fs_.top, TEXT_COLUMN + std::min(column_, WIDTH + 1) - 1);
    }

    // ------------------------------------------------------------ keys

    // A key within `seconds`, or -1.
    int key_within(double seconds) {
        const double until = h_.os.clock->monotonic() + seconds;
        for (;;) {
            const int k = next_available_key(h_);
            if (k != 255) return k;
            const double left = until - h_.os.clock->monotonic();
            if (left <= 0 || !ONLINE(h_)) return -1;
            wait_for_input(h_, left);
        }
    }

    int read_key() {
        waiting_ = true;
        const int k = read_mapped_key();
        waiting_ = false;
        return k;
    }

    int read_mapped_key() {
        const int k = GET_KEY(h_);
        if (k != 27) return k;
        const int next = key_within(0.1);
        if (next < 0) return 27;
        if (next != '[' && next != 'O') return next;
        const int last = GET_KEY(h_);
        switch (last) {
            case 'A': return ctl('E');
            case 'B': return ctl('X');
            case 'C': return ctl('D');
            case 'D': return ctl('S');
            case 'H': return ctl('L');
            case 'K':
            case 'R':
            case 'F': return ctl('P');
            case 'n': return ctl('V');
            case 'q': return ctl('C');
            case 'r': return ctl('R');
            default: return last;
        }
    }

    // ------------------------------------------------------------ buffer

    void insert_line_after(int n, const std::string& s) {
        for (int k = limit_; k > n + 1; --k) text(k) = text(k - 1);
        if (n + 1 <= limit_) text(n + 1) = s;
    }
    void remove_line(int n) {
        for (int k = n; k < limit_; ++k) text(k) = text(k + 1);
        text(limit_).clear();
    }

    void clamp_column() { column_ = std::clamp(column_, 1, length(line_) + 1); }

    void join() {
        if (line_ >= limit_) return;
        std::string& s = text(line_);
        const bool blank = !s.empty() && s.back() == ' ';
        if (s.size() + text(line_ + 1).size() + (blank ? 0 : 1) > static_cast<std::size_t>(WIDTH - 1)) return;
        if (!blank) s += ' ';
        s += text(line_ + 1);
        remove_line(line_ + 1);
    }

    void split() {
        if (line_ >= limit_) return;
        std::string& s = text(line_);
        const auto at = static_cast<std::size_t>(std::min(column_ - 1, length(line_)));
        insert_line_after(line_, s.substr(at));
        s.resize(at);
    }

    void delete_char() {
        std::string& s = text(line_);
        if (column_ - 1 < length(line_))
            s.erase(static_cast<std::size_t>(column_ - 1), 1);
        else
            join();
    }

    void left() {
        if (column_ > 1) {
            --column_;
        } else if (line_ > 1) {
            --line_;
            column_ = length(line_) + 1;
        }
    }
    void right() {
        if (column_ <= length(line_)) {
            ++column_;
        } else if (line_ < limit_) {
            ++line_;
            column_ = 1;
        }
    }
    void vertical(int by) {
        line_ = std::clamp(line_ + by, 1, limit_);
        clamp_column();
    }

    // Appends whole words of the lines below to each line that has room,
    // down to the next empty line.
    int reformat(int from) {
        int cur = from;
        while (cur < limit_ && !text(cur).empty()) {
            std::string& next = text(cur + 1);
            if (next.empty()) break;
            const std::size_t end = next.find(' ');
            const std::string word = next.substr(0, end);
            std::string& s = text(cur);
            const char last = s.empty() ? ' ' : s.back();
            const std::size_t sep = (last == '.' || last == '!' || last == '?') ? 2 : 1;
            if (!s.empty() && s.size() + word.size() + 1 < static_cast<std::size_t>(WIDTH)) {
                s += std::string(sep, ' ') + word;
                const std::size_t rest = next.find_first_not_of(' ', word.size());
                next = rest == std::string::npos ? std::string() : next.substr(rest);
                if (next.empty()) remove_line(cur + 1);
            } else {
                ++cur;
            }
        }
        return cur;
    }

    void wrap() {
        std::string& s = text(line_);
        const std::size_t blank = s.rfind(' ');
        if (blank == std::string::npos) {
            if (line_ < limit_) {
                ++line_;
                column_ = 1;
            }
            return;
        }
        const std::string tail = s.substr(blank + 1);
        s.resize(blank);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        if (line_ >= limit_) {
            // Nothing below to take the word: it stays cut off as typed.
            column_ = std::min(column_, length(line_) + 1);
            return;
        }
        insert_line_after(line_, tail);
        reformat(line_ + 1);
        const int moved_from = static_cast<int>(blank) + 1;  // column of the blank
        if (column_ > moved_from) {
            column_ -= moved_from;
            ++line_;
        } else {
            clamp_column();
        }
    }

    void type(char c) {
        if (length(line_) >= WIDTH) {
            if (column_ > WIDTH && c == ' ') {
                carriage_return();
                return;
            }
            wrap();
            if (length(line_) >= WIDTH && column_ > WIDTH) return;  // the last line is full
        }
        std::string& s = text(line_);
        while (!s.empty() && s.back() == ' ' && static_cast<int>(s.size()) >= column_) s.pop_back();
        if (fs_.insert && column_ <= length(line_)) {
            if (length(line_) >= WIDTH) return;
            s.insert(static_cast<std::size_t>(column_ - 1), 1, c);
        } else {
            if (length(line_) < column_ - 1) s.resize(static_cast<std::size_t>(column_ - 1), ' ');
            if (column_ - 1 < length(line_))
                s[static_cast<std::size_t>(column_ - 1)] = c;
            else
                s.push_back(c);
        }
        ++column_;
    }

    void carriage_return() {
        if (fs_.insert) split();
        if (line_ < limit_) {
            ++line_;
            column_ = 1;
        }
    }

    void word_left() {
        left();
        const std::string& s = text(line_);
        while (column_ > 1 && !word_char(s[static_cast<std::size_t>(column_ - 1)])) --column_;
        while (column_ > 1 && word_char(s[static_cast<std::size_t>(column_ - 2)])) --column_;
    }
    void word_right() {
        const std::string& s = text(line_);
        if (column_ > length(line_)) {
            right();
            return;
        }
        while (column_ <= length(line_) && word_char(s[static_cast<std::size_t>(column_ - 1)])) ++column_;
        while (column_ <= length(line_) && !word_char(s[static_cast<std::size_t>(column_ - 1)])) ++column_;
    }

    void delete_word() {
        std::string& s = text(line_);
        auto at = static_cast<std::size_t>(column_ - 1);
        if (at >= s.size()) return;
        std::size_t end = at;
        if (s[at] == ' ') {
            while (end < s.size() && s[end] == ' ') ++end;
        } else {
            while (end < s.size() && s[end] != ' ') ++end;
            while (end < s.size() && s[end] == ' ') ++end;
        }
        s.erase(at, end - at);
    }

    void help() {
        send("\x1b[2J");
        SHOW_FILE(h_, true, false, true, h_.config.WORK_DIRECTORY + "\\EDITHELP");
        h_.out.line_counter = -1;
        fs_.full_redraw = true;
    }

    // Cut and paste from the parent on the normal screen, then everything
    // drawn again.
    void cut_paste() {
        if (!e_.reply.active) return;
        e_.count = last_used();
        if (e_.count == 1 && text(1).empty()) e_.count = 0;
        set_editing_display(h_, false);
        const bool keys = h_.in.editor_keys;
        auto hook = std::move(h_.in.extended_key);
        h_.in.extended_key = nullptr;
        h_.in.editor_keys = false;
        h_.out.line_counter = 0;
        cut_paste_command(h_);
        h_.in.editor_keys = keys;
        h_.in.extended_key = std::move(hook);
        set_editing_display(h_, true);
        h_.out.line_counter = -1;
        fs_.full_redraw = true;
        term_row_ = -1;
        clamp_column();
    }

    void command(int key) {
        switch (key) {
            case ctl('O'): cut_paste(); return;
            case 27:
            case ctl('Q'): done_ = true; return;
            case ctl('E'): vertical(-1); return;
            case ctl('X'): vertical(1); return;
            case ctl('S'): left(); return;
            case ctl('D'): right(); return;
            case ctl('A'): word_left(); return;
            case ctl('F'): word_right(); return;
            case ctl('L'): column_ = 1; return;
            case ctl('P'): column_ = length(line_) + 1; return;
            case ctl('R'): vertical(-PAGE); return;
            case ctl('C'): vertical(PAGE); return;
            case ctl('G'):
            case 127: delete_char(); return;
            case 8:
                if (fs_.insert) {
                    const int was_line = line_, was_column = column_;
                    left();
                    if (line_ != was_line || column_ != was_column) delete_char();
                } else {
                    left();
                }
                return;
            case ctl('T'): delete_word(); return;
            case ctl('Y'):
                remove_line(line_);
                clamp_column();
                return;
            case ctl('J'): join(); return;
            case ctl('N'): split(); return;
            case 13: carriage_return(); return;
            case 9:
                do type(' ');
                while (column_ % 8 != 0 && column_ <= WIDTH);
                return;
            case ctl('V'):
                fs_.insert = !fs_.insert;
                insert_box();
                return;
            case ctl('B'): {
                const int end = reformat(line_);
                line_ = end;
                while (line_ < limit_ && !text(line_).empty()) ++line_;
                while (line_ < limit_ && text(line_).empty()) ++line_;
                clamp_column();
                return;
            }
            case ctl('W'):
                header();
                return;
            case ctl('Z'): help(); return;
            default:
                if (key >= 32 && key != 127 && key < 255) type(static_cast<char>(key));
                return;
        }
    }

    void finish() {
        set_editing_display(h_, false);
        term_row_ = -1;
        go(24, 1);
        send("\r\n");
        h_.out.current_line.clear();
        h_.out.line_counter = 0;
        FLUSH_INPUT(h_);
        STATUS_LINE_1(h_);
        STATUS_LINE_2(h_);
        for (int n = 1; n <= limit_; ++n) {
            std::string& s = text(n);
            while (!s.empty() && s.back() == ' ') s.pop_back();
        }
        e_.count = last_used();
        if (e_.count == 1 && text(1).empty()) e_.count = 0;
    }

    Host& h_;
    EntryState& e_;
    FullScreenState& fs_;
    int limit_;
    int rows_;
    int line_ = 1;
    int column_ = 1;
    bool done_ = false;
    std::vector<int> row_lines_;  // the buffer line each row shows (-1: unknown)
    int term_row_ = -1, term_column_ = -1;
    bool waiting_ = false;           // reading a key: a local redraw may run at once
    bool drawing_ = false;           // a redraw is under way
    bool local_redraw_due_ = false;  // the screen came back on
};

}  // namespace

int visible_rows(const Host& h) {
    if (h.session.mode == LOCAL && h.os.screen) return std::clamp(h.os.screen->rows() - 7, 1, MAX_ROWS);
    return MAX_ROWS;
}

void FULL_SCREEN_EDIT(Host& h) {
    const bool keys_were = h.in.editor_keys;
    auto extended_was = std::move(h.in.extended_key);
    h.in.editor_keys = true;
    Editor editor(h);
    h.in.extended_key = [&editor](std::uint8_t scan) { return editor.extended(scan); };
    editor.run();
    h.in.extended_key = std::move(extended_was);
    h.in.editor_keys = keys_were;
}

}  // namespace cvn::host
