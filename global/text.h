// Text helpers used throughout. Strings hold PC code-page bytes; only the
// ASCII letters change case, and a blank is the space character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cvn {

std::string upper(std::string_view s);
std::string trim_left(std::string_view s);
std::string trim_right(std::string_view s);
std::string trim(std::string_view s);
// Exactly `width` characters: padded with blanks on the right, or cut.
std::string pad_right(std::string_view s, size_t width);
// Blanks in front up to `width`; a longer text is returned whole.
std::string pad_left(std::string_view s, size_t width);
// Zeros in front up to `width`; a longer text is returned whole.
std::string zero_pad(std::string_view s, size_t width);
// The number's decimal text zero-padded; a minus sign stays in front.
std::string zero_pad(long long n, size_t width);
std::string int_to_text(long long n);

// Decimal text to a longint the way the Pascal runtime's Val does it:
// leading blanks are skipped, then an optional sign, then either decimal
// digits or "$" and hex digits. `code` is 0 on success, otherwise the
// 1-based position of the first character that could not be used (one past
// the end when the text stops before a digit, for example "" or "-"); a
// number outside the longint range fails at the digit that overflows. On
// failure `value` is 0.
struct ValResult {
    int32_t value = 0;
    int code = 0;
    bool ok() const { return code == 0; }
};
ValResult text_to_int(std::string_view s);

// A whole unsigned decimal number of at most nine digits, nothing else;
// `n` is set only when it is one.
bool whole_number(std::string_view s, long& n);
// A command's first argument: the trimmed text up to a blank or a comma.
std::string first_word(std::string_view rest);

}  // namespace cvn
