// A caller in front of a board whose conferences keep their message bases
// in the scratch board; raw_base.h reads the files back independently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "global/messages.h"
#include "host/messages/base.h"
#include "tests/host/menus/menus_fixture.h"
#include "platform/files.h"
#include "tests/host/messages/raw_base.h"

namespace cvn::test {

// Message bases in the conferences of a MenuBoard, for a fixture made of a
// HostFixture, CallerIo and MenuBoard.
template <class F>
class MessageBoard {
public:
    // Conferences 0..3 in the scratch board, each with a menu, and the
    // caller allowed to post in 1..3.
    void message_conferences() {
        auto& f = self();
        f.write_conferences(3);
        for (int k = 1; k <= 3; ++k) SET_CONF_ACCESS(f.h.session.user.M_ACCESS, k, 2);
        // Selecting a conference loads its menu, so every one has a menu.
        for (int k = 0; k <= 3; ++k) f.write_menus(k, {F::menu({{'G', 0, "BYE", "Goodbye"}})});
    }

    std::string msg_file(int k) const { return self().menu_dir(k) + "/CONF" + std::to_string(k) + ".MSG"; }
    std::string idx_file(int k) const { return self().menu_dir(k) + "/CONF" + std::to_string(k) + ".IDX"; }
    RawBase raw(int k) const { return read_raw_base(msg_file(k), idx_file(k)); }
    std::vector<std::uint8_t> bytes_of(const std::string& path) const {
        std::vector<std::uint8_t> b;
        platform::read_file_bytes(path, b);
        return b;
    }

    static MESSAGE_RECORD_TYPE outgoing(const std::string& subject, const std::string& to = "All") {
        MESSAGE_RECORD_TYPE m;
        m.WHOFROM = "JOHN SMITH";
        m.WHOTO = to;
        m.SUBJECT = subject;
        m.REAL_NAME = "JOHN SMITH";
        m.BOARDNO = 1;
        m.DATETIME = 0x5A6B1234;
        return m;
    }

    // Saves messages "Message 1".."Message n" of one line each into
    // conference k, which becomes current.
    void post(int k, int n) {
        auto& h = self().h;
        SELECT_CONFERENCE(h, k);
        for (int i = 1; i <= n; ++i)
            ASSERT_TRUE(host::SAVE_MESSAGE(h, outgoing("Message " + std::to_string(i)),
                                           {"Text of message " + std::to_string(i)}));
    }

    // Writes a base with the record codecs: one header and text per entry,
    // with the sequence numbers given.
    void write_base(int k, const std::vector<std::int32_t>& seqs, const std::vector<std::string>& lines = {"Hello"}) {
        MessageBaseImage base = empty_message_base(seqs.empty() ? 0 : seqs.back());
        for (std::int32_t s : seqs) {
            MESSAGE_RECORD_TYPE m = outgoing("Seq " + std::to_string(s));
            m.SEQ_NO = s;
            base.append(m, lines);
        }
        ASSERT_EQ(platform::write_file_bytes(msg_file(k), base.msg), 0);
        ASSERT_EQ(platform::write_file_bytes(idx_file(k), base.idx), 0);
    }

private:
    F& self() { return static_cast<F&>(*this); }
    const F& self() const { return static_cast<const F&>(*this); }
};

class MessageFixture : public HostFixture,
                       public CallerIo<MessageFixture>,
                       public MenuBoard<MessageFixture>,
                       public MessageBoard<MessageFixture> {
protected:
    MessageFixture() {
        caller_defaults();
        logged_on_caller();
        message_conferences();
    }
    void SetUp() override { remote_caller(); }
};

}  // namespace cvn::test
