// The telnet layer over libtelnet: escaping both ways, subnegotiations, and
// which options a side agrees to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/telnet_link.h"

namespace cvn::platform {
namespace {

struct Side : TelnetLink::Handler {
    std::string data, wire;
    std::vector<std::string> options, subs;
    void on_data(const std::uint8_t* d, std::size_t n) override {
        data.append(reinterpret_cast<const char*>(d), n);
    }
    void on_send(const std::uint8_t* d, std::size_t n) override {
        wire.append(reinterpret_cast<const char*>(d), n);
    }
    void on_option(std::uint8_t cmd, std::uint8_t option) override {
        options.push_back({static_cast<char>(cmd), static_cast<char>(option)});
    }
    void on_subnegotiation(std::uint8_t option, const std::uint8_t* d, std::size_t n) override {
        subs.push_back(static_cast<char>(option) + std::string(reinterpret_cast<const char*>(d), n));
    }
};

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

const TelnetOption kOptions[] = {{OPT_BINARY, true, true}, {44, true, true}};

// 255 in a payload is doubled exactly once (the library escapes it; a second
// escape in our layer would send it four times), and the peer gets the
// payload back as it was.
TEST(TelnetLink, SubnegotiationPayloadIsEscapedOnceAndArrivesUnchanged) {
    Side a, b;
    TelnetLink la(kOptions, a), lb(kOptions, b);
    const std::string payload("\x01\xff\x02\xff\xff", 5);
    la.subnegotiate(44, bytes(payload), payload.size());
    EXPECT_EQ(a.wire, std::string("\xff\xfa\x2c\x01\xff\xff\x02\xff\xff\xff\xff\xff\xf0", 13));
    lb.receive(bytes(a.wire), a.wire.size());
    ASSERT_EQ(b.subs.size(), 1u);
    EXPECT_EQ(b.subs[0], "\x2c" + payload);
    EXPECT_TRUE(b.data.empty());
}

TEST(TelnetLink, DataByte255TravelsAsIacIac) {
    Side a, b;
    TelnetLink la(kOptions, a), lb(kOptions, b);
    const std::string text("a\xff" "b\xff", 4);
    la.send(bytes(text), text.size());
    EXPECT_EQ(a.wire, std::string("a\xff\xff" "b\xff\xff", 6));
    // Split between the two 255s of a pair: still one data byte.
    lb.receive(bytes(a.wire), 2);
    lb.receive(bytes(a.wire) + 2, a.wire.size() - 2);
    EXPECT_EQ(b.data, text);
}

// What a side answers to a peer's request, for options it agrees to and
// options it does not know.
TEST(TelnetLink, AgreesToTheListedOptionsAndRefusesTheRest) {
    struct Case {
        std::string request, answer;
        std::vector<std::string> reported;
    };
    const std::vector<Case> cases = {
        {"\xff\xfb\x2c", "\xff\xfd\x2c", {"\xfb\x2c"}},           // WILL 44 -> DO
        {"\xff\xfd\x2c", "\xff\xfb\x2c", {"\xfd\x2c"}},           // DO 44 -> WILL
        {"\xff\xfb\x18", "\xff\xfe\x18", {}},                     // WILL TTYPE -> DONT
        {"\xff\xfd\x18", "\xff\xfc\x18", {}},                     // DO TTYPE -> WONT
        {std::string("\xff\xfb\x00", 3), std::string("\xff\xfd\x00", 3), {std::string("\xfb\x00", 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.request));
        Side s;
        TelnetLink link(kOptions, s);
        link.receive(bytes(c.request), c.request.size());
        EXPECT_EQ(s.wire, c.answer);
        EXPECT_EQ(s.options, c.reported);
        EXPECT_TRUE(s.data.empty());
    }
    // A side that only lets the peer enable an option refuses to enable it
    // itself.
    const TelnetOption theirs_only[] = {{44, false, true}};
    Side s;
    TelnetLink link(theirs_only, s);
    link.receive(bytes("\xff\xfd\x2c"), 3);
    EXPECT_EQ(s.wire, "\xff\xfc\x2c");
}

}  // namespace
}  // namespace cvn::platform
