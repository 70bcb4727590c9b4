// The display-file interpreter on whatever a display file may hold: shown,
// interpreted, to a caller on line who types what follows the first NUL
// byte of the input (some answers when there is none). Macros, colour codes,
// every command (conditions, jumps, nested files, questionnaires, bulletins,
// user commands, programs, questions) and lines of any length and bytes must
// neither crash the node nor hang it.
#include <cstddef>
#include <cstdint>

#include "host/menus/display.h"
#include "tests/fuzz/fuzz_board.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const cvn::fuzz::FuzzInput in = cvn::fuzz::split_input(data, size);
    const std::string path = cvn::fuzz::board_file(in.file, "FUZZ.BBS");
    {
        cvn::fuzz::FuzzNode node;
        node.caller_types(in.keys);
        node.run([&] { cvn::host::SHOW_FILE(node.h, false, false, true, path); });
    }
    cvn::fuzz::empty_board();
    return 0;
}
