// What the full-screen editor sends a caller while he types: 1,000
// characters of words into a message of at most 20 lines must cost less
// than 3 bytes on the line for each character typed, because only what
// changed on a row is drawn again. Counted in bytes written to the line (no
// timing), with colour on and off; the first screen (frame, header, empty
// rows) and the leaving are counted too. Prints the figures; exit status 1
// when a bound is missed. Plain program, run by `make bench`.
#include <cstdio>
#include <memory>
#include <string>

#include "global/constants.h"
#include "global/user.h"
#include "host/core/host.h"
#include "host/messages/fsedit.h"
#include "host/session/serial.h"
#include "platform/fake_clock.h"
#include "platform/fake_line.h"
#include "platform/screen.h"

using namespace cvn;

namespace {

constexpr std::size_t TYPED = 1000;

struct Editing {
    std::size_t total = 0;  // every byte of the editor's output
    bool ok = false;
};

// One remote caller in the editor, typing `keys` and then ESC alone.
Editing edit(const std::string& keys, bool colour) {
    platform::FakeClock clock;
    platform::Screen screen;
    auto owned = std::make_unique<platform::FakeLine>();
    platform::FakeLine* line = owned.get();
    host::Host h;
    h.os.clock = &clock;
    h.os.screen = &screen;
    h.os.headless = true;
    h.os.open_line = [&owned](int) {
        platform::ComOpen r;
        r.port = std::move(owned);
        return r;
    };
    h.config.COMM_PORT = 1;
    h.config.INPUT_BUF = 1024;
    h.config.OUTPUT_BUF = 1;
    h.config.INACTIVITY_TIME = 180;
    h.config.COMMAND_CHAR = '~';
    line->set_carrier(true);
    Editing e;
    if (host::COM_INSTALL(h, 1) != 0) return e;
    h.session.mode = REMOTE;
    USERRECORD& u = h.session.user;
    u.NAME = "JOHN SMITH";
    u.POST_LINES = 20;
    SETBIT(u.FLAGS, U_FSEDIT, true);
    SETBIT(u.FLAGS, U_COLOR, colour);
    for (std::size_t i = 1; i <= 7; ++i) u.COLOR[i] = static_cast<std::uint8_t>(i + 8);
    h.entry.outgoing.WHOFROM = "JOHN SMITH";
    h.entry.outgoing.WHOTO = "All";
    h.entry.outgoing.SUBJECT = "Typing";

    line->type(keys);
    // The ESC that leaves must stand alone.
    line->type_after(clock, 1.0, "\x1b");
    host::FULL_SCREEN_EDIT(h);
    host::SERIAL_POLL(h);
    e.total = line->take_output().size();
    e.ok = h.entry.count > 0 || keys.empty();
    return e;
}

}  // namespace

int main() {
    std::string typed;
    for (int i = 0; typed.size() < TYPED; ++i) typed += "word" + std::to_string(i % 7) + " ";
    typed.resize(TYPED);

    int failed = 0;
    for (const bool colour : {false, true}) {
        const Editing empty = edit("", colour);
        const Editing full = edit(typed, colour);
        if (!empty.ok || !full.ok) {
            std::printf("the editor did not run\n");
            return 2;
        }
        const std::size_t typing = full.total - empty.total;
        const bool within = full.total < 3 * TYPED;
        std::printf("fsedit %-9s typed %zu chars: editor output %zu bytes (%.2f per char; bound < 3.00), "
                    "of which first screen and leaving %zu, typing %zu (%.2f per char)%s\n",
                    colour ? "colour" : "no colour", TYPED, full.total,
                    static_cast<double>(full.total) / TYPED, empty.total, typing,
                    static_cast<double>(typing) / TYPED, within ? "" : "  BOUND MISSED");
        failed += !within;
    }
    return failed ? 1 : 0;
}
