// Terminal key sequences to the PC's key stream: a table of what terminals
// send, the same bytes split over reads, and the timing of a lone ESC.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fake_clock.h"
#include "platform/fake_keyboard.h"
#include "platform/keyboard.h"

namespace cvn::platform {
namespace {

using Keys = std::vector<int>;

// An extended key as it appears in the stream.
Keys ext(int code) { return {0, code}; }
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Empties the queue as well as copying it, so one queue can serve several checks and each sees
// only the bytes added since the last. The bytes widen to int to compare with Keys.
Keys drain(std::deque<std::uint8_t>& q) {
    Keys k(q.begin(), q.end());
    q.clear();
    return k;
}

// One line of the table. bytes is a std::string and not a C string because Ctrl-@ sends a zero
// byte, and empty keys mean that the input must be swallowed without a trace.
struct Case {
    const char* name;
    std::string bytes;
    Keys keys;
};

// Kept apart from the text that follows it, because a hex escape takes in every hex digit after
// it: "\x1bd" would be read as one number and not as ESC and d.
const std::string E = "\x1b";

// Complete sequences: every one is decoded the moment its last byte is in.
const std::vector<Case>& table() {
    // A modifier parameter is one more than a sum of bits: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta. So 6 is
    // Ctrl with Shift and gives the Ctrl key, 7 is Ctrl with Alt and gives the Alt key, and 9 is
    // Meta alone. Alt thus wins over Ctrl, and Ctrl over Shift. For ESC "[1;5P" the expected
    // stream is {0, 94}. Input that has no key here stands with an empty list or with only the
    // keys that follow it.
    static const std::vector<Case> cases = {
        // F1..F10 in the forms of xterm, the Linux console and rxvt/screen.
        {"xterm F1", E + "OP", ext(59)},
        {"xterm F2", E + "OQ", ext(60)},
        {"xterm F3", E + "OR", ext(61)},
        {"xterm F4", E + "OS", ext(62)},
        {"F5", E + "[15~", ext(63)},
        {"F6", E + "[17~", ext(64)},
        {"F7", E + "[18~", ext(65)},
        {"F8", E + "[19~", ext(66)},
        {"F9", E + "[20~", ext(67)},
        {"F10", E + "[21~", ext(68)},
        {"linux F1", E + "[[A", ext(59)},
        {"linux F2", E + "[[B", ext(60)},
        {"linux F3", E + "[[C", ext(61)},
        {"linux F4", E + "[[D", ext(62)},
        {"linux F5", E + "[[E", ext(63)},
        {"rxvt F1", E + "[11~", ext(59)},
        {"rxvt F2", E + "[12~", ext(60)},
        {"rxvt F3", E + "[13~", ext(61)},
        {"rxvt F4", E + "[14~", ext(62)},
        {"csi F1", E + "[P", ext(59)},
        {"F11", E + "[23~", ext(133)},
        {"F12", E + "[24~", ext(134)},
        // Shift-F1..F10 = 84..93.
        {"xterm Shift-F1", E + "[1;2P", ext(84)},
        {"xterm Shift-F4", E + "[1;2S", ext(87)},
        {"xterm Shift-F5", E + "[15;2~", ext(88)},
        {"xterm Shift-F10", E + "[21;2~", ext(93)},
        {"linux Shift-F3", E + "[25~", ext(86)},
        {"linux Shift-F4", E + "[26~", ext(87)},
        {"linux Shift-F5", E + "[28~", ext(88)},
        {"linux Shift-F6", E + "[29~", ext(89)},
        {"linux Shift-F7", E + "[31~", ext(90)},
        {"linux Shift-F10", E + "[34~", ext(93)},
        {"rxvt Shift-F3", E + "[25$", ext(86)},
        {"old xterm Shift-F1", E + "O2P", ext(84)},
        // Ctrl-F1..F10 = 94..103.
        {"xterm Ctrl-F1", E + "[1;5P", ext(94)},
        {"xterm Ctrl-F3", E + "[1;5R", ext(96)},
        {"xterm Ctrl-F5", E + "[15;5~", ext(98)},
        {"xterm Ctrl-F6", E + "[17;5~", ext(99)},
        {"xterm Ctrl-F10", E + "[21;5~", ext(103)},
        {"rxvt Ctrl-F1", E + "[11^", ext(94)},
        {"rxvt Ctrl-F10", E + "[21^", ext(103)},
        {"old xterm Ctrl-F1", E + "O5P", ext(94)},
        {"ss3 Ctrl-F2", E + "O1;5Q", ext(95)},
        {"Ctrl-Shift-F1 is Ctrl-F1", E + "[1;6P", ext(94)},
        // Alt-F1..F10 = 104..113; Meta counts as Alt.
        {"xterm Alt-F1", E + "[1;3P", ext(104)},
        {"xterm Alt-F10", E + "[21;3~", ext(113)},
        {"Meta-F1", E + "[1;9P", ext(104)},
        {"Ctrl-Alt-F5 is Alt-F5", E + "[15;7~", ext(108)},
        // Shift-Tab.
        {"Shift-Tab", E + "[Z", ext(15)},
        // Alt letters from meta-sends-escape terminals.
        {"Alt-Q", E + "q", ext(16)},
        {"Alt-W", E + "w", ext(17)},
        {"Alt-E", E + "e", ext(18)},
        {"Alt-R", E + "r", ext(19)},
        {"Alt-T", E + "t", ext(20)},
        {"Alt-I", E + "i", ext(23)},
        {"Alt-O", E + "o", ext(24)},
        {"Alt-P", E + "p", ext(25)},
        {"Alt-A", E + "a", ext(30)},
        {"Alt-S", E + "s", ext(31)},
        {"Alt-D", E + "d", ext(32)},
        {"Alt-H", E + "h", ext(35)},
        {"Alt-K", E + "k", ext(37)},
        {"Alt-L", E + "l", ext(38)},
        {"Alt-Z", E + "z", ext(44)},
        {"Alt-X", E + "x", ext(45)},
        {"Alt-M", E + "m", ext(50)},
        {"Alt-Shift-X", E + "X", ext(45)},
        {"Alt-1", E + "1", ext(120)},
        {"Alt-0", E + "0", ext(129)},
        {"Alt-=", E + "=", ext(131)},
        {"Alt-Backspace", E + "\x7f", ext(14)},
        {"Alt-Space", E + " ", {' '}},
        // Cursor keys, normal and application mode, with modifiers.
        {"Up", E + "[A", ext(72)},
        {"Down", E + "[B", ext(80)},
        {"Right", E + "[C", ext(77)},
        {"Left", E + "[D", ext(75)},
        {"app Up", E + "OA", ext(72)},
        {"app Down", E + "OB", ext(80)},
        {"app Right", E + "OC", ext(77)},
        {"app Left", E + "OD", ext(75)},
        {"Shift-Up is Up", E + "[1;2A", ext(72)},
        {"Ctrl-Left", E + "[1;5D", ext(115)},
        {"Ctrl-Right", E + "[1;5C", ext(116)},
        {"Alt-Up", E + "[1;3A", ext(152)},
        // Home and End in every form, the editing keys.
        {"Home 1~", E + "[1~", ext(71)},
        {"End 4~", E + "[4~", ext(79)},
        {"rxvt Home 7~", E + "[7~", ext(71)},
        {"rxvt End 8~", E + "[8~", ext(79)},
        {"Home H", E + "[H", ext(71)},
        {"End F", E + "[F", ext(79)},
        {"app Home", E + "OH", ext(71)},
        {"app End", E + "OF", ext(79)},
        {"Ctrl-Home", E + "[1;5H", ext(119)},
        {"Ctrl-End", E + "[1;5F", ext(117)},
        {"rxvt Ctrl-End", E + "[8^", ext(117)},
        {"PgUp", E + "[5~", ext(73)},
        {"PgDn", E + "[6~", ext(81)},
        {"Ctrl-PgUp", E + "[5;5~", ext(132)},
        {"Ctrl-PgDn", E + "[6;5~", ext(118)},
        {"Ins", E + "[2~", ext(82)},
        {"Del", E + "[3~", ext(83)},
        {"rxvt Shift-Ins", E + "[2$", ext(82)},
        {"rxvt Ctrl-Del", E + "[3^", ext(147)},
        // The keypad in application mode.
        {"keypad Enter", E + "OM", {13}},
        {"keypad 0", E + "Op", {'0'}},
        {"keypad 9", E + "Oy", {'9'}},
        {"keypad minus", E + "Om", {'-'}},
        // Extended reporting modes.
        {"CSI u Alt-a", E + "[97;3u", ext(30)},
        {"CSI u Esc", E + "[27u", {27}},
        {"CSI u Shift-Tab", E + "[9;2u", ext(15)},
        {"modifyOtherKeys Ctrl-A", E + "[27;5;97~", {1}},
        // Ordinary bytes.
        {"letters", "aZ", {'a', 'Z'}},
        {"Backspace 127", "\x7f", {8}},
        {"Ctrl-H", "\x08", {8}},
        {"Enter", "\r", {13}},
        {"Tab", "\t", {9}},
        {"Ctrl-C", "\x03", {3}},
        {"Ctrl-@", std::string(1, '\0'), ext(3)},
        // UTF-8 from the terminal to the PC code page.
        {"e acute", "\xc3\xa9", {130}},
        {"light shade", "\xe2\x96\x91", {176}},
        {"double bar", "\xe2\x95\x91", {186}},
        {"no-break space", "\xc2\xa0", {255}},
        {"euro: not in the code page", "\xe2\x82\xac", {}},
        {"smiley glyph is not Ctrl-A", "\xe2\x98\xba", {}},
        {"house glyph is not Backspace", "\xe2\x8c\x82", {}},
        {"overlong slash", "\xc0\xaf", {}},
        {"stray continuation", "\xa9x", {'x'}},
        {"broken character", "\xc3x", {'x'}},
        // Unknown sequences vanish whole and what follows is intact.
        {"unknown tilde", E + "[99~x", {'x'}},
        {"device attributes reply", E + "[?1;2c", {}},
        {"SGR mouse", E + "[<0;10;5M", {}},
        {"bracketed paste marks", E + "[200~hi" + E + "[201~", {'h', 'i'}},
        {"keypad 5", E + "OE", {}},
        {"linux unknown", E + "[[Zy", {'y'}},
        {"intermediate byte", E + "[1 q", {}},
        {"far too long", E + "[1;2;3;4;5;6;7;8;9;10;11;12;13;14~", {}},
        {"Alt-Ctrl-A", E + "\x01", {}},
        {"Alt with a non-ASCII key", E + "\xc3\xa9z", {'z'}},
        {"focus in", E + "[I", {}},
        // Sequences in a row and broken sequences.
        {"two keys", E + "[A" + E + "OP", ext(72) + ext(59)},
        {"ESC ESC then Up", E + E + "[A", Keys{27} + ext(72)},
        {"sequence cut by Enter", E + "[1;\r", {13}},
        {"sequence cut by ESC", E + "[1" + E + "[B", ext(80)},
        {"Alt-X then x", E + "xx", ext(45) + Keys{'x'}},
    };
    return cases;
}

// Runs each case twice, in one feed and in one feed per byte, and expects the same keys. Time
// stays at 0.0 and expire() is not called, so no case can pass by means of the ESC timeout.
TEST(KeyDecoder, TableWholeAndSplitIntoSingleBytes) {
    for (const Case& c : table()) {
        std::deque<std::uint8_t> out;
        KeyDecoder whole;
        whole.feed(c.bytes, 0.0, out);
        EXPECT_EQ(drain(out), c.keys) << c.name;
        EXPECT_FALSE(whole.holding()) << c.name;

        // Byte by byte, as a slow link delivers them; no time passes.
        KeyDecoder split;
        for (char b : c.bytes) split.feed(std::string(1, b), 0.0, out);
        EXPECT_EQ(drain(out), c.keys) << c.name << " (split)";
        EXPECT_FALSE(split.holding()) << c.name << " (split)";
    }
}

// Each case stops where more bytes could still follow. The decoder must hold it until the deadline
// and then settle it: as ESC, as an Alt key, or as nothing when it is only part of a sequence or
// character.
TEST(KeyDecoder, HeldSequencesSettleWhenTheirTimeIsUp) {
    struct Timed {
        const char* name;
        std::string bytes;
        Keys keys;
    };
    const Timed cases[] = {
        {"lone ESC", E, {27}},
        {"two lone ESCs", E + E, {27, 27}},
        {"ESC [ alone is Alt-[", E + "[", ext(26)},
        {"ESC O alone is Alt-O", E + "O", ext(24)},
        {"partial CSI is dropped", E + "[1;5", {}},
        {"partial linux key is dropped", E + "[[", {}},
        {"partial character is dropped", "\xe2\x96", {}},
    };
    for (const Timed& c : cases) {
        KeyDecoder d(0.25);
        std::deque<std::uint8_t> out;
        d.feed(c.bytes, 10.0, out);
        // A second ESC settles the first at once, so that case gives 27 during the feed and a
        // further 27 at the deadline; the others give nothing before it.
        Keys early = c.bytes == E + E ? Keys{27} : Keys{};
        EXPECT_EQ(drain(out), early) << c.name;
        ASSERT_TRUE(d.holding()) << c.name;
        // The deadline is the time of the feed plus the hold time, 10.0 + 0.25. Both numbers are
        // exact in binary, so the call with 10.25 below meets it without rounding.
        EXPECT_DOUBLE_EQ(d.deadline(), 10.25) << c.name;
        d.expire(10.2, out);
        EXPECT_TRUE(d.holding()) << c.name << ": settled too early";
        // Reaching the deadline is enough; a wait that ends exactly at deadline() must not find
        // the key still held.
        d.expire(10.25, out);
        EXPECT_EQ(drain(out), early.empty() ? c.keys : Keys{27}) << c.name;
        EXPECT_FALSE(d.holding()) << c.name;
        // After settling, decoding starts clean.
        d.feed("a", 11.0, out);
        EXPECT_EQ(drain(out), Keys{'a'}) << c.name;
    }
}

// Alt codes run along each keyboard row, so the position in the string gives the code: t is at
// index 4 of the top row and must give 20, as in the decoder table. The gaps between the rows,
// such as 25 to 30, are why three strings are needed.
TEST(ScanCodes, AltKeysFollowThePcLayout) {
    const std::string top = "qwertyuiop", middle = "asdfghjkl", bottom = "zxcvbnm";
    for (std::size_t i = 0; i < top.size(); ++i) EXPECT_EQ(scan::alt(top[i]), 16 + i) << top[i];
    for (std::size_t i = 0; i < middle.size(); ++i) EXPECT_EQ(scan::alt(middle[i]), 30 + i) << middle[i];
    for (std::size_t i = 0; i < bottom.size(); ++i) EXPECT_EQ(scan::alt(bottom[i]), 44 + i) << bottom[i];
    EXPECT_EQ(scan::alt('X'), 45);
    EXPECT_EQ(scan::alt('9'), 128);
    EXPECT_EQ(scan::alt('\x01'), 0);
    for (int n = 1; n <= 10; ++n) {
        // Each set of ten keys is one unbroken run: key 10 gives 68, 93, 103 and 113. F11 and F12
        // lie outside these runs, at 133 and 134 in the table, so the loop stops at 10.
        EXPECT_EQ(scan::f(n), 58 + n);
        EXPECT_EQ(scan::shift_f(n), 83 + n);
        EXPECT_EQ(scan::ctrl_f(n), 93 + n);
        EXPECT_EQ(scan::alt_f(n), 103 + n);
    }
}

// A terminal keyboard reading a pipe the test writes to, on fake time.
class TerminalKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
    // An end that was never opened or that hang_up() closed is -1 and is skipped, since its old
    // number may belong to another file by now.
    void TearDown() override {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    // The whole string goes in one write and fits the pipe's buffer, so it does not block although
    // nobody reads meanwhile. A failed ASSERT leaves only this helper, not the test that called
    // it.
    void send(const std::string& bytes) {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void hang_up() {
        close(fds_[1]);
        fds_[1] = -1;
    }
    // Stops when no key is ready at the present fake time, so a held sequence is not waited for
    // and stays held.
    Keys read_all(Keyboard& kb) {
        Keys k;
        while (kb.key_available()) k.push_back(kb.read_key());
        return k;
    }

    int fds_[2] = {-1, -1};
    FakeClock clock_;
};

TEST_F(TerminalKeyboardTest, SequenceSplitOverReadsIsOneKey) {
    TerminalKeyboard kb(fds_[0], clock_);
    send(E + "[1");
    EXPECT_FALSE(kb.key_available());
    EXPECT_FALSE(kb.pending());
    send(";5");
    EXPECT_FALSE(kb.key_available());
    send("P");
    EXPECT_EQ(read_all(kb), ext(94));
    EXPECT_EQ(kb.read_key(), -1);
}

TEST_F(TerminalKeyboardTest, ExtendedKeyIsZeroThenScanCode) {
    TerminalKeyboard kb(fds_[0], clock_);
    send(E + "[B" "n");
    ASSERT_TRUE(kb.key_available());
    EXPECT_EQ(kb.read_key(), 0);
    EXPECT_TRUE(kb.key_available());
    EXPECT_EQ(kb.read_key(), 80);
    EXPECT_EQ(kb.read_key(), 'n');
    EXPECT_FALSE(kb.key_available());
}

TEST_F(TerminalKeyboardTest, LoneEscIsTheEscKeyAfterItsTime) {
    TerminalKeyboard kb(fds_[0], clock_, 0.25);
    send(E);
    // Asking for a key is what reads the ESC from the pipe and starts its time; wake_time() below
    // then has a deadline to report.
    EXPECT_FALSE(kb.key_available());
    const double start = clock_.monotonic();
    EXPECT_DOUBLE_EQ(kb.wake_time(), start + 0.25);
    // A key wait without limit must end with the ESC, not hang.
    EXPECT_EQ(wait_key(clock_, kb), 27);
    EXPECT_NEAR(clock_.monotonic() - start, 0.25, 1e-9);
    EXPECT_FALSE(kb.key_available());
    EXPECT_LT(kb.wake_time(), 0);
}

TEST_F(TerminalKeyboardTest, RestOfASequenceInTimeMakesOneKey) {
    TerminalKeyboard kb(fds_[0], clock_, 0.25);
    send(E);
    EXPECT_FALSE(kb.key_available());
    clock_.after(0.1, [&] { send("[A"); });
    EXPECT_EQ(wait_key(clock_, kb, 5.0), 0);
    EXPECT_EQ(kb.read_key(), 72);
}

TEST_F(TerminalKeyboardTest, KeyAfterTheEscTimeIsNotAnAltKey) {
    TerminalKeyboard kb(fds_[0], clock_, 0.25);
    send(E);
    EXPECT_FALSE(kb.key_available());
    // The x comes at 0.5 s, after the ESC has settled at 0.25 s. Joined to the ESC it would have
    // been Alt-X, 0 and 45.
    clock_.after(0.5, [&] { send("x"); });
    EXPECT_EQ(wait_key(clock_, kb, 5.0), 27);
    EXPECT_EQ(wait_key(clock_, kb, 5.0), 'x');

    // Same, but the program was busy and read neither in time: the ESC read
    // earlier still settles as ESC before the later byte joins it.
    send(E);
    EXPECT_FALSE(kb.key_available());
    clock_.sleep(2.0);
    send("x");
    // The held ESC must be settled against the clock before the new byte is decoded; in the other
    // order the result would be {0, 45}.
    EXPECT_EQ(read_all(kb), (Keys{27, 'x'}));
}

TEST_F(TerminalKeyboardTest, EscThenQuickTypingIsNotAnAltKeyByDefault) {
    TerminalKeyboard kb(fds_[0], clock_);
    send(E);
    EXPECT_FALSE(kb.key_available());
    // Passes only while the default hold time is shorter than 0.08 s; a longer one would turn ESC
    // and h into Alt-H, 0 and 35.
    clock_.after(0.08, [&] { send("hello"); });  // a fast typist's next key
    EXPECT_EQ(wait_key(clock_, kb, 5.0), 27);
    EXPECT_EQ(wait_key(clock_, kb, 5.0), 'h');
}

TEST_F(TerminalKeyboardTest, UnfinishedSequenceNeverHangsAndNeverTypes) {
    TerminalKeyboard kb(fds_[0], clock_, 0.25);
    send(E + "[15;");
    // The partial sequence is dropped at its deadline without giving a key, and the wait goes on
    // to its own limit of 3 s and returns -1.
    EXPECT_EQ(wait_key(clock_, kb, 3.0), -1);
    EXPECT_FALSE(kb.pending());
    EXPECT_LT(kb.wake_time(), 0);
    send("q");
    EXPECT_EQ(read_all(kb), Keys{'q'});
}

TEST_F(TerminalKeyboardTest, ClosedTerminalIsNoKeyboard) {
    TerminalKeyboard kb(fds_[0], clock_);
    send("k");
    hang_up();
    // The byte written before the hang-up is still delivered, although the write end is already
    // closed when it is read.
    EXPECT_EQ(read_all(kb), Keys{'k'});
    EXPECT_FALSE(kb.present());
    EXPECT_EQ(kb.wait_fd(), -1);
    EXPECT_EQ(wait_key(clock_, kb), -1);  // at once; a fake wait would abort
}

TEST_F(TerminalKeyboardTest, DiscardDropsTypedKeys) {
    TerminalKeyboard kb(fds_[0], clock_);
    send("abc" + E + "[A");
    ASSERT_TRUE(kb.key_available());
    // At this point input lies in three places: decoded keys not yet read, bytes still in the
    // pipe, and an ESC that nothing has completed. discard() must clear them all; a forgotten ESC
    // would turn the g into Alt-G, 0 and 34.
    send("def" + E);
    kb.discard();
    EXPECT_FALSE(kb.key_available());
    EXPECT_LT(kb.wake_time(), 0);  // the held ESC went too
    send("g");
    EXPECT_EQ(read_all(kb), Keys{'g'});
}

TEST_F(TerminalKeyboardTest, RealWaitIsWokenByTheTerminal) {
    RealClock real;
    TerminalKeyboard kb(fds_[0], real);
    send(E + "[21~");
    // The bytes are in the pipe before the wait starts, so it can return at once; the 60 s are
    // reached only if the wait fails to notice the keyboard's input.
    EXPECT_TRUE(real.wait({&kb}, 60.0));
    EXPECT_EQ(read_all(kb), ext(68));
}

TEST(FakeKeyboard, DeliversTypedAndPressedKeysWhenScheduled) {
    FakeClock clock;
    FakeKeyboard kb;
    const double start = clock.monotonic();
    // press() gives an extended key as two reads, 0 and then 59, while type() gives the characters
    // as they are.
    clock.after(5, [&] {
        kb.press(scan::f(1));
        kb.type("Y");
    });
    EXPECT_EQ(wait_key(clock, kb), 0);
    EXPECT_NEAR(clock.monotonic() - start, 5, 1e-9);
    EXPECT_EQ(kb.read_key(), 59);
    EXPECT_EQ(kb.read_key(), 'Y');
    EXPECT_EQ(kb.read_key(), -1);
    EXPECT_EQ(wait_key(clock, kb, 2.0), -1);
    kb.type("zz");
    kb.discard();
    EXPECT_EQ(kb.unread(), 0u);
}

TEST(HeadlessKeyboard, AnswersAtOnceWithNothing) {
    FakeClock clock;
    HeadlessKeyboard kb;
    EXPECT_FALSE(kb.key_available());
    EXPECT_EQ(kb.read_key(), -1);
    // Without a limit a wait could last for ever, so the missing keyboard must end it at once;
    // waits() being 0 shows that the clock was not asked to wait.
    EXPECT_EQ(wait_key(clock, kb), -1);
    EXPECT_EQ(clock.waits(), 0u);
}

}  // namespace
}  // namespace cvn::platform
