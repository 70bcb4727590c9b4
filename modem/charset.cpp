#include "modem/charset.h"

#include "platform/cp437.h"

namespace cvn::modem {

const char* charset_name(Charset c) { return c == Charset::utf8 ? "UTF-8" : "CP437"; }

namespace {

// The glyphs of 128..255 as UTF-8, built once: output is the hot path.
struct HighTable {
    char bytes[128][4];
    unsigned char length[128];
    HighTable() {
        for (int b = 0; b < 128; ++b) {
            std::string s;
            platform::append_cp437_utf8(s, static_cast<std::uint8_t>(b + 128));
            length[b] = static_cast<unsigned char>(s.size());
            for (std::size_t i = 0; i < s.size(); ++i) bytes[b][i] = s[i];
        }
    }
};

const HighTable& high_table() {
    static const HighTable t;
    return t;
}

// Allowed range of a character's second byte, by its first.
bool second_byte_ok(std::uint8_t lead, std::uint8_t b) {
    switch (lead) {
        case 0xE0: return b >= 0xA0 && b <= 0xBF;  // shorter forms are overlong
        case 0xED: return b >= 0x80 && b <= 0x9F;  // beyond are surrogates
        case 0xF0: return b >= 0x90 && b <= 0xBF;
        case 0xF4: return b >= 0x80 && b <= 0x8F;  // up to U+10FFFF
        default: return b >= 0x80 && b <= 0xBF;
    }
}

}  // namespace

void cp437_to_utf8(const std::uint8_t* data, std::size_t size, std::string& out) {
    const HighTable& t = high_table();
    out.reserve(out.size() + size + size / 2);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out.append(t.bytes[b - 0x80], t.length[b - 0x80]);
        }
    }
}

std::uint8_t cp437_for_input(char32_t ch) {
    if (ch < 0x80) return static_cast<std::uint8_t>(ch);
    switch (ch) {
        case 0x2018: case 0x2019: case 0x201A: case 0x2032: return '\'';
        case 0x201C: case 0x201D: case 0x201E: case 0x2033: return '"';
        case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return '-';
        default: break;
    }
    const int b = platform::cp437_from_unicode(ch);
    if (b < 0x20 || b == 0x7F) return UTF8_REPLACEMENT;  // none, or a control's glyph
    return static_cast<std::uint8_t>(b);
}

void Utf8Reader::reject(std::string& out) {
    out.append(have_, static_cast<char>(UTF8_REPLACEMENT));
    have_ = need_ = 0;
}

void Utf8Reader::finish(std::string& out) { reject(out); }

void Utf8Reader::release(std::string& out) {
    out.append(reinterpret_cast<const char*>(bytes_), have_);
    have_ = need_ = 0;
}

void Utf8Reader::feed(const std::uint8_t* data, std::size_t size, std::string& out) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (have_ != 0) {
            const bool ok = have_ == 1 ? second_byte_ok(bytes_[0], b) : (b & 0xC0) == 0x80;
            if (ok) {
                bytes_[have_++] = b;
                if (have_ < need_) continue;
                char32_t ch = bytes_[0] & (0x7F >> need_);
                for (int k = 1; k < need_; ++k) ch = (ch << 6) | (bytes_[k] & 0x3F);
                have_ = need_ = 0;
                out += static_cast<char>(cp437_for_input(ch));
                continue;
            }
            // Cut short: what came so far is replaced, and this byte starts afresh.
            reject(out);
        }
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if (b >= 0xC2 && b <= 0xDF) {
            need_ = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need_ = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need_ = 4;
        } else {
            out += static_cast<char>(UTF8_REPLACEMENT);  // never starts a character
            continue;
        }
        if (need_ != 0) {
            bytes_[0] = b;
            have_ = 1;
        }
    }
}

}  // namespace cvn::modem
