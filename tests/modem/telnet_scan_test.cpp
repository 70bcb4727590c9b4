// The plain-data shadow of the telnet parser: whatever it lets through
// undecoded must be exactly what libtelnet would have delivered.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "modem/telnet_scan.h"
#include "platform/telnet_link.h"

namespace cvn::modem {
namespace {

using platform::TelnetLink;

const platform::TelnetOption OPTIONS[] = {{platform::OPT_BINARY, true, true}};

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

// Everything a telnet parser reports through the link, in order.
struct Record : TelnetLink::Handler {
    std::vector<std::string> events;
    std::string data;  // the data events joined
    bool only_data = true;

    void clear() {
        events.clear();
        data.clear();
        only_data = true;
    }
    void note(char kind, std::string text) {
        if (kind != 'd') only_data = false;
        events.push_back(kind + std::move(text));
    }
    void on_data(const std::uint8_t* d, std::size_t n) override {
        data.append(reinterpret_cast<const char*>(d), n);
        note('d', std::string(reinterpret_cast<const char*>(d), n));
    }
    void on_send(const std::uint8_t* d, std::size_t n) override {
        note('s', std::string(reinterpret_cast<const char*>(d), n));
    }
    void on_option(std::uint8_t cmd, std::uint8_t option) override {
        note('o', {static_cast<char>(cmd), static_cast<char>(option)});
    }
    void on_subnegotiation(std::uint8_t option, const std::uint8_t* d, std::size_t n) override {
        note('b', static_cast<char>(option) + std::string(reinterpret_cast<const char*>(d), n));
    }
    void on_fatal() override { note('f', {}); }
};

// A random stream for the parser: runs of data as a peer sends it (random
// bytes, 255 doubled) and runs of uniformly random bytes (where a lone 255
// starts a command of any kind), between pieces likely to catch a shadow
// out: doubled 255s, negotiations, subnegotiations ended properly, cut short
// by a command, or holding doubled 255s and IAC SE look-alikes. Byte 86 never occurs: a
// subnegotiation of that option would turn compression on, after which the
// shadow gives up (tested above) and there would be nothing left to compare.
std::string random_stream(std::mt19937& rng, std::size_t size) {
    auto pick = [&](unsigned n) { return rng() % n; };
    auto byte = [&] {
        char b = static_cast<char>(pick(256));
        return b == 86 ? static_cast<char>(87) : b;
    };
    std::string s;
    while (s.size() < size) {
        switch (pick(10)) {
        case 0:
            s += "\xff";
            s += static_cast<char>(251 + pick(4));
            s += pick(4) == 0 ? byte() : static_cast<char>(pick(6));
            break;
        case 1:
            s += "\xff\xff";
            break;
        case 2: {
            s += "\xff\xfa";
            s += pick(3) == 0 ? byte() : static_cast<char>(44);
            for (unsigned k = pick(12); k > 0; --k) {
                switch (pick(6)) {
                case 0: s += "\xff\xff"; break;
                case 1: s += "\xf0"; break;
                default: s += byte(); if (s.back() == '\xff') s += '\xff';
                }
            }
            const char* ends[] = {"\xff\xf0", "\xff\xf0", "\xff\xfb\x01", "\xff\xf1", ""};
            s += ends[pick(5)];
            break;
        }
        case 3:
            s += "\xff";
            s += static_cast<char>(240 + pick(10));  // SE, NOP, ... GA
            break;
        case 4:
            for (unsigned k = pick(pick(8) == 0 ? 2000 : 60); k > 0; --k) s += byte();
            break;
        default:
            for (unsigned k = pick(pick(8) == 0 ? 8000 : 100); k > 0; --k) {
                s += byte();
                if (s.back() == '\xff') s += '\xff';
            }
        }
    }
    return s;
}

// The shadow against libtelnet itself over a million random bytes, cut into
// reads of random sizes: whenever the shadow calls a read plain data, the
// parser reading everything must have delivered exactly that read's bytes
// with 255 pairs undone, and nothing else; every other read goes to a second
// parser that never sees the plain reads, which must report exactly what the
// first one did. A fixed seed, and one that changes from run to run.
TEST(ModemTelnetScan, AgreesWithTheParserOnAMillionRandomBytes) {
    constexpr std::size_t kBytes = 1'000'000;
    // Reads of at most this many bytes, picked in turn: fine cuts land
    // inside commands, coarse ones span many.
    const std::vector<std::vector<std::size_t>> cuts = {{16}, {16, 256, 256, 4096}};
    for (std::uint32_t seed : {2217u, std::random_device{}()}) {
        std::mt19937 rng(seed);
        const std::string s = random_stream(rng, kBytes);
        for (const auto& most_of : cuts) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", reads up to " +
                         std::to_string(most_of.back()));
            Record whole, slow;
            TelnetLink ref(OPTIONS, whole);
            TelnetLink link(OPTIONS, slow);
            TelnetScan scan;
            std::size_t plain_bytes = 0, reads = 0;
            for (std::size_t off = 0; off < s.size(); ++reads) {
                const std::size_t most = most_of[rng() % most_of.size()];
                const std::size_t len = std::min<std::size_t>(1 + rng() % most, s.size() - off);
                const std::string part = s.substr(off, len);
                const auto* p = reinterpret_cast<const std::uint8_t*>(part.data());
                whole.clear();
                ref.receive(p, len);
                if (scan.plain_data(p, len)) {
                    plain_bytes += len;
                    ASSERT_TRUE(whole.only_data) << "read " << reads << " at " << off;
                    ASSERT_EQ(whole.data, unescape(part)) << "read " << reads << " at " << off;
                } else {
                    slow.clear();
                    link.receive(p, len);
                    ASSERT_EQ(slow.events, whole.events) << "read " << reads << " at " << off;
                }
                off += len;
            }
            // The shortcut was taken for a good part of the stream, so the
            // comparison was not all on the slow side.
            EXPECT_FALSE(scan.lost());
            EXPECT_GT(plain_bytes, s.size() / 10) << plain_bytes << " of " << s.size();
            EXPECT_GE(s.size(), kBytes);
            std::printf("seed %u: %zu bytes in %zu reads, %zu of them passed as plain data\n", seed,
                        s.size(), reads, plain_bytes);
        }
    }
}

}  // namespace
}  // namespace cvn::modem
