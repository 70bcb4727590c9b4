// The prompt-file reader on whatever a prompt file may hold, and every prompt
// of the table it leaves expanded with parameters, as the host shows them:
// no prompt longer than its capacity, no crash, no hang (a prompt may name a
// display file to show first, and that file may load prompts again).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "global/constants.h"
#include "host/menus/prompts.h"
#include "tests/fuzz/fuzz_board.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const cvn::fuzz::FuzzInput in = cvn::fuzz::split_input(data, size);
    const std::string path = cvn::fuzz::board_file(in.file, "PROMPTS.TXT");
    {
        cvn::fuzz::FuzzNode node;
        node.caller_types(in.keys);
        node.run([&] {
            cvn::host::LOAD_PROMPTS(node.h, path);
            for (int n = 1; n <= cvn::PROMPT_COUNT; ++n)
                if (cvn::host::prompt_text(node.h, n).size() > cvn::host::PROMPT_CAPACITY) std::abort();
            const cvn::host::PromptParams params = {"1", "JOHN", "~UN", "%2", "", "SIXTH"};
            for (int n = 1; n <= cvn::PROMPT_COUNT; ++n) cvn::host::prompt(node.h, n, params);
        });
    }
    cvn::fuzz::empty_board();
    return 0;
}
