// The prompt table and the expansion of prompts.
#include "host/menus/prompts.h"

#include "global/text.h"
#include "global/user.h"
#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/menus/display.h"
#include "host/menus/macros.h"
#include "host/session/output.h"

namespace cvn::host {

// The texts as shipped; a board's PROMPTS.CVN replaces them line by line.
const std::array<std::string_view, PROMPT_COUNT + 1> DEFAULT_PROMPTS = {
    "",
    "Enter your First and Last Name: ",  // 1
    "Password: ",  // 2
    "Invalid password.  Try Again.",  // 3
    "Your name is not in the userfile.",  // 4
    "Enter password for future use: ",  // 5
    "Enter again for verification : ",  // 6
    "Please remember your password.  You will need it to call again.",  // 7
    "Where are you calling from [City State]: ",  // 8
    "Phone Number: ",  // 9
    "~@A0Checking Private Messages...",  // 10
    "~!5You have no messages waiting",  // 11
    "~!5You have mail!",  // 12
    "~!3Do you want to read it? ~!6",  // 13
    "~!5Your Mailbox is empty",  // 14
    "~!5You have no outgoing mail",  // 15
    "~!5Searching",  // 16
    "~!3[~!4R~!3]ead mail [~!4F~!3]rom you [~!4S~!3]end or [~!4Q~!3]uit mail: ~!6",  // 17
    "~!3Conference #~!41-%1 ~!3(?=List) [~!4~CC#~!3]: ~!6",  // 18
    "~!5Available Conferences",  // 19
    "~!4~CC#~!3> Start ~!41-%1%2~!3[~!4%3~!3]:- ~!6",  // 20
    "~!3Private Mail: ~!6",  // 21
    "~!4~CC#~!3> Read ~!41-%1%2~!3[~!4%3~!3]: ~!6",  // 22
    "~!4~CC#~!3> From you ~!41-%1%2~!3[~!4%3~!3]: ~!6",  // 23
    "~!4~CC#~!3> Your messages ~!41-%1%2~!3[~!4%3~!3]: ~!6",  // 24
    "~!4~CC#~!3> Search ~!41-%1%2~!3[~!4%3~!3]: ~!6",  // 25
    "~!4~CC#~!3> Mother Read: ~!6",  // 26
    "~!5No more messages to read",  // 27
    "~!5Invalid Conference Number",  // 28
    "~!5Changing to the ~CCN conference",  // 29
    "~!5Done with Zip-Read",  // 30
    "~!5There are no new messages",  // 31
    "~!3File Area 1-%1 (?=List) [~!4~CF#~!3]: ~!6",  // 32
    "~!3Protocol (?=List) (~!4Enter=%1~!3): ~!6",  // 33
    "~!3Enter Single Filename.  ~!4.%1 ~!3is assumed.",  // 34
    "~!3Enter List of up to~!4 %1 ~!3Filenames. ~!4.%2 ~!3is assumed.",  // 35
    "~!3Blank Entry to continue",  // 36
    "~!3Filename #~!4%1~!3: ~!6",  // 37
    "~!2%1 ~!1-~!2 %2 ~!1bytes - ~!2%2 ~!1Minutes",  // 38
    "~!3Upload area has ~!4%1~!3k bytes free.",  // 39
    "~!5Please verify all uploaded files",  // 40
    "~!5Duplicate files may be deleted.",  // 41
    "~!3String to find: ~!6",  // 42
    "~!3List files uploaded after [~!4%1~!3]: ~!6",  // 43
    "~!3Searching ~!4%1 ~!3area",  // 44
    "~!3Ready to receive ~!4%1 ~!3File%2 using ~!4%3",  // 45
    "~!3Ready to send ~!4%1 ~!3file%2 using ~!4%3",  // 46
    "  ~!3Total Bytes: ~!4%4 ~!3/ ~!4%5 ~!3Blocks",  // 47
    "~!3Transfer Time: ~!4%6 ~!3Minutes.",  // 48
    "~!3Hit ENTER key to start transfer - [~!4A~!3]bort [~!4G~!3]oodbye after transfer: ~!6",  // 49
    "~@F0(%1 File%2 Transfered %3 bytes %4 cps %5% efficiency)",  // 50
    "~@F0Batch transfer was incomplete.  You may want to try a different protocol.",  // 51
    "~@F0Time increased by ~@C0%1 ~@F0minutes.  Thanks for the upload!",  // 52
    "~!5Time limit adjusted to ~@F0%1 ~!5minutes due to upcoming event.",  // 53
    "~!5You can't post messages in this conference.",  // 54
    "~!5You can't read messages in this conference.",  // 55
    "Sysop has exited to DOS.  Please wait...",  // 56
    "Sysop has returned.  Normal operations resumed.",  // 57
    "Updating user information.  Please wait...",  // 58
    "There are no messages to read",  // 59
    "There are no messages to scan",  // 60
    "More: ",  // 61
};

PromptState::PromptState() {
    for (std::size_t n = 0; n < table.size(); ++n) table[n] = std::string(DEFAULT_PROMPTS[n]);
}

void LOAD_PROMPTS(Host& h, const std::string& file_name) {
    const std::string name = upper(trim(file_name));
    std::vector<std::string> lines;
    // The open failure is reported by name and error; the table stays.
    if (open_text_read(h, name, lines)) return;

    int read = 0;
    for (const std::string& line : lines) {
        if (read == PROMPT_COUNT) break;
        ++read;
        h.prompts.table[static_cast<std::size_t>(read)] = line.substr(0, PROMPT_CAPACITY);
    }
    if (read < PROMPT_COUNT) {
        SHOW_ERROR(h, true, "Loading prompts - " + name + " incomplete");
        // The whole file is read at once, so a read error has already been
        // reported as an open failure: only the count is left to say.
        SHOW_ERROR(h, false,
                   "- " + int_to_text(read) + " lines read, " + int_to_text(PROMPT_COUNT) + " required");
    }
}

const std::string& prompt_text(const Host& h, int n) {
    static const std::string none;
    if (n < 1 || n > PROMPT_COUNT) return none;
    return h.prompts.table[static_cast<std::size_t>(n)];
}

std::string EXPAND_PROMPT(Host& h, std::string_view text, const PromptParams& params) {
    std::string s(text);
    if (!s.empty() && s[0] == '^') {
        const std::size_t space = s.find(' ');
        const std::string file = s.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        s = space == std::string::npos ? std::string() : s.substr(space + 1);
        // A prompt shown from inside a display file (the page pause) may name
        // a file that pauses again: the nesting limit of display files holds.
        // The report stays off the caller's line, which would page again.
        if (!file.empty() && h.display.depth >= MAX_DISPLAY_DEPTH)
            SHOW_ERROR(h, false, "Nesting Depth - " + upper(file));
        else if (!file.empty())
            SHOW_FILE(h, true, false, true, file);
    }
    for (int n = 1; n <= 6; ++n) {
        const std::string pattern = "%" + std::string(1, static_cast<char>('0' + n));
        const std::string& value = params[static_cast<std::size_t>(n - 1)];
        // Each search starts at the front again, so a parameter holding a
        // higher %n is filled in by that later step; ten is the limit.
        for (int count = 0; count < 10; ++count) {
            const std::size_t at = s.find(pattern);
            if (at == std::string::npos) break;
            s.replace(at, pattern.size(), value);
        }
    }
    s = EXPAND_MACROS(h, s);
    if (!user_color(h.session.user)) s = STRIP_COLOUR(s);
    return s;
}

std::string prompt(Host& h, int n, const PromptParams& params) {
    return EXPAND_PROMPT(h, prompt_text(h, n), params);
}

}  // namespace cvn::host
