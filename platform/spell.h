// The spelling service the message editor asks: a dictionary that tests a
// word and hands out suggestions one at a time. The real one is Hunspell
// with an installed dictionary; tests put their own in its place.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::platform {

class SpellService {
public:
    virtual ~SpellService() = default;
    // A dictionary is loaded and answers.
    virtual bool available() const = 0;
    // True when the word is not in the dictionary.
    virtual bool suspect(std::string_view word) = 0;
    // Starts handing out the suggestions for `word` whose lengths lie in
    // min_length..max_length; false when no search could be started.
    virtual bool start_search(std::string_view word, int min_length, int max_length) = 0;
    // The next suggestion of the search, empty when there are no more.
    virtual std::string next_suggestion() = 0;
};

// Where the dictionary is looked for when nothing else is named: the
// system's American English one, as ".aff" and ".dic" beside each other.
inline constexpr std::string_view DEFAULT_DICTIONARY = "/usr/share/hunspell/en_US";

// A Hunspell dictionary from `base` + ".aff" and `base` + ".dic". A missing
// or unreadable pair, or a word list whose first line is not its word
// count, gives a service that is not available.
std::unique_ptr<SpellService> open_hunspell(const std::string& base);

}  // namespace cvn::platform
