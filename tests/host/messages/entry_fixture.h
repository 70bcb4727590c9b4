// A caller writing messages: the message-base board of msgbase_fixture.h
// with a user file (so addressees can be looked up), the caller's posting
// settings, and helpers that run an entry command on typed keys.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "global/user.h"
#include "host/messages/entry.h"
#include "host/messages/line_editor.h"
#include "host/session/output.h"
#include "tests/host/messages/msgbase_fixture.h"

namespace cvn::test {

// Writing messages, for a fixture made of a HostFixture, CallerIo,
// MenuBoard and MessageBoard.
template <class F>
class EntryKit {
public:
    // The caller's posting settings, three users, conference 1 current.
    void entry_defaults() {
        auto& u = self().h.session.user;
        u.POST_LINES = 50;
        u.TERMINATOR.clear();
        u.SCRL_LINES = 0;  // no "More: " in the middle of a test
        write_users({"JOHN SMITH", "MARY JONES", "SYSOP"});
        SELECT_CONFERENCE(self().h, 1);
    }

    void write_users(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        std::vector<std::uint8_t> b;
        for (const auto& n : names) {
            USERRECORD u;
            u.NAME = n;
            u.PASSWORD = "SECRET";
            u.ACCESSLEVEL = 20;
            const auto r = u.bytes();
            b.insert(b.end(), r.begin(), r.end());
        }
        ASSERT_EQ(platform::write_file_bytes(self().board("USERFILE.CVN"), b), 0);
    }

    // FLAGS of conference k's record (ECHO_MESS 0x01, ALLOW_ALIAS 0x02).
    void set_conference_flags(int k, std::uint8_t flags) {
        std::vector<std::uint8_t> b;
        ASSERT_EQ(platform::read_file_bytes(self().board("CONFRNCE.CVN"), b), 0);
        b[static_cast<std::size_t>(k) * CONFERENCE_TYPE::SIZE + 165] = flags;
        ASSERT_EQ(platform::write_file_bytes(self().board("CONFRNCE.CVN"), b), 0);
        SELECT_CONFERENCE(self().h, self().h.session.conference);
    }

    // Text lines of message i (0-based) of conference k as stored, without
    // the empty line after the final carriage return.
    std::vector<std::string> stored_lines(int k, std::size_t i) {
        RawBase r = self().raw(k);
        if (!r.ok || i >= r.messages.size()) return {"<missing>"};
        return raw_lines(r.messages[i]);
    }

    // The caller's keys, then the carrier drops once they are used up and
    // the host waits on (well before the inactivity logoff).
    void type_then_hang_up(const std::string& keys) {
        self().line.type(keys);
        self().clock.after(30, [this] { self().line.set_carrier(false); });
    }

    // A public message to All in the current conference: header answers,
    // then the text keys (ending the entry), then the editor keys.
    std::string post_public(const std::string& subject, const std::string& text_and_editor) {
        self().line.type("\r" + subject + "\r" + text_and_editor);
        host::POST_COMMAND(self().h);
        return self().sent();
    }

    // A path as a stored DOS name writes it: a preset post's "/" separates
    // its fields, so a file name holds none.
    static std::string dos(std::string path) {
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }

    static std::string repeat(char c, std::size_t n) { return std::string(n, c); }

    // Subjects of the messages shown ("Subj: ..."), in order.
    static std::vector<std::string> subjects(const std::string& out) {
        std::vector<std::string> r;
        for (std::size_t p = out.find("Subj: "); p != std::string::npos; p = out.find("Subj: ", p + 1))
            r.push_back(out.substr(p + 6, out.find('\r', p) - p - 6));
        return r;
    }
    void become(const std::string& name) { self().h.session.user.NAME = name; }

    // Colour on, each category its own colour (category i is colour number i).
    void colours_on() {
        SETBIT(self().h.session.user.FLAGS, U_COLOR, true);
        for (std::size_t i = 1; i <= 7; ++i) self().h.session.user.COLOR[i] = static_cast<std::uint8_t>(i);
        for (std::size_t i = 1; i <= 7; ++i) {
            FORGET_LAST_COLOR(self().h);
            colour_code_[i] = CATEGORY_COLOUR(self().h, static_cast<int>(i));
        }
        FORGET_LAST_COLOR(self().h);
    }

    struct Painted {
        std::string text;
        int colour;  // the category in force where the text starts
    };

    // Each text found in turn in out, after the previous one, with the
    // colour sequence sent last before it.
    void expect_painted(const std::string& out, const std::vector<Painted>& parts) {
        std::size_t at = 0;
        for (const Painted& p : parts) {
            at = out.find(p.text, at);
            ASSERT_NE(at, std::string::npos) << "'" << p.text << "' not found after the texts before it\n" << out;
            // The last colour sequence before it (the screen clear is no colour).
            std::size_t e = out.rfind('\x1b', at);
            while (e != std::string::npos && out.find('m', e) > out.find('J', e)) e = e == 0 ? std::string::npos : out.rfind('\x1b', e - 1);
            ASSERT_NE(e, std::string::npos) << p.text;
            EXPECT_EQ(out.substr(e, out.find('m', e) + 1 - e), colour_code_[static_cast<std::size_t>(p.colour)])
                << "'" << p.text << "' should be in colour " << p.colour;
            at += p.text.size();
        }
    }

private:
    F& self() { return static_cast<F&>(*this); }
    const F& self() const { return static_cast<const F&>(*this); }
    std::array<std::string, 8> colour_code_{};
};

class EntryFixture : public HostFixture,
                     public CallerIo<EntryFixture>,
                     public MenuBoard<EntryFixture>,
                     public MessageBoard<EntryFixture>,
                     public EntryKit<EntryFixture> {
protected:
    EntryFixture() {
        caller_defaults();
        logged_on_caller();
        message_conferences();
        entry_defaults();
    }
    void SetUp() override { remote_caller(); }
};

}  // namespace cvn::test
