// What the bank learns of a caller's terminal, and the character set it
// serves that terminal in.
//
// Telnet callers tell it in TTYPE (RFC 1091) and NEW-ENVIRON (RFC 1572);
// SSH callers in the pty request's TERM and their environment requests. The
// rule, first match wins:
//   1. a terminal type of the BBS world (ANSI, ANSI-BBS, PCANSI, SyncTERM):
//      CP437, whatever the client machine's locale says;
//   2. a locale (LC_ALL, else LC_CTYPE, else LANG, the first one set): UTF-8
//      when its code set is UTF-8 ("en_US.UTF-8", "de_DE.utf8", "UTF-8"),
//      otherwise CP437;
//   3. a terminal type that only speaks UTF-8 (kitty, Alacritty, foot,
//      WezTerm, Ghostty, Contour): UTF-8;
//   4. anything else, or nothing learnt: CP437, the bytes unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modem/charset.h"

namespace cvn::modem {

struct Terminal {
    std::string term;  // as the client named it
    std::string lc_all, lc_ctype, lang;

    // Takes LANG, LC_ALL and LC_CTYPE (others are ignored); true when taken.
    bool set_env(std::string_view name, std::string_view value);
    // The locale that names the character set; empty when none was given.
    const std::string& locale() const;
};

Charset charset_for(const Terminal& t);

// Telnet option codes.
inline constexpr std::uint8_t OPT_TTYPE = 24;
inline constexpr std::uint8_t OPT_NEW_ENVIRON = 39;

// IAC SB payloads asking for the terminal type and for the locale variables.
std::vector<std::uint8_t> ttype_send();
std::vector<std::uint8_t> environ_send();

// A TTYPE subnegotiation's payload: true and the name when it is IS <name>.
bool parse_ttype(const std::uint8_t* data, std::size_t size, std::string& name);
// A NEW-ENVIRON IS or INFO payload: the locale variables in it go into `t`.
// True when it was one (even without a locale variable in it).
bool parse_environ(const std::uint8_t* data, std::size_t size, Terminal& t);

}  // namespace cvn::modem
