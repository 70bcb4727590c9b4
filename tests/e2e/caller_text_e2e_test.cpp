// What one caller types, shown to another caller and to the sysop, on a
// two-node board made by cvninit behind one cvmodem: escape sequences,
// bells and macro codes typed into a name, a city, a phone number, an
// alias, an addressee, a subject and a message reach nobody as anything but
// text. Then the user file under two callers: one new name registered on
// both nodes at once, another user's alias tried as a name, and a known
// user without a password typing his city and phone again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board_util.h"
#include "global/bitmap.h"
#include "global/config.h"
#include "global/text.h"
#include "tests/host/messages/raw_base.h"
#include "tmux_pane.h"

namespace cvn::e2e {
namespace {

// A text as stored and shown: the control characters taken out.
std::string without_controls(const std::string& typed) {
    std::string out;
    for (char ch : typed)
        if (static_cast<unsigned char>(ch) >= 32) out.push_back(ch);
    return out;
}

bool has_control(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 32; });
}

// Node 1 and node 2 of a cvninit board behind one modem bank, callers
// through it, with the board's aliases and extended characters turned on.
// Nodes are started by the tests: a caller rings the first free modem, so a
// node started alone takes the next call.
class TwoNodes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(board.init_code, 0) << board.init_output();
        for (int node = 1; node <= 2; ++node) {
            const std::string file = board.path("CNFIG" + std::to_string(node) + ".CVN");
            std::vector<std::uint8_t> b;
            ASSERT_EQ(platform::read_file_bytes(file, b), 0) << file;
            CONFIG_RECORD c = CONFIG_RECORD::from_bytes(b);
            SETBIT(c.FLAGS, EXTENDED_CHARS, true);
            SETBIT(c.FLAGS, SYSTEM_ALIAS, true);
            const auto out = c.bytes();
            ASSERT_EQ(platform::write_file_bytes(file, out), 0);
        }
        bank = std::make_unique<BoardBank>(board, 2);
        ASSERT_TRUE(bank->ok()) << bank->log();
    }
    void TearDown() override {
        for (pid_t& p : hosts)
            if (!stop_node(p)) ADD_FAILURE() << "a node did not stop on SIGTERM";
        if (HasFailure()) {
            std::fprintf(stderr, "log:\n%s\ncvmodem:\n%s\n", board.log_text().c_str(), bank ? bank->log().c_str() : "");
            for (int n = 1; n <= 2; ++n)
                std::fprintf(stderr, "cvpro %d:\n%s\n", n, slurp(node_output(n)).c_str());
            for (const auto& c : calls)
                if (c) std::fprintf(stderr, "a caller saw:\n%s\n", c->seen().c_str());
        }
    }
    std::string node_output(int node) const { return board.root + "/cvpro" + std::to_string(node) + ".out"; }

    int attached() const { return count_of(bank->log(), "host attached"); }
    // Node `node` without a terminal; true once the bank has it attached.
    bool start_headless(int node) {
        const int before = attached();
        hosts[node - 1] = spawn(node_spawn(board.work, {std::to_string(node)}, node_output(node)));
        return hosts[node - 1] > 0 && eventually([&] { return attached() > before; }, 30);
    }
    Call* call() {
        auto line = answered_caller(bank->addr(), 40);
        if (!line) return nullptr;
        calls.push_back(std::make_unique<Call>(std::move(line), 30));
        return calls.back().get();
    }
    // Name, the new caller's "Continue", password twice, city and phone:
    // ends at the settings form's prompt. `shown` is the name as the board
    // echoes it back.
    static bool new_caller_to_settings(Call& c, const std::string& typed, const std::string& shown,
                                       const std::string& city = "Springfield IL",
                                       const std::string& phone = "555-123-4567") {
        if (!c.expect("Enter your First and Last Name: ")) return false;
        c.type(typed + "\r");
        if (!c.expect("You are: " + shown) || !c.expect("?: ")) return false;
        c.type("C\r");
        return passwords_and_contact(c, "SECRET", city, phone);
    }
    static bool passwords_and_contact(Call& c, const std::string& password, const std::string& city,
                                      const std::string& phone) {
        const std::pair<std::string, std::string> steps[] = {
            {"Enter password for future use: ", password + "\r"},
            {"Enter again for verification : ", password + "\r"},
            {"Where are you calling from [City State]: ", city + "\r"},
            {"Phone Number: ", phone + "\r"},
            {"Select (?=List Blank=quit): ", ""},
        };
        for (const auto& [text, answer] : steps) {
            if (!c.expect(text)) return false;
            if (!answer.empty()) c.type(answer);
        }
        return true;
    }
    // Setting 13, the alias; back at the settings prompt. `refused` when
    // the board is to keep the old one.
    static bool sets_alias(Call& c, const std::string& alias, bool refused = false) {
        c.type("13\r");
        if (!c.expect("Alias Name: ")) return false;
        c.type(alias + "\r");
        if (refused && !c.expect("Name already exists.  Alias unchanged.")) return false;
        return c.expect("Select (?=List Blank=quit): ");
    }
    // Leaves the settings form and comes to the main menu, answering any
    // page prompt on the way.
    static bool to_main_menu(Call& c) {
        c.type("\r");
        return at_main_menu(c);
    }
    static bool at_main_menu(Call& c) {
        for (;;) {
            const int got = c.expect_any({MAIN_PROMPT, "More: "});
            if (got < 0) return false;
            if (got == 0) return true;
            c.type("Y");
        }
    }
    static bool goodbye(Call& c) {
        c.type("G");
        return c.expect("Thanks for calling, ") && c.hung_up();
    }
    static const USERRECORD* user(const std::vector<USERRECORD>& users, const std::string& name) {
        for (const auto& u : users)
            if (u.NAME == name) return &u;
        return nullptr;
    }

    InitBoard board{2};
    std::unique_ptr<BoardBank> bank;
    pid_t hosts[2] = {-1, -1};
    std::vector<std::unique_ptr<Call>> calls;
};

// Node 1 on the sysop's console, a real terminal in a tmux pane.
class CallerText : public TwoNodes {
protected:
    void SetUp() override {
        if (!Pane::available()) GTEST_SKIP() << "tmux is not installed";
        TwoNodes::SetUp();
        if (HasFatalFailure()) return;
        pane = std::make_unique<Pane>("callertext");
        const std::string command = "cd " + board.root + " && exec env -u CVNCOM1 -u CVNCOM2 -u CVNLOG -u DSZLOG CVNPATH=" +
                                    board.work + " " + bin("cvpro") + " 1 2> " + node_output(1);
        ASSERT_TRUE(pane->start(command));
        ASSERT_TRUE(eventually([&] { return attached() == 1; }, 30)) << bank->log();
    }
    void TearDown() override {
        if (HasFailure() && pane) std::fprintf(stderr, "console:\n%s\n", pane->text().c_str());
        pane.reset();  // ends node 1 with its terminal
        TwoNodes::TearDown();
    }
    std::unique_ptr<Pane> pane;
};

// Every text the first caller types holds an escape sequence, a bell and
// macro codes that would show the reader's own name, the conference, the
// date or a colour if they ran in the reader's session.
const std::string NAME_TYPED = "Zed\x1b[2J ~unw\x07";
const std::string NAME_SHOWN = "ZED[2J ~UNW";
const std::string CITY_TYPED = "Caf\xe9\x1b]2;owned\x07 ~D";
const std::string PHONE_TYPED = "555\x1b[5m0100";
const std::string ALIAS_TYPED = "Ace\x1b[1m~unw\x07";
const std::string TO_TYPED = "~unw\x1b[4m";
const std::string SUBJECT_TYPED = "Hi\x1b[2J ~UNW ~CCN\x07";
const std::string LINE_TYPED = "Look\x1b[31m ~C4red ~UNW at ~D\x07";

TEST_F(CallerText, EscapesBellsAndMacrosTypedByOneCallerReachTheOtherAndTheSysopAsText) {
    // Caller A on node 1, the console's node.
    Call* a = call();
    ASSERT_NE(a, nullptr) << "node 1 did not answer";
    ASSERT_TRUE(new_caller_to_settings(*a, NAME_TYPED, NAME_SHOWN, CITY_TYPED, PHONE_TYPED));
    ASSERT_TRUE(sets_alias(*a, ALIAS_TYPED));
    ASSERT_TRUE(to_main_menu(*a));

    // The console's status line names him as he typed himself, the escape
    // sequence without its ESC (with it, the terminal would have cleared
    // the screen instead).
    EXPECT_TRUE(eventually([&] { return pane->row(1).find(NAME_SHOWN) != std::string::npos; }, 20))
        << pane->text();
    // F1 (xterm: ESC O P): the caller's record on the console, his city
    // and phone as he typed them.
    pane->send_bytes("\x1bOP");
    EXPECT_TRUE(eventually(
        [&] {
            const std::string t = pane->text();
            return t.find("On-Line : " + NAME_SHOWN) != std::string::npos &&
                   t.find("]2;owned ~D") != std::string::npos &&
                   t.find("Phone : " + without_controls(PHONE_TYPED)) != std::string::npos;
        },
        20))
        << pane->text();

    a->type("P");
    ASSERT_TRUE(a->expect("(CR for all): "));
    a->type(TO_TYPED + "\r");
    ASSERT_TRUE(a->expect("Subject: "));
    a->type(SUBJECT_TYPED + "\r");
    ASSERT_TRUE(a->expect(" 1: "));
    a->type(LINE_TYPED + "\r");
    ASSERT_TRUE(a->expect(" 2: "));
    a->type("\r");
    ASSERT_TRUE(a->expect("Edit (? for choices): "));
    a->type("S\r");
    ASSERT_TRUE(a->expect("Saving #"));
    ASSERT_TRUE(at_main_menu(*a));

    // What was stored: the typed texts less their control characters; the
    // character above 127 stays (extended characters are on).
    {
        const auto users = board.users();
        const USERRECORD* zed = user(users, NAME_SHOWN);
        ASSERT_NE(zed, nullptr) << "no record named " << NAME_SHOWN;
        EXPECT_EQ(zed->CALLING_FROM, without_controls(CITY_TYPED));
        EXPECT_EQ(zed->PHONE_NUMBER, without_controls(PHONE_TYPED));
        EXPECT_EQ(upper(zed->ALIAS), upper(without_controls(ALIAS_TYPED)));
        for (const std::string* f : {&zed->NAME, &zed->CALLING_FROM, &zed->PHONE_NUMBER, &zed->ALIAS})
            EXPECT_FALSE(has_control(*f)) << *f;
    }
    const std::string dir = board.root + "/MESSAGES";
    const test::RawBase base = test::read_raw_base(dir + "/GENERAL.MSG", dir + "/GENERAL.IDX");
    ASSERT_TRUE(base.ok);
    ASSERT_FALSE(base.messages.empty());
    // The board's own welcome messages come first.
    const test::RawMessage& m = base.messages.back();
    const std::string number = std::to_string(m.seq);
    EXPECT_EQ(upper(m.to), upper(without_controls(TO_TYPED)));
    EXPECT_EQ(m.subject, without_controls(SUBJECT_TYPED));
    EXPECT_EQ(test::raw_lines(m), std::vector<std::string>{without_controls(LINE_TYPED)});
    EXPECT_EQ(m.from, NAME_SHOWN);
    const std::string to_stored = m.to;

    // Caller B on node 2 while A stays on: he reads the message, lists the
    // users and the log of calls.
    ASSERT_TRUE(start_headless(2)) << bank->log();
    Call* b = call();
    ASSERT_NE(b, nullptr) << "node 2 did not answer";
    ASSERT_EQ(register_caller(*b, "BEA READER"), "");
    const std::size_t raw_from = b->caller().got().size();

    b->type("R");
    ASSERT_TRUE(b->expect("]: "));
    const std::size_t shown_from = b->seen().size();
    b->type(number + "\r");
    ASSERT_TRUE(b->expect("Subj: "));
    ASSERT_TRUE(b->expect("]: ")) << "the read prompt after the message";
    const std::string message = b->seen().substr(shown_from);
    b->type("Q\r");
    ASSERT_TRUE(at_main_menu(*b));
    // Shown as stored, and none of its macros run for the reader: not his
    // name, not the conference's, no date.
    EXPECT_NE(message.find("Subj: " + without_controls(SUBJECT_TYPED)), std::string::npos) << message;
    EXPECT_NE(message.find(to_stored), std::string::npos) << message;
    EXPECT_NE(message.find(without_controls(LINE_TYPED)), std::string::npos) << message;
    EXPECT_NE(message.find(NAME_SHOWN), std::string::npos) << message;
    EXPECT_EQ(upper(message).find("BEA READER"), std::string::npos) << message;
    EXPECT_EQ(count_of(message, "General"), 1) << "the header's conference only" << message;
    EXPECT_EQ(count_of(message, "January"), 1) << "the header's date only" << message;
    const int codes = count_of(to_stored + NAME_SHOWN + SUBJECT_TYPED + LINE_TYPED, "~");
    EXPECT_EQ(count_of(message, "~"), codes) << "each typed code shown once, no other" << message;

    // The quick scan's row of the message.
    b->type("Q");
    ASSERT_TRUE(b->expect("Start #"));
    ASSERT_TRUE(b->expect("]: "));
    b->type(number + "\r");
    ASSERT_TRUE(b->expect("Msg#    Ref#    To              From            Subject"));
    ASSERT_TRUE(b->expect(without_controls(SUBJECT_TYPED))) << "the quick scan";
    ASSERT_TRUE(at_main_menu(*b));

    b->type("U");
    ASSERT_TRUE(b->expect("All users, Log of calls, or Search? "));
    b->type("A");
    ASSERT_TRUE(b->expect("Name                  Last Called"));
    ASSERT_TRUE(b->expect("BEA READER"));
    ASSERT_TRUE(b->expect(NAME_SHOWN));
    ASSERT_TRUE(at_main_menu(*b));

    // The sysop still sees A's name as typed.
    EXPECT_NE(pane->row(1).find(NAME_SHOWN), std::string::npos) << pane->text();
    // A's call goes into the log as it ends.
    EXPECT_TRUE(goodbye(*a));
    ASSERT_TRUE(eventually([&] { return board.logged("OFF LINE") >= 1; }, 20)) << board.log_text();
    b->type("U");
    ASSERT_TRUE(b->expect("All users, Log of calls, or Search? "));
    b->type("L");
    ASSERT_TRUE(b->expect("ON LINE: " + NAME_SHOWN)) << "the log of calls";
    ASSERT_TRUE(at_main_menu(*b));

    // B's line, byte for byte: A's texts arrived whole with nothing between
    // their characters, and no bell came at all.
    const std::string raw = b->caller().got().substr(raw_from);
    for (const std::string& t : {without_controls(SUBJECT_TYPED), without_controls(LINE_TYPED), NAME_SHOWN, to_stored})
        EXPECT_NE(raw.find(t), std::string::npos) << "not on the line as typed: " << t;
    EXPECT_EQ(raw.find('\x07'), std::string::npos) << "a bell reached the reader";
    for (const char* seq : {"\x1b[2J ~", "\x1b]2;", "\x1b[31m ~", "\x1b[4m"})
        EXPECT_EQ(raw.find(seq), std::string::npos) << "a typed escape sequence reached the reader";
    EXPECT_TRUE(goodbye(*b));

    // B calls again with node 2 down, so on the console's node: the sysop
    // watches him read A's message.
    ASSERT_TRUE(stop_node(hosts[1]));
    hosts[1] = -1;
    b = call();
    ASSERT_NE(b, nullptr) << "node 1 did not answer again";
    ASSERT_TRUE(b->expect("Enter your First and Last Name: "));
    b->type("bea reader\r");
    ASSERT_TRUE(b->expect("Password: "));
    b->type("secret\r");
    ASSERT_TRUE(at_main_menu(*b));
    EXPECT_TRUE(eventually([&] { return pane->row(1).find("BEA READER") != std::string::npos; }, 20))
        << pane->text();
    b->type("R");
    ASSERT_TRUE(b->expect("]: "));
    b->type(number + "\r");
    ASSERT_TRUE(b->expect("Subj: "));
    ASSERT_TRUE(b->expect("]: "));
    EXPECT_TRUE(eventually(
        [&] {
            const std::string t = pane->text();
            return t.find("To: " + to_stored) != std::string::npos && t.find("From: " + NAME_SHOWN) != std::string::npos &&
                   t.find("Subj: " + without_controls(SUBJECT_TYPED)) != std::string::npos &&
                   t.find(without_controls(LINE_TYPED)) != std::string::npos;
        },
        20))
        << pane->text();
    b->type("Q\r");
    ASSERT_TRUE(at_main_menu(*b));
    EXPECT_TRUE(goodbye(*b));
}

// One new name typed on both nodes: both callers pass the first look-up
// and fill in the form, then both ask to be sorted in at the same moment.
TEST_F(TwoNodes, OneNewNameRegisteredOnTwoNodesAtOnceEndsWithOneRecord) {
    ASSERT_TRUE(start_headless(1));
    ASSERT_TRUE(start_headless(2));
    Call* c[2] = {call(), call()};
    ASSERT_NE(c[0], nullptr);
    ASSERT_NE(c[1], nullptr);
    for (Call* k : c) ASSERT_TRUE(new_caller_to_settings(*k, "sam same", "SAM SAME"));
    c[0]->type("\r");
    c[1]->type("\r");
    int winner = -1, loser = -1;
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(c[k]->expect("Sorting you into the user list..."));
        const int got = c[k]->expect_any({"That name was just taken by another caller.  Please enter another.", "Good "});
        ASSERT_GE(got, 0) << "caller " << k;
        (got == 0 ? loser : winner) = k;
    }
    ASSERT_GE(winner, 0) << "nobody registered";
    ASSERT_GE(loser, 0) << "both registered the name";
    EXPECT_TRUE(at_main_menu(*c[winner]));
    // The loser is asked for a name again and registers another.
    ASSERT_TRUE(new_caller_to_settings(*c[loser], "sam other", "SAM OTHER"));
    ASSERT_TRUE(to_main_menu(*c[loser]));

    const auto users = board.users();
    EXPECT_EQ(board.user_file_size(), 2 * USERRECORD::SIZE);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].NAME, "SAM OTHER");
    EXPECT_EQ(users[1].NAME, "SAM SAME");
    for (Call* k : c) EXPECT_TRUE(goodbye(*k));
}

// A caller may not register as the alias another user goes by, nor take
// another user's name as his alias.
TEST_F(TwoNodes, AnotherUsersAliasIsNoNewNameNorAnotherUsersNameAnAlias) {
    ASSERT_TRUE(start_headless(1));
    Call* a = call();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(new_caller_to_settings(*a, "anna one", "ANNA ONE"));
    ASSERT_TRUE(sets_alias(*a, "The Boss"));
    ASSERT_TRUE(to_main_menu(*a));

    // B on the other node while Anna is on.
    ASSERT_TRUE(start_headless(2));
    Call* b = call();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->expect("Enter your First and Last Name: "));
    b->type("the boss\r");
    ASSERT_TRUE(b->expect("That name is already in use.  Please use your own name."));
    EXPECT_EQ(b->rest().find("You are: "), std::string::npos);
    ASSERT_TRUE(new_caller_to_settings(*b, "ben two", "BEN TWO"));
    EXPECT_EQ(b->seen().find("Glad to have you with us."), b->seen().rfind("Glad to have you with us."))
        << "registration began once, for his own name";
    ASSERT_TRUE(sets_alias(*b, "Anna One", true));
    ASSERT_TRUE(to_main_menu(*b));

    const auto users = board.users();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].NAME, "ANNA ONE");
    EXPECT_EQ(upper(users[0].ALIAS), "THE BOSS");
    EXPECT_EQ(users[1].NAME, "BEN TWO");
    EXPECT_EQ(trim(users[1].ALIAS), "");
    EXPECT_TRUE(goodbye(*b));
    EXPECT_TRUE(goodbye(*a));
    // The log is written out as each call ends.
    EXPECT_TRUE(eventually([&] { return board.logged("OFF LINE") >= 2; }, 20)) << board.log_text();
    EXPECT_EQ(board.logged("THE BOSS >> refused: another user's alias <<"), 1) << board.log_text();
}

// A user the sysop entered without a password chooses one at his first
// call and types his city and phone again: what he typed is what the file
// keeps.
TEST_F(TwoNodes, KnownUserWithoutPasswordKeepsTheCityAndPhoneHeTypesAgain) {
    {
        std::vector<std::uint8_t> cb;
        ASSERT_EQ(platform::read_file_bytes(board.path("CNFIG1.CVN"), cb), 0);
        const CONFIG_RECORD cfg = CONFIG_RECORD::from_bytes(cb);
        USERRECORD u;
        u.NAME = "OLD TIMER";
        u.CALLING_FROM = "Oldtown";
        u.PHONE_NUMBER = "555-000-0000";
        u.ACCESSLEVEL = std::max<int>(cfg.SECURITY[7], 10);
        u.TIME_ALLOWED = 60;
        u.SCRL_LINES = 23;
        SETBIT(u.FLAGS, U_HOT_KEYS, true);
        const auto r = u.bytes();
        ASSERT_EQ(platform::write_file_bytes(board.path("USERFILE.CVN"), r), 0);
    }
    ASSERT_TRUE(start_headless(1));
    Call* c = call();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->expect("Enter your First and Last Name: "));
    c->type("old timer\r");
    ASSERT_TRUE(passwords_and_contact(*c, "FRESH", "Newtown NM", "555-999-8888"));
    EXPECT_EQ(c->seen().find("Your name is not in the userfile."), std::string::npos);
    ASSERT_TRUE(to_main_menu(*c));
    ASSERT_TRUE(goodbye(*c));
    ASSERT_TRUE(eventually([&] { return board.logged("OFF LINE") >= 1; }, 20)) << board.log_text();

    const auto users = board.users();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].NAME, "OLD TIMER");
    EXPECT_EQ(users[0].PASSWORD, "FRESH");
    EXPECT_EQ(users[0].CALLING_FROM, "Newtown NM");
    EXPECT_EQ(users[0].PHONE_NUMBER, "555-999-8888");
}

}  // namespace
}  // namespace cvn::e2e
