// The line editor over the edit buffer.
#include "host/messages/line_editor.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "global/constants.h"
#include "global/text.h"
#include "global/user.h"
#include "host/core/host.h"
#include "host/messages/base.h"
#include "host/messages/conference.h"
#include "host/messages/entry.h"
#include "host/messages/entry_support.h"
#include "host/messages/fsedit.h"
#include "host/messages/spell.h"
#include "host/session/ask.h"
#include "host/session/input.h"
#include "host/session/output.h"

namespace cvn::host {

namespace {

// Prompts with several colours go through in_order({...}) because a braced list is evaluated left
// to right, while the operands of a + chain need not be; the colour calls then run in the order
// the text shows them.
std::string col(Host& h, int n) { return entry_colour(h, n); }

// A text shorter than n comes back whole, so callers need not test the length first.
std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, std::min(n, s.size()))); }

std::string& line_at(Host& h, int k) { return h.entry.lines[static_cast<std::size_t>(k - 1)]; }

// Lines the caller may write. The clamp turns a POST_LINES of 0 or less into 1 and keeps a large
// one within what a message can store.
int post_limit(const Host& h) { return std::clamp(static_cast<int>(h.session.user.POST_LINES), 1, MESSAGE_MAX_LINES); }

// Copies the lines in use, so the result no longer follows the buffer. The clamp keeps the end
// iterator inside the array whatever count holds.
std::vector<std::string> text_of(const EntryState& e) {
    return std::vector<std::string>(e.lines.begin(), e.lines.begin() + std::clamp(e.count, 0, EDIT_BUFFER_LINES));
}

// The lines for O, RR and CC depend on the message being written, but leaving one out does not
// switch the command off: cut_paste_command, receipt_command and carbon_command test their own
// conditions.
void show_help(Host& h) {
    const int conf = entry_conference(h);
    OUT_LINE(h, "");
    OUT_LINE(h, col(h, 7) + "S)ave, L)ist, R)eplace, I)nsert");
    OUT_LINE(h, "C)ontinue, D)elete, E)dit, A)bort");
    OUT_LINE(h, "N)ew Subject, SC) Spell Check");
    OUT_LINE(h, "T) Toggle Full-Screen edit mode");
    if (h.entry.reply.active) OUT_LINE(h, "O) Cut-Paste from original");
    if (conf == 0) OUT_LINE(h, "RR)Return Receipt, CC) Carbon Copy");
    OUT_LINE(h, "");
}

void list_command(Host& h) {
    EntryState& e = h.entry;
    if (e.count <= 0) {
        OUT_LINE(h, col(h, 5) + "There is nothing to list.");
        return;
    }
    const int from = NUMBER_INPUT(h, col(h, 3) + "Starting at line #" + col(h, 6), 1, e.count, 1);
    e.list_header = from == 1;
    list_lines(h, from, e.count);
    e.list_header = false;
}

void replace_command(Host& h) {
    const int k = ask_line_number(h);
    if (k == 0) return;
    OUT_LINE(h, "");
    list_lines(h, k, k);
    OUT_TEXT(h, col(h, 3) + pad_left(int_to_text(k), 2) + ": " + col(h, 6));
    const std::string text = entry_whole_line(h, static_cast<int>(MESSAGE_LINE_CAP));
    // An answer cut off by a lost carrier does not replace the line.
    if (ONLINE(h)) line_at(h, k) = text;
}

void insert_command(Host& h) {
    EntryState& e = h.entry;
    OUT_TEXT(h, col(h, 3) + "Insert before ");
    const int k = ask_line_number(h);
    if (k == 0) return;
    // New lines go in while the whole text stays within POST_LINES.
    const int room = post_limit(h) - e.count;
    if (room <= 0) return;
    // k is at most count here, as ask_line_number limits it, so the range holds at least one line.
    // The copy must be made before the clearing below.
    std::vector<std::string> tail(e.lines.begin() + (k - 1), e.lines.begin() + e.count);
    for (int i = k; i <= e.count; ++i) line_at(h, i).clear();
    const int last = text_entry(h, k - 1, k - 1 + room, room);
    int at = last;
    for (const std::string& l : tail) {
        if (at >= EDIT_BUFFER_LINES) break;
        h.entry.lines[static_cast<std::size_t>(at++)] = l;
    }
    e.count = at;
}

void continue_command(Host& h) {
    EntryState& e = h.entry;
    if (GETBIT(h.session.user.FLAGS, U_FSEDIT)) {
        FULL_SCREEN_EDIT(h);
        return;
    }
    e.continue_mode = true;
    // An edited message may already hold more than POST_LINES: nothing is
    // re-opened then, so its last line is not lost.
    if (e.count > 0 && e.count <= post_limit(h)) {
        h.in.preset = true;
        h.in.preset_text = cut(line_at(h, e.count), 80);
        line_at(h, e.count).clear();
        --e.count;
    }
    TEXT_ENTRY(h, e.count, post_limit(h));
    e.continue_mode = false;
}

void delete_command(Host& h) {
    EntryState& e = h.entry;
    const int k = ask_line_number(h);
    if (k == 0) return;
    list_lines(h, k, k);
    if (!YES_NO(h, col(h, 4) + "This Line? " + col(h, 6), YNONE)) return;
    for (int i = k; i < e.count; ++i) line_at(h, i) = line_at(h, i + 1);
    line_at(h, e.count).clear();
    --e.count;
    OUT_LINE(h, col(h, 5) + "Line deleted.");
}

void edit_command(Host& h) {
    const int k = ask_line_number(h);
    if (k == 0) return;
    while (ONLINE(h)) {
        list_lines(h, k, k);
        OUT_TEXT(h, col(h, 3) + "Enter string to replace: " + col(h, 6));
        const std::string search = entry_whole_line(h, 50);
        if (search.empty() || !ONLINE(h)) break;
        std::string& line = line_at(h, k);
        const std::size_t at = line.find(search);
        if (at == std::string::npos) {
            OUT_LINE(h, col(h, 5) + "String not found!");
            OUT_LINE(h, "");
            continue;
        }
        OUT_TEXT(h, col(h, 3) + "Enter replacement: " + col(h, 6));
        const std::string with = entry_whole_line(h, 50);
        if (!ONLINE(h)) break;
        // A result that no longer fits a stored line would lose its end.
        if (line.size() + with.size() - search.size() <= MESSAGE_LINE_CAP)
            line.replace(at, search.size(), with);
        else
            OUT_LINE(h, col(h, 5) + "Replacement string too long!");
    }
}

void subject_command(Host& h) {
    OUT_LINE(h, col(h, 5) + "Change Subject");
    OUT_TEXT(h, col(h, 3) + "New Subject: " + col(h, 6));
    const std::string s = trim(entry_whole_line(h, 30));
    if (!ONLINE(h)) return;  // a subject cut off by a lost carrier changes nothing
    if (!s.empty())
        h.entry.outgoing.SUBJECT = s;
    else
        OUT_LINE(h, col(h, 5) + "Subject not changed.");
}

void toggle_command(Host& h) {
    USERRECORD& u = h.session.user;
    // The state before the change picks the answer, which therefore names the mode just switched
    // to. Only the preference in the user record changes; continue_command works in line mode
    // either way.
    const bool was = user_fsedit(u);
    SETBIT(u.FLAGS, U_FSEDIT, !was);
    OUT_LINE(h, col(h, 5) + (was ? "Editor in line mode." : "Editor in Full-Screen mode."));
}

void receipt_command(Host& h) {
    // A receipt can be asked for in conference 0 or in a comment to the sysop; elsewhere RR is
    // ignored without an answer.
    if (entry_conference(h) != 0 && !h.messages.comment_mode) return;
    MESSAGE_RECORD_TYPE& o = h.entry.outgoing;
    // The exclusive or flips the receipt bit alone and leaves the other flags as they were.
    o.FLAGS = static_cast<std::uint8_t>(o.FLAGS ^ M_ACK);
    OUT_LINE(h, col(h, 5) + ((o.FLAGS & M_ACK) != 0 ? "Acknowledgment attached" : "Acknowledgment removed"));
}

void carbon_command(Host& h) {
    if (!h.messages.mail_mode) {
        OUT_LINE(h, col(h, 5) + "You can't carbon public messages.");
        return;
    }
    MESSAGE_RECORD_TYPE copy = h.entry.outgoing;
    while (ONLINE(h)) {
        OUT_TEXT(h, col(h, 3) + "Forward copy to: " + col(h, 6));
        const std::string name = cut(NAME_CASE(trim(entry_whole_line(h, 25))), 20);
        if (name.empty() || !ONLINE(h)) break;
        if (!user_on_system(h, name)) {
            OUT_LINE(h, col(h, 5) + name + " is not a user.");
            continue;
        }
        copy.WHOTO = name;
        SAVE_MESSAGE(h, copy, text_of(h.entry), false, entry_target(h));
    }
}

// The parent's text as cut and paste numbers it.
void list_parent(Host& h) {
    const std::vector<std::string>& text = h.messages.text;
    begin_abortable_output(h);
    for (std::size_t i = 0; i < text.size() && !output_aborted(h); ++i) {
        std::string_view l = text[i];
        // Only the view is shortened, the stored text keeps its carriage return. Pasting drops the
        // same character, so a pasted line matches what was listed here.
        if (!l.empty() && l[0] == '\r') l.remove_prefix(1);
        OUT_LINE(h, col(h, 3) + zero_pad(static_cast<long long>(i + 1), 2) + ": " + std::string(l));
    }
    end_abortable_output(h);
}


}  // namespace

void cut_paste_command(Host& h) {
    EntryState& e = h.entry;
    if (!e.reply.active) {
        OUT_LINE(h, col(h, 5) + "There is no original message.");
        return;
    }
    const std::vector<std::string>& parent = h.messages.text;
    const int limit = post_limit(h);
    int at = std::min(e.count, limit);  // pasted lines go after the last line
    CLEAR_SCREEN(h);
    h.out.line_counter = 0;
    begin_abortable_output(h);
    show_parent_header(h);
    list_parent(h);
    const int lines = static_cast<int>(parent.size());
    while (ONLINE(h)) {
        const int key =
            std::toupper(OPTION_INPUT(h, col(h, 3) + "Cut/Paste Option: " + col(h, 6), true, key_set("/\\?CR")));
        if (!ONLINE(h) || key == 'R') break;
        if (key == '/' || key == '\\') {
            CLEAR_SCREEN(h);
            list_parent(h);
        } else if (key == '?') {
            OUT_LINE(h, col(h, 7));
            OUT_LINE(h, " C - Cut/Paste Lines from original.");
            OUT_LINE(h, " / - Reread message.  R - Resume editing.");
            OUT_LINE(h, "");
        } else if (key == 'C') {
            OUT_LINE(h, col(h, 3) + "Cut Text");
            if (lines == 0) continue;
            const int from = NUMBER_INPUT(h, col(h, 3) + "Starting line: " + col(h, 6), 1, lines, 0);
            if (from == 0) continue;
            const int thru = NUMBER_INPUT(h, col(h, 3) + "Thru Line: " + col(h, 6), from, lines, 0);
            if (thru == 0) continue;
            for (int i = thru; i >= from; --i) {
                if (at >= limit) continue;  // nothing fits below POST_LINES
                for (int j = limit; j > at + 1; --j) line_at(h, j) = line_at(h, j - 1);
                std::string_view l = parent[static_cast<std::size_t>(i - 1)];
                if (!l.empty() && l[0] == '\r') l.remove_prefix(1);
                line_at(h, at + 1) = cut(">" + std::string(l), MESSAGE_LINE_CAP);
            }
            at = std::min(at + (thru - from + 1), limit);
            OUT_LINE(h, "");
        }
    }
    int last = 1;
    for (int k = limit; k >= 1; --k)
        if (!line_at(h, k).empty()) {
            last = k;
            break;
        }
    for (int k = last + 1; k <= EDIT_BUFFER_LINES; ++k) line_at(h, k).clear();
    e.count = last;
    h.out.line_counter = -1;
}

void show_parent_header(Host& h) {
    const MESSAGE_RECORD_TYPE& p = h.messages.header;
    const EntryState& e = h.entry;
    const bool mail = h.messages.mail_mode;
    OUT_LINE(h, "");
    OUT_TEXT(h, col(h, 4) + pad_right(short_date_time(p.DATETIME), 20));
    const std::string where = mail ? std::string("Private ") + (e.network ? "Network " : "") + "Mail"
                                   : trim(h.conferences.current.NAME);
    OUT_LINE(h, col(h, 1) + " [" + col(h, 2) + where + col(h, 1) + "]");
    OUT_TEXT(h, col(h, 1) + "To: " + col(h, 2) + p.WHOTO);
    if (e.reply.active)
        OUT_TEXT(h, col(h, 1) + "    Reply to: " + col(h, 2) +
                        (mail ? std::string("(N/A)") : "#" + int_to_text(e.reply.parent_number)));
    OUT_LINE(h, "");
    OUT_LINE(h, col(h, 1) + "From: " + col(h, 2) + p.WHOFROM);
    OUT_LINE(h, col(h, 1) + "Subject: " + col(h, 2) + p.SUBJECT);
}

void list_lines(Host& h, int a, int b) {
    const EntryState& e = h.entry;
    const MESSAGE_RECORD_TYPE& o = e.outgoing;
    begin_abortable_output(h);
    if (e.list_header) {
        OUT_LINE(h, "");
        OUT_LINE(h, short_date_time(o.DATETIME));
        OUT_LINE(h, col(h, 1) + "To: " + col(h, 2) + o.WHOTO);
        OUT_LINE(h, col(h, 1) + "From: " + col(h, 2) + o.WHOFROM);
        OUT_LINE(h, col(h, 1) + "Subject: " + col(h, 2) + o.SUBJECT);
        OUT_LINE(h, col(h, 6));
    }
    for (int k = std::max(a, 1); k <= std::min(b, e.count) && !output_aborted(h); ++k)
        OUT_LINE(h, pad_left(int_to_text(k), 2) + ": " + e.lines[static_cast<std::size_t>(k - 1)]);
    end_abortable_output(h);
}

int ask_line_number(Host& h) {
    const int count = h.entry.count;
    if (count <= 0) return 0;
    return NUMBER_INPUT(h, col(h, 3) + "Line # 1-" + int_to_text(count) + ": " + col(h, 6), 1, count, 1);
}

bool save_entry(Host& h) {
    EntryState& e = h.entry;
    OUT_LINE(h, "");
    OUT_LINE(h, "");
    e.save_request = false;
    if (!ONLINE(h)) {
        // The mark needs a line of its own. In a full message it overwrites the last storable line
        // instead, and count stays as it is.
        if (e.count < MESSAGE_MAX_LINES)
            e.lines[static_cast<std::size_t>(e.count++)] = "<NO CARRIER>";
        else
            e.lines[static_cast<std::size_t>(MESSAGE_MAX_LINES - 1)] = "<NO CARRIER>";
    }
    // Taken once, after the carrier mark is in place, so both saves below write the same text.
    const std::vector<std::string> text = text_of(e);
    const bool saved = SAVE_MESSAGE(h, e.outgoing, text, e.editing, entry_target(h));
    if (saved && e.network && user_on_system(h, e.outgoing.WHOTO)) {
        // Echoed mail to someone who calls here too: a local copy as well.
        SELECT_CONFERENCE(h, 0);
        const bool quiet = h.messages.quiet_save;
        h.messages.quiet_save = true;
        // Saved as a new message, whatever the editing flag says. Its result is not looked at: the
        // return value speaks for the first save. Conference 0 stays selected on return;
        // REPLY_AT_PROMPT, for one, goes back to its own conference afterwards.
        SAVE_MESSAGE(h, e.outgoing, text, false, 0);
        h.messages.quiet_save = quiet;
    }
    return saved;
}

bool LINE_EDITOR(Host& h) {
    EntryState& e = h.entry;
    for (;;) {
        OUT_LINE(h, "");
        std::string command;
        if (e.save_request) {
            command = "S";
        } else if (e.abort_request) {
            command = "A";
        } else {
            OUT_TEXT(h, col(h, 3) + "Edit (? for choices): " + col(h, 6));
            command = upper(trim(INPUT_LINE(h, 3, h.core.input_chars, UCASE, ECHO_ON, false)));
            if (!ONLINE(h)) command = "S";
            if (command.empty()) continue;
        }
        if (command == "S") return save_entry(h);
        if (command == "A") {
            e.abort_request = false;
            if (YES_NO(h, col(h, 4) + "Abort the message? " + col(h, 6), YNO)) return false;
        } else if (command == "L") {
            list_command(h);
        } else if (command == "R") {
            replace_command(h);
        } else if (command == "I") {
            insert_command(h);
        } else if (command == "C") {
            continue_command(h);
        } else if (command == "D") {
            delete_command(h);
        } else if (command == "E") {
            edit_command(h);
        } else if (command == "N") {
            subject_command(h);
        } else if (command == "T") {
            toggle_command(h);
        } else if (command == "SC") {
            if (SPELL_AVAILABLE(h))
                SPELL_CHECK(h, e.count);
            else
                OUT_LINE(h, col(h, 5) + "Spell Checker not available.");
        } else if (command == "O") {
            cut_paste_command(h);
        } else if (command == "RR") {
            receipt_command(h);
        } else if (command == "CC") {
            carbon_command(h);
        } else if (command == "?") {
            show_help(h);
        }
    }
}

}  // namespace cvn::host
