// The output path: caller, local window, current line; paging and colours.
#include "host/session/output.h"

#include <cctype>

#include "global/text.h"
#include "host/core/host.h"
#include "host/menus/prompts.h"
#include "host/session/ask.h"
#include "host/session/console.h"
#include "host/session/input.h"
#include "host/session/serial.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "platform/text_run.h"

namespace cvn::host {

const std::array<ColourEntry, 15> COLOR_TABLE = {{
    {"", ""},
    {"0;31;40", "Red"},
    {"0;32;40", "Green"},
    {"0;33;40", "Yellow"},
    {"0;34;40", "Blue"},
    {"0;35;40", "Magenta"},
    {"0;36;40", "Cyan"},
    {"0;37;40", "White"},
    {"1;31;40", "Red"},
    {"1;32;40", "Green"},
    {"1;33;40", "Yellow"},
    {"1;34;40", "Blue"},
    {"1;35;40", "Magenta"},
    {"1;36;40", "Cyan"},
    {"1;37;40", "White"},
}};

const std::array<std::string_view, 8> COLOUR_CATEGORY_NAMES = {
    "",
    "Header Constants",
    "Header Variables",
    "Prompt Constants",
    "Prompt Variables",
    "System Messages",
    "User Input",
    "Text Output",
};

namespace {

constexpr std::size_t LINE_BUFFER_CAP = 255;
// A run of output does the full poll (clock, line, keyboard) at least this
// often; between, each character only looks at what is already in memory.
constexpr std::size_t POLL_CHUNK = 256;
// Codes one of the caller, the screen or the line buffer treats apart:
// 1, 2, 7, 8, 10, 13, 14. All others go to all three as they are.
constexpr std::uint32_t SPECIAL_CODES = (1u << 1) | (1u << 2) | (1u << 7) | (1u << 8) | (1u << 10) |
                                        (1u << 13) | (1u << 14);
bool special(std::uint8_t c) { return c < 32 && ((SPECIAL_CODES >> c) & 1u) != 0; }

platform::AnsiWriter* local_writer(Host& h) {
    if (h.os.screen == nullptr) return nullptr;
    if (!h.out.writer || h.out.writer_screen != h.os.screen) {
        h.out.writer = std::make_unique<platform::AnsiWriter>(*h.os.screen);
        h.out.writer_screen = h.os.screen;
    }
    return h.out.writer.get();
}

bool to_caller(const Host& h) { return h.session.mode == REMOTE && h.out.remote_output; }

// The bytes the caller is sent for ch; returns how many.
std::size_t caller_bytes(std::uint8_t ch, std::uint8_t* out) {
    switch (ch) {
        case 1: out[0] = 8; return 1;
        case 8: out[0] = 8; out[1] = ' '; out[2] = 8; return 3;
        case 13: out[0] = 13; out[1] = 10; return 2;
        case 2: out[0] = 13; return 1;
        default: out[0] = ch; return 1;
    }
}

void send_to_caller(Host& h, std::uint8_t ch) {
    std::uint8_t bytes[3];
    const std::size_t n = caller_bytes(ch, bytes);
    for (std::size_t i = 0; i < n; ++i) SEND_BYTE(h, bytes[i]);
}

// As SEND_BYTE for each byte; true when the driver had to go the slow way.
bool send_all(Host& h, const std::uint8_t* p, std::size_t n) {
    bool slow = false;
    for (std::size_t done = 0; done < n;) done += send_run(h, p + done, n - done, slow);
    return slow;
}

void show_locally(Host& h, std::uint8_t ch) {
    platform::Screen* s = h.os.screen;
    platform::AnsiWriter* w = local_writer(h);
    if (s == nullptr || w == nullptr) return;
    switch (ch) {
        case 1: s->write(8); break;
        case 2: s->write(13); break;
        case 7:
            if (h.session.bell && h.session.mode == LOCAL) s->write(7);
            break;
        case 8:
            s->write(8);
            s->write(' ');
            s->write(8);
            break;
        case 10:
        case 13: s->new_line(); break;
        default: w->write(ch); break;
    }
}

void keep_line(Host& h, std::uint8_t ch) {
    std::string& line = h.out.current_line;
    switch (ch) {
        case 1:
        case 8:
            if (!line.empty()) line.pop_back();
            break;
        case 2:
        case 13:
        case 14: line.clear(); break;
        default:
            if (line.size() < LINE_BUFFER_CAP) line.push_back(static_cast<char>(ch));
            break;
    }
}

void keep_text(Host& h, std::string_view text) {
    std::string& line = h.out.current_line;
    if (line.size() < LINE_BUFFER_CAP) line.append(text.substr(0, LINE_BUFFER_CAP - line.size()));
}

// Length of the colour sequence (ESC "[" digits and semicolons "m") at the
// start of text; 0 when there is none.
std::size_t colour_sequence(std::string_view text) {
    if (text.size() < 3 || text[0] != '\x1b' || text[1] != '[') return 0;
    for (std::size_t j = 2; j < text.size(); ++j) {
        const char c = text[j];
        if (c == 'm') return j + 1;
        if (c != ';' && (c < '0' || c > '9')) return 0;
    }
    return 0;
}

// OUT_CHAR for every character of text. The expensive part of the poll
// (clock, line and keyboard reads) is done once per run of up to
// POLL_CHUNK characters (`budget` counts down to it across calls), and
// again as soon as the cheap part finds something waiting or the driver had
// to hand a full batch over or wait; characters without a meaning of their
// own go to the caller, screen and line in bulk. False when any of it was
// dropped (the listing aborted, or the caller gone).
bool out_piece(Host& h, std::string_view text, std::size_t& budget) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    bool whole = true;
    std::size_t i = 0;
    while (i < text.size()) {
        if (budget == 0 || poll_keys_due(h)) {
            POLL_KEYS(h);
            // What the poll's own hand-over to the line brought in (a ^C
            // typed as the batch arrived) is taken at once, once.
            if (poll_keys_due(h)) POLL_KEYS(h);
            budget = POLL_CHUNK;
        }
        std::size_t end = i + std::min(budget, text.size() - i);
        if (h.out.abort || !online_as_polled(h)) {
            whole = false;
            budget -= end - i;  // dropped, as OUT_CHAR drops them
            i = end;
            continue;
        }
        const std::uint8_t c = bytes[i];
        if (special(c)) {
            bool slow = false;
            if (to_caller(h)) {
                std::uint8_t sent[3];
                slow = send_all(h, sent, caller_bytes(c, sent));
            }
            if (h.session.screen_on) show_locally(h, c);
            keep_line(h, c);
            ++i;
            budget = slow ? 0 : budget - 1;
            continue;
        }
        std::size_t j = i + 1;
        for (;;) {
            j += platform::run_without_controls(bytes + j, end - j);
            if (j == end || special(bytes[j])) break;
            ++j;  // ESC, TAB and the like go with the run
        }
        bool slow = false;
        if (to_caller(h)) j = i + send_run(h, bytes + i, j - i, slow);
        const std::string_view plain = text.substr(i, j - i);
        if (h.session.screen_on && h.os.screen != nullptr) {
            if (platform::AnsiWriter* w = local_writer(h)) w->write(plain);
        }
        keep_text(h, plain);
        budget = slow ? 0 : budget - plain.size();
        i = j;
    }
    return whole;
}

// OUT_CHAR for every character of `first` then `second`, colours sent as
// the caller's terminal needs them: a colour sequence is noted as the last
// colour once it has gone out whole, and for a caller with colour one that
// repeats the last colour sent is left out (so a text may ask for its
// colours in any order, and one built but never sent leaves no trace).
void out_run(Host& h, std::string_view first, std::string_view second = {}) {
    std::size_t budget = 0;
    const bool colour = user_color(h.session.user);
    for (const std::string_view text : {first, second}) {
        std::size_t from = 0;  // start of the text not yet written
        std::size_t at = text.find('\x1b');
        while (at != std::string_view::npos) {
            const std::size_t n = colour_sequence(text.substr(at));
            if (n == 0) {
                at = text.find('\x1b', at + 1);
                continue;
            }
            const std::string_view seq = text.substr(at, n);
            out_piece(h, text.substr(from, at - from), budget);
            if (!colour || seq != h.out.last_color) {
                if (out_piece(h, seq, budget)) h.out.last_color = std::string(seq);
            }
            from = at + n;
            at = text.find('\x1b', from);
        }
        out_piece(h, text.substr(from), budget);
    }
}

// The prompt expansion (macros, and colour removed for callers who have none).
std::string expand_plain(Host& h, std::string_view text) { return EXPAND_PROMPT(h, text); }

}  // namespace

void OUT_CHAR(Host& h, std::uint8_t ch) {
    POLL_KEYS(h);
    if (h.out.abort || !ONLINE(h)) return;
    if (to_caller(h)) send_to_caller(h, ch);
    if (h.session.screen_on) show_locally(h, ch);
    keep_line(h, ch);
}

void OUT_TEXT(Host& h, std::string_view text) {
    if (stacked_pending(h) || h.session.logoff_request) return;
    out_run(h, text);
    if (h.out.export_on && !text.empty()) export_write(h, text);
}

void OUT_LINE(Host& h, std::string_view text) {
    // A line held back while type-ahead is pending is not a line the caller
    // pages past: counted, it brought up a "More: " nobody saw, which took
    // the next stacked answer as its own ("5 NS" read message 5 and aborted).
    if (stacked_pending(h)) return;
    if (!h.session.logoff_request) {
        out_run(h, text, "\r");
        if (h.out.export_on) {
            std::string whole(text);
            whole.push_back('\r');
            export_write(h, whole);
        }
    }

    const std::uint8_t page = h.session.user.SCRL_LINES;
    const auto threshold = static_cast<std::uint8_t>(page - 1);
    if (h.out.line_counter >= static_cast<int>(threshold) && !h.out.abort) {
        h.out.enter_on_abort = true;
        std::string prompt;
        int answer = 0;
        do {
            prompt = more_prompt(h);
            answer = std::toupper(OPTION_INPUT(h, prompt, true, any_key()));
            if (answer == '?') OUT_TEXT(h, "(Y=Yes, N=No, S=Non-Stop)\r");
        } while (answer == '?' && ONLINE(h));
        h.out.enter_on_abort = false;
        if (user_hot_keys(h.session.user))
            OUT_TEXT(h, std::string(STRIP_COLOUR(prompt).size(), '\b'));
        if (answer == 'N' && h.out.abort_allowed) h.out.abort = true;
        if (answer == 'S') h.out.line_counter = -1;
        OUT_TEXT(h, CATEGORY_COLOUR(h, 7));
    }
    if (h.out.line_counter >= 0 && page != 0) ++h.out.line_counter;
}

void OUT_IF_HOT_KEYS(Host& h, std::string_view text) {
    if (!user_hot_keys(h.session.user)) return;
    OUT_LINE(h, expand_plain(h, text));
}

void CLEAR_SCREEN(Host& h) {
    h.in.stacked.clear();
    if (to_caller(h) && ONLINE(h)) SEND_STRING(h, "\x1b[2J");
    if (h.session.screen_on && h.os.screen != nullptr) h.os.screen->clr_scr();
}

void CLEAR_TO_EOL(Host& h) { OUT_TEXT(h, "\x1b[K"); }

std::string ANSI_COLOR(Host& h, std::string_view code) {
    if (!user_color(h.session.user)) return "";
    std::string result = "\x1b[";
    result += code;
    result += 'm';
    return result;
}

void FORGET_LAST_COLOR(Host& h) { h.out.last_color = "none"; }

std::string COLOR_BY_NUMBER(Host& h, int n) {
    // A colour number from a damaged record must not index past the table.
    if (n < 1 || n > 14) return "";
    return ANSI_COLOR(h, COLOR_TABLE[static_cast<std::size_t>(n)].attribute);
}

std::string CATEGORY_COLOUR(Host& h, int category) {
    if (category < 1 || category > 7) return "";
    return COLOR_BY_NUMBER(h, h.session.user.COLOR[static_cast<std::size_t>(category)]);
}

std::string bright_red(Host& h) { return ANSI_COLOR(h, "1;31"); }
std::string bright_yellow(Host& h) { return ANSI_COLOR(h, "1;33"); }
std::string bright_white(Host& h) { return ANSI_COLOR(h, "1;37"); }
std::string reset_colour(Host& h) { return ANSI_COLOR(h, "0"); }

void SHOW_COLORS(Host& h, int current) {
    for (int n = 1; n <= 14; ++n) {
        std::string item = bright_white(h);
        if (n < 10) item += ' ';
        item += n == current ? '*' : ' ';
        item += int_to_text(n);
        item += COLOR_BY_NUMBER(h, n);
        item += ' ';
        item += pad_right(COLOR_TABLE[static_cast<std::size_t>(n)].name, 10);
        item += bright_white(h);
        OUT_TEXT(h, item);
        if (n == 4 || n == 8 || n == 12)
            OUT_LINE(h, "");
        else
            OUT_TEXT(h, "   ");
    }
    OUT_LINE(h, "");
}

std::string STRIP_COLOUR(std::string_view text) {
    std::string s(text);
    std::size_t i = 0;
    while (s.size() >= 2 && i + 1 < s.size()) {
        if (s[i] == '\x1b' && s[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < s.size() && !std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
            // The letter goes too; an unfinished sequence runs to the end.
            s.erase(i, j < s.size() ? j - i + 1 : s.size() - i);
        } else {
            ++i;
        }
    }
    return s;
}

void begin_abortable_output(Host& h) {
    h.out.abort_request = false;
    h.out.abort = false;
    h.out.enter_on_abort = false;
    h.out.abort_allowed = true;
}

void end_abortable_output(Host& h) {
    h.out.abort = false;
    h.out.abort_allowed = false;
    h.out.abort_request = false;
    h.out.enter_on_abort = false;
}

OutputAbortScope::OutputAbortScope(Host& h, unsigned parts, Entry entry)
    : h_(h), end_on_exit_(entry != Entry::as_is) {
    keep(parts);
    if (entry == Entry::listing) begin_abortable_output(h);
    if (entry == Entry::quiet) end_abortable_output(h);
}

OutputAbortScope OutputAbortScope::listing(Host& h, unsigned parts) {
    return OutputAbortScope(h, parts, Entry::listing);
}

OutputAbortScope OutputAbortScope::quiet(Host& h, unsigned parts) { return OutputAbortScope(h, parts, Entry::quiet); }

void OutputAbortScope::keep(unsigned parts) {
    if ((parts & ABORT_ALLOWED) != 0) allowed_ = h_.out.abort_allowed;
    if ((parts & ABORTED) != 0) aborted_ = h_.out.abort;
    parts_ |= parts;
}

void OutputAbortScope::restore() {
    if (done_) return;
    done_ = true;
    if (end_on_exit_) end_abortable_output(h_);
    if ((parts_ & ABORT_ALLOWED) != 0) h_.out.abort_allowed = allowed_;
    if ((parts_ & ABORTED) != 0) h_.out.abort = aborted_;
}

bool output_aborted(Host& h) { return h.out.abort || !ONLINE(h); }

std::string more_prompt(Host& h) { return CATEGORY_COLOUR(h, 7) + EXPAND_PROMPT(h, prompt_text(h, PROMPT_COUNT)); }

void local_text(Host& h, std::string_view text) {
    if (!h.session.screen_on) return;
    if (platform::AnsiWriter* w = local_writer(h)) w->write(text);
}

bool export_write(Host& h, std::string_view text) {
    if (!h.out.export_on || text.empty()) return true;
    std::string copy;
    if (text.back() == '\r') {
        copy = STRIP_COLOUR(text.substr(0, text.size() - 1));
        copy += "\r\n";
    } else {
        copy = STRIP_COLOUR(text);
    }
    if (platform::append_file_text(h.out.export_path, copy) == 0) return true;
    local_text(h, "\r\nExport file Error\r\n");
    h.out.export_on = false;
    h.out.export_path.clear();
    STATUS_LINE_2(h);
    return false;
}

}  // namespace cvn::host
