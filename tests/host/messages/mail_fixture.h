// A caller with letters: the message board of entry_fixture.h with helpers
// that put letters into the mail conference and run a command on answers
// that arrive one second apart (the prompts drop keys typed ahead).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/host/messages/entry_fixture.h"
#include "host/messages/base.h"

namespace cvn::test {

class MailFixture : public EntryFixture {
protected:
    MailFixture() {
        write_users({"ANN BAKER", "JOHN SMITH", "MARY JONES", "SYSOP"});
        // SAVE_MESSAGE reselects what was current; the mail conference has
        // a menu too.
    }

    // A letter saved into conference 0; the current conference is kept.
    void letter(const std::string& to, const std::string& from, const std::string& subject,
                const std::vector<std::string>& lines = {"Dear you"}, std::uint8_t flags = 0,
                std::uint8_t board = 0) {
        MESSAGE_RECORD_TYPE m = outgoing(subject, to);
        m.WHOFROM = from;
        m.REAL_NAME = from;
        m.FLAGS = flags;
        m.BOARDNO = board;
        h.messages.quiet_save = true;
        ASSERT_TRUE(host::SAVE_MESSAGE(h, m, lines, false, 0));
        h.messages.quiet_save = false;
    }

    // Runs f with the answers arriving one second apart; what was sent.
    std::string answering(const std::vector<std::string>& answers, const std::function<void()>& f) {
        double t = 0;
        for (const std::string& a : answers) line.type_after(clock, t += 1, a);
        f();
        return sent();
    }

};

}  // namespace cvn::test
