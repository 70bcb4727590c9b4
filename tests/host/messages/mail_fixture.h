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

// Letters in the mail conference, for a fixture made of the entry parts.
template <class F>
class MailKit {
public:
    // A letter saved into conference 0; the current conference is kept.
    void letter(const std::string& to, const std::string& from, const std::string& subject,
                const std::vector<std::string>& lines = {"Dear you"}, std::uint8_t flags = 0,
                std::uint8_t board = 0) {
        MESSAGE_RECORD_TYPE m = F::outgoing(subject, to);
        m.WHOFROM = from;
        m.REAL_NAME = from;
        m.FLAGS = flags;
        m.BOARDNO = board;
        auto& h = self().h;
        h.messages.quiet_save = true;
        ASSERT_TRUE(host::SAVE_MESSAGE(h, m, lines, false, 0));
        h.messages.quiet_save = false;
    }

    // Runs f with the answers arriving one second apart; what was sent.
    std::string answering(const std::vector<std::string>& answers, const std::function<void()>& f) {
        double t = 0;
        for (const std::string& a : answers) self().line.type_after(self().clock, t += 1, a);
        f();
        return self().sent();
    }

private:
    F& self() { return static_cast<F&>(*this); }
};

class MailFixture : public HostFixture,
                    public CallerIo<MailFixture>,
                    public MenuBoard<MailFixture>,
                    public MessageBoard<MailFixture>,
                    public EntryKit<MailFixture>,
                    public MailKit<MailFixture> {
protected:
    MailFixture() {
        caller_defaults();
        logged_on_caller();
        message_conferences();
        entry_defaults();
        write_users({"ANN BAKER", "JOHN SMITH", "MARY JONES", "SYSOP"});
    }
    void SetUp() override { remote_caller(); }
};

}  // namespace cvn::test
