// The plain-data shadow of the telnet parser: whatever it lets through
// undecoded must be exactly what libtelnet would have delivered.
#include <gtest/gtest.h>

#include <libtelnet.h>

#include <random>

#include "modem/telnet_link.h"
#include "modem/telnet_scan.h"

namespace cvn::modem {
namespace {

// libtelnet reads this table up to the entry whose option is -1. The reference link and the
// shortcut link share it, so they answer offers by the same rules.
const telnet_telopt_t OPTIONS[] = {{TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {-1, 0, 0}};

// Keeps only delivered data and drops what the link wants to send, so negotiation replies stay out
// of the comparison.
struct Collect : TelnetLink::Handler {
    std::string data;
    void on_data(const std::uint8_t* d, std::size_t n) override {
        data.append(reinterpret_cast<const char*>(d), n);
    }
    void on_send(const std::uint8_t*, std::size_t) override {}
};

// Turns a doubled 255 into one: the four bytes a, 255, 255, b become three. The byte after a 255
// is skipped unseen, so this may only be given chunks in which every 255 has its partner.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        if (static_cast<unsigned char>(s[i]) == 255) ++i;
    }
    return out;
}

TEST(ModemTelnetScan, RecognisesPlainDataOnly) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<bool> plain;
    };
    // Some literals are split because a hex escape would otherwise swallow a following letter such
    // as a or b.
    const std::vector<Case> cases = {
        {{"hello", "world"}, {true, true}},
        {{"a\xff\xff" "b"}, {true}},
        {{"a\xff", "\xff" "b"}, {false, false}},  // split escape: not plain on either side
        {{"\xff\xfb\x01", "data"}, {false, true}},
        {{"x\xff\xfa\x2c\x01", "in sb", "\xff\xf0", "out"}, {false, false, false, true}},
        {{"\xff\xfa\x2c\xff\xff\xff\xf0" "after"}, {false}},
        {{"\xff\xfa\x18zz\xff\xfb\x01", "data"}, {false, true}},  // IAC cuts the SB short
        {{"\xff\xf1", "nop done"}, {false, true}},
    };
    for (const auto& c : cases) {
        // One scanner lives through all chunks of a case, since the verdict depends on what came
        // before: "in sb" is refused only because the previous chunk opened a subnegotiation.
        TelnetScan scan;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            const auto& ch = c.chunks[i];
            EXPECT_EQ(scan.plain_data(reinterpret_cast<const std::uint8_t*>(ch.data()), ch.size()),
                      c.plain[i])
                << "chunk " << i << " of case starting " << c.chunks[0];
        }
    }
    TelnetScan scan;
    std::string compress("\xff\xfa\x56\xff\xf0", 5);
    // Once this 0x56 subnegotiation has gone by, even ordinary text such as abcd is refused.
    scan.plain_data(reinterpret_cast<const std::uint8_t*>(compress.data()), compress.size());
    EXPECT_TRUE(scan.lost());
    EXPECT_FALSE(scan.plain_data(reinterpret_cast<const std::uint8_t*>("abcd"), 4));
}

TEST(ModemTelnetScan, ShortcutDeliversWhatTheParserWould) {
    std::mt19937 rng(44);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 300; ++round) {
        std::string s;
        for (int piece = 0; piece < 60; ++piece) {
            switch (pick(8)) {
            case 0: s += "\xff\xfb" + std::string(1, static_cast<char>(pick(50))); break;
            case 1: s += "\xff\xf1"; break;
            case 2: {
                s += "\xff\xfa\x2c";
                for (int k = pick(6); k > 0; --k) s += pick(4) == 0 ? "\xff\xff" : "x";
                s += pick(5) == 0 ? "\xff\xfb\x01" : "\xff\xf0";
                break;
            }
            default:
                for (int k = pick(40); k > 0; --k) {
                    char b = static_cast<char>(pick(256));
                    s.push_back(b);
                    if (static_cast<unsigned char>(b) == 255) s.push_back(b);
                }
            }
        }
        Collect whole;
        TelnetLink ref(OPTIONS, whole);
        ref.receive(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());

        Collect slow;
        TelnetLink link(OPTIONS, slow);
        TelnetScan scan;
        std::string out;
        for (std::size_t off = 0; off < s.size();) {
            // A chunk has 1 to 24 bytes, so the loop always advances, and cuts can fall inside
            // commands and doubled 255s.
            std::size_t len = std::min<std::size_t>(1 + pick(24), s.size() - off);
            const auto* p = reinterpret_cast<const std::uint8_t*>(s.data() + off);
            // The scanner must see every chunk to keep its state, while the link gets only the
            // refused ones. A wrong true would leave the link out of step and could spoil later
            // chunks too.
            if (scan.plain_data(p, len)) {
                out += unescape(s.substr(off, len));
            } else {
                slow.data.clear();
                link.receive(p, len);
                out += slow.data;
            }
            off += len;
        }
        ASSERT_EQ(out, whole.data) << "round " << round;
    }
}

}  // namespace
}  // namespace cvn::modem
