// The line editor's spelling check: which words are asked about, the
// suggestion filter and listing, the dialogue's keys and the replacement,
// against a dictionary of the test's own and against the installed one.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "entry_fixture.h"
#include "host/messages/spell.h"
#include "platform/spell.h"

namespace cvn::test {
namespace {

using namespace cvn::host;

// Knows the words it is given; hands out the listed suggestions in order.
class TableSpeller final : public platform::SpellService {
public:
    std::set<std::string> known;
    std::map<std::string, std::vector<std::string>> suggestions;
    std::vector<std::string> asked;  // every word tested, in order
    std::vector<std::pair<int, int>> windows;

    bool available() const override { return true; }
    bool suspect(std::string_view word) override {
        asked.emplace_back(word);
        return !known.count(std::string(word));
    }
    bool start_search(std::string_view word, int min_length, int max_length) override {
        windows.emplace_back(min_length, max_length);
        const auto it = suggestions.find(std::string(word));
        pending_ = it == suggestions.end() ? std::vector<std::string>{} : it->second;
        next_ = 0;
        return true;
    }
    std::string next_suggestion() override { return next_ < pending_.size() ? pending_[next_++] : std::string(); }

private:
    std::vector<std::string> pending_;
    std::size_t next_ = 0;
};

class SpellTest : public EntryFixture {
protected:
    SpellTest() { h.os.speller = &speller; }

    // A message with these lines, "SC" with the answers, then saved.
    std::string check(const std::vector<std::string>& text, const std::string& answers) {
        std::string keys;
        for (const auto& l : text) keys += l + "\r";
        return post_public("Spelt", keys + "\rSC\r" + answers + "S\r");
    }

    TableSpeller speller;
};

TEST_F(SpellTest, WordsTheScanFindsAndTheQuotedLinesItSkips) {
    struct Case {
        const char* what;
        std::vector<std::string> text;
        std::vector<std::string> asked;
    };
    const std::string longest(72, 'x');  // what a line holds
    const Case cases[] = {
        {"punctuation separates, apostrophe and underscore do not",
         {"It's a_b, 42nd-street!"}, {"It's", "a_b", "42nd", "street"}},
        {"quoted lines after the first are skipped", {"hello", "> quoted text", ">more", "world"}, {"hello", "world"}},
        {"a quoted first line is checked", {"> first", "> second", "third"}, {"first", "third"}},
        {"a long word in pieces of 32", {longest}, {longest.substr(0, 32), longest.substr(32, 32), longest.substr(64)}},
        {"blanks only", {"   ", " .. ", "end"}, {"end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        speller.asked.clear();
        speller.known.clear();
        for (const auto& w : c.asked) speller.known.insert(w);
        const std::string out = check(c.text, "");
        EXPECT_EQ(speller.asked, c.asked);
        EXPECT_NE(out.find("Starting Spelling Check.\r\nSpelling Check Complete\r\n"), std::string::npos) << out;
    }
}

TEST_F(SpellTest, TheFilterKeepsLookAlikesAndListsThemLettered) {
    // "wrod": k = 2; kept are those starting "WR" or whose two letters
    // before the last are "RO". A single suggestion is listed, not dropped.
    speller.suggestions["wrod"] = {"word", "wrote", "prod", "xyz", "crop", "wrong"};
    speller.known = {"a", "here"};
    std::string out = check({"a wrod here"}, "/\r");
    EXPECT_NE(out.find("Suspect Word: wrod\r\nPossible Replacements:\r\n"
                       "A: wrote            B: prod             C: crop\r\nD: wrong\r\n\r\nSelection: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Word Skipped"), std::string::npos);

    speller.known = {"only"};
    speller.suggestions.clear();
    speller.suggestions["onyl"] = {"only"};
    out = check({"onyl"}, "A\r");
    EXPECT_NE(out.find("A: only"), std::string::npos) << out;
    EXPECT_EQ(out.find("No Possible Replacements"), std::string::npos) << out;
    EXPECT_EQ(stored_lines(1, 1), std::vector<std::string>{"only"});
    // The length window is the word's length and one either side.
    EXPECT_EQ(speller.windows.back(), (std::pair<int, int>{3, 5}));
}

TEST_F(SpellTest, TheDialogueKeys) {
    struct Case {
        const char* what;
        std::string answers;
        std::string shown;
        std::string stored;
    };
    const Case cases[] = {
        {"a letter replaces", "B\rN\r", "Word Replaced.", "the cat sat"},
        {"skip", "/\rN\r", "Word Skipped", "the cta sat"},
        {"help then skip", "?\r\\\rN\r",
         "<CR> for more words\r\n/ to skip word.\r\n. to abort spelling check.\r\n! to edit the word.\r\n"
         "? for this menu\r\nor the letter of the replacement word.",
         "the cta sat"},
        {"edit the word", "!\rdog\rN\r", "Edit Word\r\n\r\n       Word: cta\r\nReplacement: ", "the dog sat"},
        {"edit with nothing typed", "!\r\rN\r", "Word not changed.", "the cta sat"},
        {"more, then none left, then skip", "\r\r/\rN\r",
         "Additional Replacements\r\nA: cut\r\n\r\nSelection: \r\nAdditional Replacements\r\nNo More Replacements.",
         "the cta sat"},
        {"stop at the first", ".\r", "Spelling Check Complete", "the cta sat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        speller.known = {"the", "sat", "cut", "cat", "dog"};
        speller.suggestions["cta"] = {"cot", "cat"};
        // The second batch after the first one's end: "cut" comes only then.
        speller.suggestions["cta"].push_back("");
        speller.suggestions["cta"].push_back("cut");
        const std::string out = check({"the cta sat", "zzq"}, c.answers);
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        const auto lines = stored_lines(1, static_cast<std::size_t>(&c - cases));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.stored);
        // "." ends before "zzq" is asked about.
        const bool stopped = c.answers == ".\r";
        EXPECT_EQ(count(out, "Spelling Check Complete"), 1u) << out;
        EXPECT_EQ(out.find("Suspect Word: zzq") == std::string::npos, stopped) << out;
    }
}

TEST_F(SpellTest, NoSuggestionsOffersToEditTheWord) {
    speller.known = {"fine"};
    std::string out = check({"fine qqqq"}, "Y\rgood\r");
    EXPECT_NE(out.find("No Possible Replacements"), std::string::npos) << out;
    EXPECT_NE(out.find("Do you want to edit the word? "), std::string::npos) << out;
    EXPECT_EQ(stored_lines(1, 0), std::vector<std::string>{"fine good"});
    out = check({"fine qqqq"}, "N\r");
    EXPECT_EQ(stored_lines(1, 1), std::vector<std::string>{"fine qqqq"});
}

TEST_F(SpellTest, TwentySixAtMostPerBatch) {
    std::vector<std::string> many;
    for (int i = 0; i < 30; ++i) many.push_back("ab" + std::string(1, static_cast<char>('a' + i % 26)) + "c");
    speller.suggestions["abzc"] = many;
    const std::string out = check({"abzc"}, "Z\r");
    EXPECT_NE(out.find("Z: abzc"), std::string::npos) << out;
    EXPECT_EQ(stored_lines(1, 0), std::vector<std::string>{"abzc"});
}

TEST_F(SpellTest, ALongerWordWrapsTheLine) {
    std::string filler;
    for (int i = 0; i < 13; ++i) filler += "kkkk ";
    filler += "kkk";  // 68 characters
    speller.known = {"kkkk", "kkk", "end", "about"};
    speller.suggestions["ab"] = {"about"};
    const std::string out = check({filler + " ab", "end"}, "A\r");
    EXPECT_NE(out.find("Word Replaced."), std::string::npos) << out;
    EXPECT_EQ(stored_lines(1, 0), (std::vector<std::string>{filler, "about", "end"}));
}

TEST_F(SpellTest, NoDictionarySaysSo) {
    h.os.speller = nullptr;
    const std::string junk = board("JUNK");
    std::ofstream(junk + ".aff") << "SET UTF-8\n";
    std::ofstream(junk + ".dic") << "this is no word list\n";
    for (const std::string& base : {board("MISSING"), junk}) {
        SCOPED_TRACE(base);
        h.spell = SpellState{};
        env["CVN_DICTIONARY"] = base;
        EXPECT_FALSE(SPELL_AVAILABLE(h));
    }
    const std::string out = post_public("Spelt", "text\r\rSC\rS\r");
    EXPECT_NE(out.find("Spell Checker not available."), std::string::npos) << out;
}

TEST_F(SpellTest, TheInstalledDictionaryCorrectsRecieve) {
    h.os.speller = nullptr;
    auto real = platform::open_hunspell(std::string(platform::DEFAULT_DICTIONARY));
    if (!real->available()) GTEST_SKIP() << "no dictionary at " << platform::DEFAULT_DICTIONARY;
    // Find the letter "receive" gets, then run the check again choosing it.
    ASSERT_TRUE(real->suspect("recieve"));
    std::string out = check({"I will recieve it"}, "/\r");
    const auto at = out.find(": receive");
    ASSERT_NE(at, std::string::npos) << out;
    const char letter = out[at - 1];
    ASSERT_TRUE(letter >= 'A' && letter <= 'Z');
    out = check({"I will recieve it"}, std::string(1, letter) + "\r");
    EXPECT_NE(out.find("Word Replaced."), std::string::npos) << out;
    EXPECT_EQ(stored_lines(1, 1), std::vector<std::string>{"I will receive it"});
}

}  // namespace
}  // namespace cvn::test
