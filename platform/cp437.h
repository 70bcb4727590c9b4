// The PC character set and Unicode.
//
// Screen cells hold PC code-page bytes; a terminal wants UTF-8. Every byte
// has a glyph, the control range 0..31 and 127 included, because the PC
// screen drew them all (status frames, menus and ANSI art use them).
#pragma once

#include <cstdint>
#include <string>

namespace cvn::platform {

// The Unicode character the PC drew for `byte`. 0 shows as a blank.
char32_t cp437_to_unicode(std::uint8_t byte);

// The PC byte drawn as `ch`, or -1 when the PC character set has none.
// Also accepts the ASCII control characters 1..31 and 127 as themselves,
// so text that was already plain bytes comes back unchanged.
int cp437_from_unicode(char32_t ch);

// Appends the UTF-8 encoding of the glyph for `byte` to `out`.
void append_cp437_utf8(std::string& out, std::uint8_t byte);

// Appends the UTF-8 encoding of `ch` (replacement character for values
// that are not Unicode scalar values).
void append_utf8(std::string& out, char32_t ch);

}  // namespace cvn::platform
