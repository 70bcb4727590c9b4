#include "global/text.h"

#include <charconv>

namespace cvn {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string trim_left(std::string_view s) {
    const size_t p = s.find_first_not_of(' ');
    return p == std::string_view::npos ? std::string() : std::string(s.substr(p));
}

std::string trim_right(std::string_view s) {
    const size_t p = s.find_last_not_of(' ');
    return p == std::string_view::npos ? std::string() : std::string(s.substr(0, p + 1));
}

std::string trim(std::string_view s) { return trim_left(trim_right(s)); }

std::string pad_right(std::string_view s, size_t width) {
    std::string out(s.substr(0, width));
    out.resize(width, ' ');
    return out;
}

namespace {
std::string fill_left(std::string_view s, size_t width, char fill) {
    if (s.size() >= width) return std::string(s);
    return std::string(width - s.size(), fill) + std::string(s);
}
}  // namespace

std::string pad_left(std::string_view s, size_t width) { return fill_left(s, width, ' '); }

std::string zero_pad(std::string_view s, size_t width) { return fill_left(s, width, '0'); }

std::string int_to_text(long long n) { return std::to_string(n); }

std::string zero_pad(long long n, size_t width) {
    if (n >= 0) return zero_pad(int_to_text(n), width);
    // The sign is cut from the text instead of negating n, which would overflow for the smallest
    // long long.
    const std::string digits = int_to_text(n).substr(1);
    // The sign uses up one place of the width: -5 at width 3 becomes "-05".
    return "-" + zero_pad(digits, width > 0 ? width - 1 : 0);
}

ValResult text_to_int(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    }
    const auto fail = [](size_t pos) { return ValResult{0, static_cast<int>(pos + 1)}; };
    // No digit follows: "" fails at position 1, "-" at 2.
    if (i >= s.size()) return fail(i);
    // Accumulate the magnitude; a negative limit one larger admits -2147483648.
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return fail(i);
        // Checking the range after each digit keeps v under 2^32, so this step cannot overflow 64
        // bits.
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Hex text is a bit pattern ($FFFFFFFF is -1), decimal text a magnitude.
        if (base == 16 ? v > 0xFFFFFFFFull : v > limit) return fail(i);
    }
    int64_t signed_v;
    if (base == 16)
        signed_v = static_cast<int32_t>(static_cast<uint32_t>(v));
    else
        signed_v = static_cast<int64_t>(v);
    // Done in 64 bits because "-$80000000" negates -2147483648, whose positive value does not fit
    // 32 bits.
    if (negative) signed_v = -signed_v;
    return ValResult{static_cast<int32_t>(signed_v), 0};
}

bool whole_number(std::string_view s, long& n) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    std::from_chars(s.data(), s.data() + s.size(), n);
    return true;
}

std::string first_word(std::string_view rest) {
    const std::string t = trim(rest);
    const std::size_t sp = t.find_first_of(" ,");
    return sp == std::string::npos ? t : t.substr(0, sp);
}

}  // namespace cvn
