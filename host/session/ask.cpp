// OPTION_INPUT, NUMBER_INPUT, YES_NO.
#include "host/session/ask.h"

#include <cctype>

#include "global/constants.h"
#include "global/text.h"
#include "host/core/host.h"
#include "host/session/input.h"
#include "host/session/output.h"

namespace cvn::host {

// The cast to an unsigned byte keeps characters above 127 from turning into negative set positions
// where char is signed.
CHARSET key_set(std::string_view keys) {
    CHARSET set;
    for (char c : keys) PUT_SET255(set, static_cast<std::uint8_t>(c), true);
    return set;
}

CHARSET any_key() {
    CHARSET set;
    set.BITS.fill(0xFF);
    return set;
}

int OPTION_INPUT(Host& h, std::string_view prompt, bool hint, const CHARSET& set) {
    if (user_hot_keys(h.session.user)) {
        // Words typed ahead at a line question answer first: while they are
        // pending nothing is written, so waiting for a key would leave the
        // caller before a prompt that never shows.
        while (stacked_pending(h)) {
            const std::string answer = INPUT_LINE(h, 70, h.core.input_chars, LCASE, ECHO_ON, false);
            if (!ONLINE(h)) return 13;
            const int key = answer.empty() ? 13 : static_cast<std::uint8_t>(answer[0]);
            if (IN_SET255(set, std::toupper(key))) return key;
        }
        OUT_TEXT(h, prompt);
        h.out.line_counter = 0;
        bool hinted = false;
        for (;;) {
            const int key = GET_KEY(h);
            if (!ONLINE(h)) return 13;
            if (IN_SET255(set, std::toupper(key))) return key;
            if (hint && !hinted) {
                hinted = true;
                OUT_TEXT(h, CATEGORY_COLOUR(h, 5) + "(? for options): " + CATEGORY_COLOUR(h, 6));
            }
        }
    }
    for (;;) {
        OUT_TEXT(h, prompt);
        const std::string answer = INPUT_LINE(h, 70, h.core.input_chars, LCASE, ECHO_ON, false);
        if (!ONLINE(h)) return 13;
        const int key = answer.empty() ? 13 : static_cast<std::uint8_t>(answer[0]);
        if (IN_SET255(set, std::toupper(key))) return key;
        OUT_LINE(h, "Invalid Command");
    }
}

// A blank or dropped line returns def, which is not checked against the range. With low 1 and high
// 10, "12" gets the message and the question again.
std::int32_t NUMBER_INPUT(Host& h, std::string_view prompt, std::int32_t low, std::int32_t high,
                          std::int32_t def) {
    std::int32_t result = def;
    for (;;) {
        OUT_TEXT(h, prompt);
        const std::string answer = trim(INPUT_LINE(h, 80, h.core.input_chars, UCASE, ECHO_ON, false));
        if (!ONLINE(h) || answer.empty()) break;
        const ValResult v = text_to_int(answer);
        if (v.ok() && v.value >= low && v.value <= high) {
            result = v.value;
            break;
        }
        OUT_LINE(h, "Must be between " + int_to_text(low) + " and " + int_to_text(high));
    }
    // Whatever is still typed ahead is discarded, also when the default was taken.
    h.in.stacked.clear();
    return result;
}

bool YES_NO(Host& h, std::string_view prompt, int def) {
    std::string answer;
    h.out.enter_on_abort = true;
    for (;;) {
        OUT_TEXT(h, prompt);
        answer = upper(trim(INPUT_LINE(h, 80, h.core.input_chars, UCASE, ECHO_ON, false)));
        // A line that dropped before Enter was never answered: what the
        // caller had typed so far ("y" of a kill question) must not count.
        const bool gone = !ONLINE(h);
        if (gone) answer.clear();
        // With YNONE a blank line asks again, but a lost caller ends the loop with an empty
        // answer, which returns false. With YYES a lost caller returns true.
        if (answer.empty()) {
            if (def == YYES) answer = "Y";
            if (def == YNO) answer = "N";
        }
        if (gone || (!answer.empty() && (answer[0] == 'Y' || answer[0] == 'N'))) break;
    }
    h.out.enter_on_abort = false;
    return !answer.empty() && answer[0] == 'Y';
}

}  // namespace cvn::host
