// The spelling check of the edit buffer.
#include "host/messages/spell.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "global/constants.h"
#include "global/messages.h"
#include "global/text.h"
#include "host/core/host.h"
#include "host/session/ask.h"
#include "host/session/input.h"
#include "host/session/output.h"

namespace cvn::host {

namespace {

constexpr std::size_t WORD_CAP = 32;
constexpr std::size_t BATCH_CAP = 26;
constexpr std::size_t REPLACEMENT_CAP = 40;

bool word_char(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isdigit(c) || (c < 128 && std::isalpha(c)) || ch == '_' || ch == '\'';
}

std::string col(Host& h, int n) { return CATEGORY_COLOUR(h, n); }

std::string upper_text(std::string_view s) {
    std::string out(s);
    for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

struct Word {
    std::string text;
    int line = 0;        // 1-based
    std::size_t column = 0;  // 0-based
};

class Scanner {
public:
    Scanner(Host& h, int count) : h_(h), count_(count) {}

    // The next word from the scan position; false past the last line.
    bool next(Word& w) {
        for (;;) {
            if (line_ > count_) return false;
            const std::string& text = line_text();
            while (column_ < text.size() && !word_char(text[column_])) ++column_;
            if (column_ >= text.size()) {
                next_line();
                continue;
            }
            w.line = line_;
            w.column = column_;
            w.text.clear();
            while (column_ < text.size() && word_char(text[column_]) && w.text.size() < WORD_CAP)
                w.text += text[column_++];
            return true;
        }
    }

    // Carries on from `column` of `line` (after a replacement).
    void resume_at(int line, std::size_t column) {
        line_ = line;
        column_ = column;
    }

private:
    const std::string& line_text() const { return h_.entry.lines[static_cast<std::size_t>(line_ - 1)]; }
    // Column 1 of the next line that is not quoted text.
    void next_line() {
        column_ = 0;
        ++line_;
        while (line_ <= count_ && !line_text().empty() && line_text()[0] == '>') ++line_;
    }

    Host& h_;
    int count_;
    int line_ = 1;
    std::size_t column_ = 0;
};

int line_limit(const Host& h) { return std::clamp(static_cast<int>(h.session.user.POST_LINES), 1, MESSAGE_MAX_LINES); }

// Puts `replacement` in the word's place, the blanks after it kept. A line
// grown past its width wraps at its last blank: the tail opens a new line
// below while the message has room for one, else it goes in front of the
// next line, which wraps in turn; the last line of a full message is cut.
// Returns the line count afterwards.
int replace_word(Host& h, const Word& w, const std::string& replacement, int count) {
    auto& lines = h.entry.lines;
    std::string& at = lines[static_cast<std::size_t>(w.line - 1)];
    at.replace(w.column, std::min(w.text.size(), at.size() - w.column), replacement);
    const int limit = line_limit(h);
    for (int n = w.line; n <= count; ++n) {
        std::string& text = lines[static_cast<std::size_t>(n - 1)];
        if (text.size() <= MESSAGE_LINE_CAP) break;
        std::size_t cut_at = text.rfind(' ', MESSAGE_LINE_CAP);
        std::string tail;
        if (cut_at == std::string::npos || cut_at == 0) {
            tail = text.substr(MESSAGE_LINE_CAP);
            text.resize(MESSAGE_LINE_CAP);
        } else {
            tail = text.substr(cut_at + 1);
            text.resize(cut_at);
        }
        if (count < limit) {
            for (int k = count; k > n; --k) lines[static_cast<std::size_t>(k)] = lines[static_cast<std::size_t>(k - 1)];
            lines[static_cast<std::size_t>(n)] = tail;
            ++count;
            break;
        }
        if (n == count) break;  // no room anywhere: the tail is lost
        std::string& below = lines[static_cast<std::size_t>(n)];
        below = below.empty() ? tail : tail + " " + below;
    }
    return count;
}

// A kept suggestion looks like the word at its start or just before its end.
bool resembles(std::string_view suggestion, std::string_view word) {
    const std::size_t k = word.size() > 5 ? 3 : std::max<std::size_t>(word.size() / 2, 1);
    const std::string s = upper_text(suggestion), t = upper_text(word);
    if (s.size() >= k && t.size() >= k && s.compare(0, k, t, 0, k) == 0) return true;
    if (s.size() < k + 1 || t.size() < k + 1) return false;
    return s.compare(s.size() - 1 - k, k, t, t.size() - 1 - k, k) == 0;
}

std::vector<std::string> next_batch(platform::SpellService& speller, const std::string& word) {
    std::vector<std::string> batch;
    while (batch.size() < BATCH_CAP) {
        std::string s = speller.next_suggestion();
        if (s.empty()) break;
        if (s.size() > WORD_CAP) s.resize(WORD_CAP);
        if (resembles(s, word)) batch.push_back(std::move(s));
    }
    return batch;
}

void list_batch(Host& h, const std::vector<std::string>& batch) {
    if (batch.empty()) {
        OUT_LINE(h, col(h, 5) + "No More Replacements.");
        return;
    }
    // Three to a line; the first two padded to 20.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::string item = std::string(1, static_cast<char>('A' + i)) + ": " + batch[i];
        if (i % 3 == 2 || i + 1 == batch.size())
            OUT_LINE(h, item);
        else
            OUT_TEXT(h, pad_right(item, 20));
    }
}

class Check {
public:
    Check(Host& h, platform::SpellService& speller, int count) : h_(h), speller_(speller), count_(count) {}

    void run() {
        Scanner scan(h_, count_);
        Word w;
        while (!stop_ && ONLINE(h_) && scan.next(w)) {
            if (!speller_.suspect(w.text)) continue;
            const std::string replacement = dialogue(w);
            if (replacement.empty()) continue;
            count_ = replace_word(h_, w, replacement, count_);
            h_.entry.count = std::max(h_.entry.count, count_);
            OUT_LINE(h_, "Word Replaced.");
            const std::string& now = h_.entry.lines[static_cast<std::size_t>(w.line - 1)];
            const std::size_t after = w.column + replacement.size();
            if (after <= now.size())
                scan.resume_at(w.line, after);
            else
                scan.resume_at(w.line, now.size());
        }
    }

private:
    // The word typed in its place; empty leaves it.
    std::string edit_word(const Word& w) {
        OUT_LINE(h_, "       Word: " + w.text);
        OUT_TEXT(h_, "Replacement: ");
        std::string r = trim(INPUT_LINE(h_, static_cast<int>(REPLACEMENT_CAP), h_.core.input_chars, LCASE, ECHO_ON, true));
        h_.in.wrap_carry.clear();
        if (r.empty()) OUT_LINE(h_, "Word not changed.");
        return r;
    }

    // What replaces the suspect word; empty when it stays.
    std::string dialogue(const Word& w) {
        const int n = static_cast<int>(w.text.size());
        if (!speller_.start_search(w.text, n - 1, n + 1)) return {};
        OUT_LINE(h_, col(h_, 1) + "Suspect Word: " + col(h_, 2) + w.text);
        std::vector<std::string> batch = next_batch(speller_, w.text);
        if (batch.empty()) {
            OUT_LINE(h_, col(h_, 5) + "No Possible Replacements");
            if (YES_NO(h_, col(h_, 4) + "Do you want to edit the word? " + col(h_, 6), YYES)) return edit_word(w);
            return {};
        }
        OUT_LINE(h_, "Possible Replacements:");
        list_batch(h_, batch);
        for (;;) {
            std::string keys = "\r!./\\?";
            for (std::size_t i = 0; i < batch.size(); ++i) keys += static_cast<char>('A' + i);
            OUT_LINE(h_, "");
            const int key = std::toupper(OPTION_INPUT(h_, "Selection: ", true, key_set(keys)));
            if (!ONLINE(h_)) return {};
            switch (key) {
                case '?':
                    OUT_LINE(h_, "");
                    OUT_LINE(h_, "<CR> for more words");
                    OUT_LINE(h_, "/ to skip word.");
                    OUT_LINE(h_, ". to abort spelling check.");
                    OUT_LINE(h_, "! to edit the word.");
                    OUT_LINE(h_, "? for this menu");
                    OUT_LINE(h_, "or the letter of the replacement word.");
                    continue;
                case 13:
                    OUT_LINE(h_, "Additional Replacements");
                    batch = next_batch(speller_, w.text);
                    list_batch(h_, batch);
                    continue;
                case '!':
                    OUT_LINE(h_, "Edit Word");
                    OUT_LINE(h_, "");
                    return edit_word(w);
                case '.':
                    stop_ = true;
                    return {};
                case '/':
                case '\\':
                    OUT_LINE(h_, "Word Skipped");
                    return {};
                default:
                    if (key >= 'A' && key < 'A' + static_cast<int>(batch.size()))
                        return batch[static_cast<std::size_t>(key - 'A')];
                    continue;
            }
        }
    }

    Host& h_;
    platform::SpellService& speller_;
    int count_;
    bool stop_ = false;
};

}  // namespace

platform::SpellService* spell_service(Host& h) {
    if (h.os.speller) return h.os.speller;
    SpellState& s = h.spell;
    if (!s.opened) {
        s.opened = true;
        const auto named = h.os.env("CVN_DICTIONARY");
        const std::string base = named && !named->empty() ? *named : std::string(platform::DEFAULT_DICTIONARY);
        s.owned = platform::open_hunspell(base);
    }
    return s.owned.get();
}

bool SPELL_AVAILABLE(Host& h) {
    const platform::SpellService* s = spell_service(h);
    return s && s->available();
}

void SPELL_CHECK(Host& h, int line_count) {
    platform::SpellService* speller = spell_service(h);
    if (!speller || !speller->available()) return;
    OUT_LINE(h, "Starting Spelling Check.");
    Check(h, *speller, std::clamp(line_count, 0, EDIT_BUFFER_LINES)).run();
    OUT_LINE(h, "Spelling Check Complete");
}

}  // namespace cvn::host
