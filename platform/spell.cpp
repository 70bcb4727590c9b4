// Hunspell behind the spelling service.
#include "platform/spell.h"

#include <hunspell.hxx>

#include <cctype>
#include <fstream>

namespace cvn::platform {

namespace {

// The word list starts with its word count; anything else is not a
// dictionary Hunspell can be trusted with.
bool plausible_word_list(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string first;
    if (!std::getline(in, first)) return false;
    if (!first.empty() && first.back() == '\r') first.pop_back();
    // A UTF-8 byte order mark may stand in front.
    if (first.rfind("\xEF\xBB\xBF", 0) == 0) first.erase(0, 3);
    std::size_t digits = 0;
    while (digits < first.size() && std::isdigit(static_cast<unsigned char>(first[digits]))) ++digits;
    if (digits == 0 || digits > 9) return false;
    for (std::size_t i = digits; i < first.size(); ++i)
        if (first[i] != ' ' && first[i] != '\t' && first[i] != '/') return false;
    return in.peek() != std::char_traits<char>::eof();
}

bool readable(const std::string& path) { return static_cast<bool>(std::ifstream(path, std::ios::binary)); }

class HunspellService final : public SpellService {
public:
    explicit HunspellService(const std::string& base) {
        const std::string aff = base + ".aff";
        const std::string dic = base + ".dic";
        if (!readable(aff) || !plausible_word_list(dic)) return;
        engine_ = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
    }

    bool available() const override { return engine_ != nullptr; }

    bool suspect(std::string_view word) override {
        if (!engine_ || word.empty()) return false;
        return !engine_->spell(std::string(word));
    }

    bool start_search(std::string_view word, int min_length, int max_length) override {
        pending_.clear();
        next_ = 0;
        if (!engine_ || word.empty()) return false;
        for (auto& s : engine_->suggest(std::string(word))) {
            const int n = static_cast<int>(s.size());
            if (n >= min_length && n <= max_length) pending_.push_back(std::move(s));
        }
        return true;
    }

    std::string next_suggestion() override {
        if (next_ >= pending_.size()) return {};
        return pending_[next_++];
    }

private:
    std::unique_ptr<Hunspell> engine_;
    std::vector<std::string> pending_;
    std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<SpellService> open_hunspell(const std::string& base) {
    return std::make_unique<HunspellService>(base);
}

}  // namespace cvn::platform
