// The caller character sets: CP437 to UTF-8 and back, what a terminal's
// type and locale choose, and the telnet subnegotiations that tell them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/charset.h"
#include "modem/terminal.h"

namespace cvn::modem {
namespace {

using namespace std::string_literals;

std::string utf8_of(const std::string& cp437) {
    std::string out;
    cp437_to_utf8(reinterpret_cast<const std::uint8_t*>(cp437.data()), cp437.size(), out);
    return out;
}

std::string cp437_of(Utf8Reader& r, const std::string& utf8) {
    std::string out;
    r.feed(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), out);
    return out;
}

std::string cp437_of(const std::string& utf8) {
    Utf8Reader r;
    std::string out = cp437_of(r, utf8);
    r.finish(out);
    return out;
}

// UTF-8 of one code point, written out independently of the code under test.
std::string enc(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// What the PC showed for 0x80..0xFF.
const char32_t PC_HIGH[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x20A7, 0x192,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x2310, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x3B1, 0xDF, 0x393, 0x3C0, 0x3A3, 0x3C3, 0xB5, 0x3C4, 0x3A6, 0x398, 0x3A9, 0x3B4, 0x221E, 0x3C6, 0x3B5, 0x2229,
    0x2261, 0xB1, 0x2265, 0x2264, 0x2320, 0x2321, 0xF7, 0x2248, 0xB0, 0x2219, 0xB7, 0x221A, 0x207F, 0xB2, 0x25A0, 0xA0,
};

TEST(ModemCharset, EveryHighByteToItsCharacterAndBack) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string pc(1, static_cast<char>(b));
        const std::string u = enc(PC_HIGH[b - 0x80]);
        EXPECT_EQ(utf8_of(pc), u) << "byte " << b;
        EXPECT_EQ(cp437_of(u), pc) << "byte " << b;
    }
}

TEST(ModemCharset, OutputKeepsControlsAndEscapesAndDrawsBoxes) {
    struct Case {
        std::string pc, utf8;
    };
    const std::vector<Case> cases = {
        // Controls are obeyed by the terminal, not drawn as the PC's smileys.
        {"\x00\x01\x07\x08\x09\x0a\x0d\x1b\x7f"s, "\x00\x01\x07\x08\x09\x0a\x0d\x1b\x7f"s},
        {"\x1b[1;33mHi\x1b[0m", "\x1b[1;33mHi\x1b[0m"},
        {"\xc9\xcd\xbb\r\n\xba \xba\r\n\xc8\xcd\xbc", "╔═╗\r\n║ ║\r\n╚═╝"},
        {"\xda\xc4\xbf\xb3\xc0\xd9\xc3\xb4\xc2\xc1\xc5", "┌─┐│└┘├┤┬┴┼"},
        {"\xb0\xb1\xb2\xdb\xdc\xdf", "░▒▓█▄▀"},
        {"Caf\x82 M\x81nchen Espa\xa4" "a", "Café München España"},
        {"\x1b[44m\xc4\xc4\x1b[0m", "\x1b[44m──\x1b[0m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_of(c.pc), c.utf8);
        EXPECT_EQ(cp437_of(c.utf8), c.pc);
    }
}

TEST(ModemCharset, BadInputBecomesOneReplacementPerByte) {
    struct Case {
        std::string utf8, pc;
    };
    const std::vector<Case> cases = {
        {"a\x80" "b", "a?b"},                  // stray continuation
        {"\xbf\xbf", "??"},
        {"\xc3" "a", "?a"},                    // lead cut short by ASCII
        {"\xe2\x94" "x", "??x"},               // three-byte character cut short
        {"\xe2\x94\xc3\xa9", "??\x82"},        // ... by the start of another
        {"\xc0\xaf", "??"},                    // overlong '/'
        {"\xe0\x80\xaf", "???"},               // overlong, three bytes
        {"\xed\xa0\x80", "???"},               // surrogate
        {"\xf4\x90\x80\x80", "????"},          // past U+10FFFF
        {"\xf5\xff\xfe", "???"},               // never in UTF-8
        {"\xf0\x9f\x98\x80", "?"},             // well formed, no PC form: one character
        {"\xe2\x98\xba\xe2\x99\xa5", "??"},    // the PC's glyphs of control bytes 1 and 3
        {"\xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\x93 it\xe2\x80\x99s", "\"q\" - it's"},
        {"\xc2\x85", "?"},                     // a C1 control
    };
    for (const auto& c : cases) EXPECT_EQ(cp437_of(c.utf8), c.pc) << c.utf8;
}

TEST(ModemCharset, CharactersSplitAcrossReadsAreJoined) {
    const std::string text = "x╔é\xf0\x9f\x98\x80y";  // 1, 3, 2 and 4 bytes
    for (std::size_t cut1 = 0; cut1 <= text.size(); ++cut1) {
        for (std::size_t cut2 = cut1; cut2 <= text.size(); ++cut2) {
            Utf8Reader r;
            std::string out = cp437_of(r, text.substr(0, cut1));
            out += cp437_of(r, text.substr(cut1, cut2 - cut1));
            out += cp437_of(r, text.substr(cut2));
            EXPECT_FALSE(r.partial());
            EXPECT_EQ(out, "x\xc9\x82?y") << cut1 << "," << cut2;
        }
    }
    // A character left unfinished waits; given up, each byte is replaced;
    // handed on raw, its bytes come out as they came.
    Utf8Reader r;
    EXPECT_EQ(cp437_of(r, "ab\xe2\x95"), "ab");
    EXPECT_TRUE(r.partial());
    std::string out;
    r.finish(out);
    EXPECT_EQ(out, "??");
    EXPECT_FALSE(r.partial());
    EXPECT_EQ(cp437_of(r, "\xc3"), "");
    out.clear();
    r.release(out);
    EXPECT_EQ(out, "\xc3");
    EXPECT_EQ(cp437_of(r, "\xa9"), "?");  // the rest alone is a stray byte
}

TEST(ModemTerminal, TypeAndLocaleChooseTheCharacterSet) {
    struct Case {
        std::string term, lc_all, lc_ctype, lang;
        Charset want;
    };
    const std::vector<Case> cases = {
        {"", "", "", "", Charset::cp437},
        {"xterm-256color", "", "", "", Charset::cp437},
        {"xterm-256color", "", "", "en_US.UTF-8", Charset::utf8},
        {"XTERM", "", "", "de_DE.utf8", Charset::utf8},
        {"vt100", "", "", "C.UTF-8@euro", Charset::utf8},
        {"", "", "UTF-8", "", Charset::utf8},                       // LC_CTYPE alone
        {"xterm", "", "", "en_US.ISO-8859-1", Charset::cp437},
        {"xterm", "C", "", "en_US.UTF-8", Charset::cp437},          // LC_ALL wins
        {"xterm", "", "en_US.UTF-8", "C", Charset::utf8},           // LC_CTYPE before LANG
        {"xterm", "", "", "POSIX", Charset::cp437},
        {"ANSI", "", "", "en_US.UTF-8", Charset::cp437},            // a BBS terminal draws CP437
        {"ansi-bbs", "", "", "", Charset::cp437},
        {"syncterm", "", "", "en_US.UTF-8", Charset::cp437},
        {"xterm-kitty", "", "", "", Charset::utf8},
        {"alacritty", "", "", "", Charset::utf8},
        {"foot-extra", "", "", "", Charset::utf8},
        {"footer", "", "", "", Charset::cp437},                     // a prefix is not a name
        {"xterm-kitty", "", "", "C", Charset::cp437},               // the locale says otherwise
    };
    for (const auto& c : cases) {
        Terminal t;
        t.term = c.term;
        t.lc_all = c.lc_all;
        t.lc_ctype = c.lc_ctype;
        t.lang = c.lang;
        EXPECT_EQ(charset_for(t), c.want) << c.term << " " << c.lc_all << "/" << c.lc_ctype << "/" << c.lang;
    }
    Terminal t;
    EXPECT_TRUE(t.set_env("LANG", "en_GB.UTF-8"));
    EXPECT_FALSE(t.set_env("HOME", "/root"));
    EXPECT_EQ(t.locale(), "en_GB.UTF-8");
}

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ModemTerminal, TelnetRepliesAreRead) {
    std::string name;
    auto is = bytes("\x00xterm-256color"s);
    EXPECT_TRUE(parse_ttype(is.data(), is.size(), name));
    EXPECT_EQ(name, "xterm-256color");
    auto send = bytes("\x01");
    EXPECT_FALSE(parse_ttype(send.data(), send.size(), name));
    EXPECT_FALSE(parse_ttype(nullptr, 0, name));
    auto junk = bytes("\x00" "an\x1bsi\xff"s);
    EXPECT_TRUE(parse_ttype(junk.data(), junk.size(), name));
    EXPECT_EQ(name, "ansi");

    struct Case {
        std::string payload;
        bool ok;
        std::string lang, lc_all, lc_ctype;
    };
    const std::vector<Case> cases = {
        {"\x00\x03LANG\x01" "en_US.UTF-8"s, true, "en_US.UTF-8", "", ""},
        // VAR as well as USERVAR; several; other variables skipped.
        {"\x00\x00USER\x01" "bob\x03LC_ALL\x01" "C\x03LC_CTYPE\x01" "UTF-8"s, true, "", "C", "UTF-8"},
        // INFO (a change), an escaped byte in a value, a variable without value.
        {"\x02\x03LANG\x01" "a\x02\x01" "b\x03LC_ALL"s, true, "a\x01" "b", "", ""},
        {"\x01\x03LANG"s, false, "", "", ""},  // SEND is a request, not an answer
        {"\x00\x03LANG\x01"s, true, "", "", ""},   // empty value
        {"\x00zz\x03LANG\x01x\x02"s, true, "x", "", ""},  // stray bytes, ESC at the end
        {"\x03LANG\x01" "C.UTF-8"s, true, "C.UTF-8", "", ""},  // IS left out before a USERVAR
    };
    for (const auto& c : cases) {
        Terminal t;
        auto p = bytes(c.payload);
        EXPECT_EQ(parse_environ(p.data(), p.size(), t), c.ok);
        EXPECT_EQ(t.lang, c.lang);
        EXPECT_EQ(t.lc_all, c.lc_all);
        EXPECT_EQ(t.lc_ctype, c.lc_ctype);
    }
    // What the bank asks: the three locale variables by name.
    EXPECT_EQ(environ_send(), bytes("\x01\x03LANG\x03LC_ALL\x03LC_CTYPE"s));
    EXPECT_EQ(ttype_send(), bytes("\x01"));
}

}  // namespace
}  // namespace cvn::modem
