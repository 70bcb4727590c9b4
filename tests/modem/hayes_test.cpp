// The Hayes command set without any sockets: command lines, line assembly
// and the "+++" escape timed by made-up clock values.
#include <gtest/gtest.h>

#include "modem/hayes.h"

namespace cvn::modem {
namespace {

// Drives the Hayes parser, line buffer and escape detector directly, mostly through tables whose
// rows pair an input with the expected outcome. A HayesSettings object carries the state: command
// lines write registers into it, and the buffer and detector take it as an argument with each byte
// or arrival. Times are plain numbers passed in by the test, so guard intervals are checked
// without sleeping.
struct LineCase {
    const char* line;
    bool is_command;
    std::vector<HayesAction> actions;
    bool error;
};

TEST(ModemHayes, CommandLinesGiveTheirActions) {
    const std::vector<LineCase> cases = {
        {"AT", true, {}, false},
        {"at", true, {}, false},
        {"ATZ", true, {HayesAction::Reset}, false},
        {"AT&F", true, {HayesAction::Reset}, false},
        {"ATH", true, {HayesAction::HangUp}, false},
        {"ATH0 S1=0", true, {HayesAction::HangUp}, false},
        {"ATH1", true, {HayesAction::OffHook}, false},
        {"ATH2", true, {}, true},
        {"ATA", true, {HayesAction::Answer}, false},
        {"ATA H1", true, {HayesAction::Answer}, false},  // A ends the line
        {"ATO", true, {HayesAction::Online}, false},
        {"ATDT5551234", true, {HayesAction::Dial}, false},
        {"ATE0 V1 Q0 X4 M0 &C1 &D2 \\N3 %C0", true, {}, false},
        {"AT S0=1 S7=60", true, {}, false},
        {"ATS0=256", true, {}, true},
        {"ATS99=1", true, {}, true},
        {"AT!", true, {}, true},
        {"hello", false, {}, false},
        {"", false, {}, false},
        {"A", false, {}, false},
    };
    for (const auto& c : cases) {
        HayesSettings st;
        // Starts as the opposite of the expected value, so a row passes only if the call really
        // writes the flag.
        bool is_command = !c.is_command;
        HayesResult r = execute_command_line(st, c.line, &is_command);
        EXPECT_EQ(is_command, c.is_command) << c.line;
        EXPECT_EQ(r.actions, c.actions) << c.line;
        EXPECT_EQ(r.error, c.error) << c.line;
    }
}

TEST(ModemHayes, RegistersAreSetReadAndReset) {
    HayesSettings st;
    EXPECT_EQ(st.auto_answer_rings(), 0u);
    // Two commands share the line without a separator: the register value ends at the E, which
    // then turns echo on.
    execute_command_line(st, "ATS0=1E1");
    EXPECT_EQ(st.auto_answer_rings(), 1u);
    EXPECT_TRUE(st.echo);
    HayesResult r = execute_command_line(st, "ATS0?");
    EXPECT_EQ(r.info, "001\r\n");
    execute_command_line(st, "ATZ");
    EXPECT_EQ(st.auto_answer_rings(), 0u);
    EXPECT_FALSE(st.echo);
    // Makes the register non-zero again, otherwise the zero after AT&F would prove nothing.
    execute_command_line(st, "ATS0=2");
    execute_command_line(st, "AT&F");
    EXPECT_EQ(st.auto_answer_rings(), 0u);
    EXPECT_DOUBLE_EQ(st.guard_seconds(), 1.0);
}

TEST(ModemHayes, CommandLineBufferAssemblesLines) {
    HayesSettings st;
    CommandLineBuffer b;
    std::string in = "\nATZ\r";
    std::vector<std::string> lines;
    auto feed = [&](const std::string& s) {
        for (char ch : s)
            if (b.feed(static_cast<std::uint8_t>(ch), st)) lines.push_back(b.line());
    };
    feed(in);
    // The backspace removes the X, so the finished line is ATS0=1.
    feed("ATS0=1X\b\r");
    // The explicit length of 7 keeps the embedded NUL, which would otherwise end the string; both
    // control bytes are dropped from the line.
    feed(std::string("AT\0\x01H0\r", 7));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ATZ");
    EXPECT_EQ(lines[1], "ATS0=1");
    EXPECT_EQ(lines[2], "ATH0");
    // 402 characters come before the CR: the line is cut at MAX_LINE and the overflow flag stays
    // readable until a later line clears it.
    feed("AT" + std::string(400, 'X') + "\r");
    EXPECT_TRUE(b.overflowed());
    EXPECT_EQ(b.line().size(), CommandLineBuffer::MAX_LINE);
    feed("AT\r");
    EXPECT_FALSE(b.overflowed());
}

struct EscapeCase {
    const char* name;
    std::vector<std::pair<char, double>> bytes;  // byte and its time
    // Clock value at which completion is asked for. With the default guard of 1.0, pluses ending
    // at 1.9 complete at 2.9, so a check at 3.0 succeeds and one at 2.5 does not.
    double check_at;
    bool escaped;
};

TEST(ModemHayes, EscapeNeedsItsGuardTimes) {
    const std::vector<EscapeCase> cases = {
        {"clean escape", {{'x', 0.0}, {'+', 1.5}, {'+', 1.7}, {'+', 1.9}}, 3.0, true},
        {"too soon after data", {{'x', 0.0}, {'+', 0.5}, {'+', 0.6}, {'+', 0.7}}, 3.0, false},
        {"not yet silent after", {{'x', 0.0}, {'+', 1.5}, {'+', 1.7}, {'+', 1.9}}, 2.5, false},
        {"data after the pluses", {{'+', 5.0}, {'+', 5.1}, {'+', 5.2}, {'y', 5.5}}, 9.0, false},
        {"four pluses", {{'+', 5.0}, {'+', 5.1}, {'+', 5.2}, {'+', 5.3}}, 9.0, false},
        {"pluses too far apart", {{'+', 5.0}, {'+', 6.2}, {'+', 6.3}}, 9.0, false},
        {"plus in text", {{'a', 1.0}, {'+', 1.01}, {'+', 1.02}, {'+', 1.03}, {'b', 1.04}}, 9.0, false},
    };
    for (const auto& c : cases) {
        HayesSettings st;
        EscapeDetector e;
        // Silence is measured from this reset when no data has come before the first plus.
        e.reset(0.0);
        for (auto [b, t] : c.bytes) e.on_byte(static_cast<std::uint8_t>(b), t, st);
        EXPECT_EQ(e.complete(c.check_at), c.escaped) << c.name;
    }
    // A shorter guard time in S12 shortens both waits.
    HayesSettings st;
    // The guard becomes 0.2 seconds, so a first plus 0.3 after the reset is late enough, and the
    // last one at 0.4 gives a deadline of 0.6.
    execute_command_line(st, "ATS12=10");
    EscapeDetector e;
    e.reset(0.0);
    for (double t : {0.3, 0.35, 0.4}) e.on_byte('+', t, st);
    EXPECT_DOUBLE_EQ(e.deadline(), 0.6);
    EXPECT_FALSE(e.complete(0.55));
    EXPECT_TRUE(e.complete(0.61));
    // The successful call above used up the escape, so asking again reports nothing.
    EXPECT_FALSE(e.complete(0.7));  // once only
}

TEST(ModemHayes, EscapeInArrivalsOfSeveralBytes) {
    HayesSettings st;
    struct Arrival {
        // All bytes of an arrival share one time, so only their order can show that text came
        // directly before or after the pluses.
        std::string bytes;
        double at;
    };
    const std::vector<std::pair<std::vector<Arrival>, bool>> cases = {
        {{{"text", 0.0}, {"+++", 2.0}}, true},
        {{{"text", 0.0}, {"++", 2.0}, {"+", 2.5}}, true},
        {{{"text", 0.0}, {"x+++", 2.0}}, false},
        {{{"text", 0.0}, {"++++", 2.0}}, false},
        {{{"text", 0.0}, {"+++", 2.0}, {"more text", 2.5}}, false},
        {{{"text+", 0.0}, {"++", 0.1}}, false},
    };
    for (const auto& [arrivals, escaped] : cases) {
        EscapeDetector e;
        // Leaves ten seconds of silence before the first arrival, so a rejected row fails because
        // of its bytes and not because of the reset.
        e.reset(-10.0);
        for (const auto& a : arrivals)
            e.on_bytes(reinterpret_cast<const std::uint8_t*>(a.bytes.data()), a.bytes.size(), a.at, st);
        EXPECT_EQ(e.complete(9.0), escaped) << arrivals.back().bytes;
    }
}

}  // namespace
}  // namespace cvn::modem
