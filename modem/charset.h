// Translating between the host's PC character set and a UTF-8 terminal.
//
// The host writes CP437: ASCII below 128, box drawing, accents and symbols
// above. A UTF-8 terminal gets each byte of 128..255 as the character the PC
// showed for it; bytes below 128 pass as they are, so escape sequences and
// the control bytes 0..31 (which a terminal obeys, not draws) stay intact.
// What a UTF-8 terminal types comes back as CP437, one byte per character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cvn::modem {

enum class Charset : std::uint8_t { cp437 = 1, utf8 = 2 };

const char* charset_name(Charset c);

// Appends the UTF-8 form of CP437 `data` to `out`.
void cp437_to_utf8(const std::uint8_t* data, std::size_t size, std::string& out);

// The CP437 byte a caller's character is sent to the host as: its PC form,
// a plain ASCII stand-in for typographic quotes and dashes, or
// UTF8_REPLACEMENT. Characters the PC drew for control bytes (the smileys
// and arrows of 1..31 and 127) are replaced too: typed, they would reach the
// host as control keys.
inline constexpr std::uint8_t UTF8_REPLACEMENT = '?';
std::uint8_t cp437_for_input(char32_t ch);

// UTF-8 from a caller, turned into CP437 as it arrives. A character split
// across reads is joined; every byte that is not part of a well-formed
// character (a stray continuation byte, a lead byte cut short, an overlong
// form, a surrogate, a value past U+10FFFF) becomes one UTF8_REPLACEMENT.
class Utf8Reader {
public:
    void feed(const std::uint8_t* data, std::size_t size, std::string& out);
    // The first bytes of a character are waiting for the rest.
    bool partial() const { return have_ != 0; }
    // Gives up on a waiting character: each of its bytes is replaced.
    void finish(std::string& out);
    // Hands a waiting character's bytes over as they came (the line is
    // about to carry bytes unchanged) and forgets them.
    void release(std::string& out);

private:
    void reject(std::string& out);
    std::uint8_t bytes_[4] = {};
    std::uint8_t have_ = 0;
    std::uint8_t need_ = 0;
};

}  // namespace cvn::modem
