#include "tools/board.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "global/config.h"
#include "global/files.h"
#include "global/constants.h"
#include "global/menus.h"
#include "global/messages.h"
#include "global/new_records.h"
#include "platform/files.h"

namespace cvn::tools {

namespace {

namespace fs = std::filesystem;

// One menu line: the key a caller presses, the command stored in MFILE and the prompt text shown
// for it.
struct Entry {
    char key;
    const char* command;
    const char* prompt;
};

// The menu editor's new-file menu 1, in the order the editor writes it
// (sorted by key), every entry at level 1.
constexpr Entry MAIN_MENU[] = {
    {'A', "MARA", "Area Change"},  {'B', "BULL", "Bulletins"},      {'C', "COMM", "Comment"},
    {'D', "DOOR", "Door"},
    {'F', "MENU2", "Files"},       {'G', "GOODBYE", "Goodbye"},     {'H', "HELPMAIN", "Help"},
    {'M', "MAIL", "Mail"},         {'P', "POST", "Post a message"}, {'Q', "QSCA", "Quick Scan"},
    {'R', "READ", "Read messages"}, {'S', "STAT", "Status"},        {'T', "TIME", "Time/Date"},
    {'U', "USER", "Userlog"},      {'Y', "YELL", "Yell"},           {'Z', "ZIPR", "Zip-Read"},
};

// Menu 1's "Files" entry goes to menu 2, which the new-file record lacks.
constexpr Entry FILE_MENU[] = {
    {'A', "FARA", "Area Change"},   {'D', "DOWN", "Download"},     {'F', "FIND", "Find files"},
    {'G', "GOODBYE", "Goodbye"},    {'H', "HELPFILE", "Help"},     {'L', "LIST", "List files"},
    {'M', "MENU1", "Main menu"},    {'N', "NEWF", "New files"},    {'R', "RAWD", "Raw directory"},
    {'T', "TYPE", "Type a file"},   {'U', "UPLO", "Upload"},
};

// N is deduced from the table, so adding an entry needs no change here. The loops use slots 1 to
// 64, so a table must not hold more than 64 entries.
template <std::size_t N>
MENU_RECORD_TYPE make_menu(const std::string& cline, const Entry (&entries)[N]) {
    MENU_RECORD_TYPE m;
    // Every slot is marked as the end before the entries are filled in. The file menu has 11
    // entries, so slots 12 to 64 keep MENU_END and the list stops after the last one.
    for (std::size_t i = 1; i <= 64; ++i) m.MSEL[i] = MENU_END;
    for (std::size_t i = 0; i < N; ++i) {
        m.MSEC[i + 1] = 1;
        // Entry 0 goes to slot 1: for the main menu, slot 1 holds 'A' with MARA and slot 15 holds
        // 'Z' with ZIPR.
        m.MSEL[i + 1] = entries[i].key;
        m.MFILE[i + 1] = entries[i].command;
        m.MPROMPT[i + 1] = entries[i].prompt;
    }
    m.CLINE = cline;
    return m;
}

using Lines = std::vector<std::string>;

constexpr const char* MAIN_MENU_PROMPT = "Main, ~!4~CCN~!3 [~!4~UTL~!3 left]: ";

const Lines WELCOME = {
    "",
    "~!1  ==================================================================",
    "~!3     Welcome!  This board was set up moments ago and is glad of",
    "~!3     every caller.",
    "",
    "~!3     First time here?  Type your first and last name, answer the",
    "~!3     few questions that follow, and you are a member.",
    "~!3     Called before?  Your name and your password let you in.",
    "~!1  ==================================================================",
    "",
};

const Lines LOGON = {
    "",
    "~!3Good ~O, ~!4~UNF~!3.  You are caller ~!4~UCS~!3 of this board.",
    "~!3Calls so far: ~!4~UCU~!3.  Time left for this call: ~!4~UTL~!3.",
    "~!3Press ~!4H~!3 at the main menu for help, ~!4G~!3 to hang up.",
    "",
};

const Lines NEWUSER = {
    "",
    "~!1Glad to have you with us.",
    "~!3You will be asked for a password of up to eight letters or digits,",
    "~!3where you are calling from and a phone number.  Then comes a short",
    "~!3list of settings: press Enter there to keep what is offered.",
    "~!3Every answer can be changed later with ~!4S~!3 at the main menu.",
    "",
};

const Lines NOPASS = {
    "",
    "~!5Three wrong passwords.  The line will be dropped now.",
    "~!3If you have forgotten yours, leave the sysop a comment from a new",
    "~!3account, or call again and try once more.",
    "",
};

const Lines LOCKOUT = {
    "",
    "~!5Your access to this board has been withdrawn by the sysop.",
    "",
};

const Lines TOOLOW = {
    "",
    "~!5Your access level is below what this board requires.",
    "~!3Please ask the sysop to raise it.",
    "",
};

const Lines NOTAVAIL = {
    "",
    "~!3The sysop is not available right now.  Leave a comment with ~!4C~!3",
    "~!3and you will get an answer by mail.",
    "",
};

const Lines NOANSWER = {
    "",
    "~!3The sysop did not answer.  Leave a comment with ~!4C~!3 instead.",
    "",
};

const Lines GOODBYE_CMD = {
    "",
    "~!3Thanks for calling, ~!4~UNF~!3.  Time on this call: ~!4~UTO~!3.",
    "~!3Goodbye!",
    "~H",
};

// Short enough to leave room for the menu that follows on a 24-line page.
const Lines HELPMAIN_CMD = {
    "",
    "~!4A~!3 other conference   ~!4B~!3 bulletins          ~!4C~!3 comment to the sysop",
    "~!4F~!3 file menu          ~!4G~!3 goodbye            ~!4M~!3 your private mail",
    "~!4P~!3 post a message     ~!4Q~!3 quick scan         ~!4R~!3 read messages",
    "~!4S~!3 your settings      ~!4T~!3 time and date      ~!4U~!3 the list of users",
    "~!4Y~!3 page the sysop     ~!4Z~!3 new messages everywhere you chose",
    "~!4?~!3 the menu again.  Your settings hold colour, page length, password",
    "~!3and hot keys (one key, no Enter, at every menu).",
    "",
};

const Lines HELPFILE_CMD = {
    "",
    "~!4A~!3 other file area    ~!4L~!3 list this area     ~!4N~!3 new files since a date",
    "~!4F~!3 find files         ~!4R~!3 raw directory      ~!4T~!3 show a text file",
    "~!4D~!3 download           ~!4U~!3 upload             ~!4M~!3 main menu   ~!4G~!3 goodbye",
    "",
};

// A bulletin menu. Its menu and command lines are used as they stand (no
// macros), so the bulletin is named by its stored path.
Lines bull_cmd(const BoardOptions& o) {
    // Built at run time because two lines depend on the board's location. For the directory /srv/b
    // without a drive the first is /srv/b/PUBLIC/BULLET1, with drive X it is X:\PUBLIC\BULLET1.
    // Both names must match files that write_board puts in PUBLIC. The four commands stand in the
    // same order as the keys 1, 2, L and Q, so a new bulletin needs a menu line, a command and a
    // key at matching places.
    return {
        "~BL",
        "Bulletins",
        "  1) About this board",
        "  2) Caller survey",
        "  L) This list again",
        "  Q) Back to the menu",
        "~BL",
        "~BC",
        stored_path(o, "PUBLIC\\BULLET1"),
        stored_path(o, "PUBLIC\\SURVEY"),
        "LIST",
        "QUIT",
        "~BC",
        "~BO 1 2 L Q",
        "~BM ~!3Bulletin (1, 2, L, Q): ~!6",
    };
}

// A short questionnaire; the answers collect in SURVEY.TXT of the work
// directory under one header per caller.
Lines survey(const BoardOptions& o) {
    // The answer file is named in stored form, like the directories in the configuration.
    // write_board does not create it.
    return {
        "~QN " + stored_path(o, "WORK\\SURVEY.TXT"),
        "~!3A few questions for the sysop.",
        "~QA1 Your favourite editor?",
        "~QW1",
        "~QA2 How did you find us?",
        "~QW2",
        "~IQ1= VI",
        "~!3A fellow vi user!",
        "~!3Thank you.",
    };
}

const Lines BULLET1 = {
    "",
    "~!1Bulletin 1: about this board",
    "~!3This board runs on the host of this suite behind its modem bank.",
    "~!3Conference 1, General, is open to everyone for reading and posting.",
    "~!3The sysop edits this bulletin as BULLET1 in the menu directory.",
    "",
};

// The example door: the host leaves with errorlevel 10, the node script
// runs EXTRN<node>.BAT made from EXBAT10.CVN, which puts the door on the
// caller's line through the modem bank, and the host comes back.
constexpr int EXAMPLE_DOOR = 10;

const Lines DOOR_CMD = {
    "",
    "~!3Off to the example door; the board is back when you leave it.",
    "~RE " + std::to_string(EXAMPLE_DOOR),
};

// The door itself, a shell script (LF line ends).
constexpr const char* EXAMPLE_DOOR_SCRIPT =
    "# The board's example door: greets the caller and waits for a key.\n"
    "printf '\\r\\nHello %s, this is the example door.\\r\\n' \"$1\"\n"
    "printf 'You have %s minutes left on the board.\\r\\n' \"$2\"\n"
    "printf 'Press any key to go back to the board... '\n"
    "dd bs=1 count=1 >/dev/null 2>&1\n"
    "printf '\\r\\n'\n";

const Lines TIME_CMD = {
    "",
    "~!3It is ~!4~T~!3 on ~!4~D~!3.",
    "~!3Time on this call: ~!4~UTO~!3, time left: ~!4~UTL~!3.",
    "",
};

// Conference 1's welcome, shown once per call on entering it.
const Lines WELCO1 = {
    "",
    "~!1Welcome to General, conference 1.",
    "~!3Everyone may read and post here. R reads, P posts a message.",
    "",
};

// The text holds one string per line without line ends; first_base adds them.
struct FirstMessage {
    const char* subject;
    std::vector<std::string> text;
};

// The first messages of conference 1, so a new caller has something to read.
const std::vector<FirstMessage> FIRST_MESSAGES = {
    {"Welcome to the board",
     {"Welcome, and thank you for calling.", "",
      "This conference is open to every caller. Read with R at the main", "menu, post with P."}},
    {"Reading and posting",
     {"At the read prompt a number shows that message, Enter shows the next", "one, and Q ends reading.", "",
      "To post, choose P, give a subject and type your text. A blank line", "ends the text; S at the editor's prompt saves it."}},
};

// A base holding `messages`, as the host writes one: the control block,
// then each message's header and text blocks.
void first_base(const std::string& from, const std::vector<FirstMessage>& messages, std::vector<std::uint8_t>& msg,
                std::vector<std::uint8_t>& idx) {
    MessageBaseImage base = empty_message_base(static_cast<std::int32_t>(messages.size()));
    std::int32_t seq = 0;
    for (const FirstMessage& f : messages) {
        MESSAGE_RECORD_TYPE m;
        m.WHOFROM = from;
        m.WHOTO = "All";
        m.SUBJECT = f.subject;
        m.DATETIME = static_cast<std::int32_t>(platform::pack_time(std::time(nullptr)));
        m.SEQ_NO = ++seq;
        m.BOARDNO = 1;
        m.REAL_NAME = from;
        base.append(m, f.text);
    }
    msg = std::move(base.msg);
    idx = std::move(base.idx);
}

// Creates directories and files and reports into the BoardResult it refers to, which must outlive
// it. Its public methods return true when the caller may go on, which includes a file that was
// already there, and false once code and error are set.
class Writer {
public:
    explicit Writer(BoardResult& r) : r_(r) {}

    bool dir(const fs::path& p) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) return true;
        // create_directories also returns false when it made nothing new, so the second test
        // decides by what is there now. A plain file in the way fails both tests and is reported.
        if (fs::create_directories(p, ec) || fs::is_directory(p)) return true;
        return fail("cannot create directory " + p.string() + ": " + ec.message());
    }
    bool bytes(const fs::path& p, std::span<const std::uint8_t> b) {
        // An existing file counts as success whatever it contains; its bytes are not compared with
        // b.
        if (exists(p)) return true;
        if (platform::write_file_bytes(p.string(), b) != 0) return fail("cannot write " + p.string());
        r_.written.push_back(p.string());
        return true;
    }
    bool text(const fs::path& p, const Lines& lines) {
        if (exists(p)) return true;
        if (platform::write_text_lines(p.string(), lines) != 0) return fail("cannot write " + p.string());
        r_.written.push_back(p.string());
        return true;
    }

private:
    // More than a test: a path that is found is also added to kept, so it should be called once
    // for each file.
    bool exists(const fs::path& p) {
        std::error_code ec;
        if (!fs::exists(p, ec)) return false;
        r_.kept.push_back(p.string());
        return true;
    }
    bool fail(const std::string& what) {
        r_.code = 1;
        r_.error = what;
        return false;
    }
    BoardResult& r_;
};

// Lengths are counted in bytes and a value that exactly fills the field passes: 30 bytes fit a
// capacity of 30, 31 give code 3. The field name goes into the message so that the user can see
// which path is too long.
bool fits(BoardResult& r, const std::string& field, const std::string& value, std::size_t capacity) {
    if (value.size() <= capacity) return true;
    r.code = 3;
    r.error = field + " \"" + value + "\" is longer than " + std::to_string(capacity) +
              " characters; choose a shorter board directory or store the paths on a drive letter";
    return false;
}

// Sets UNDER_NETWORK in an existing configuration, every other byte kept.
bool add_network_flag(BoardResult& r, const fs::path& file) {
    std::error_code ec;
    // A missing configuration is no error here, because write_board creates it right afterwards
    // from a record that already has the flag.
    if (!fs::exists(file, ec)) return true;
    std::vector<std::uint8_t> b;
    CONFIG_RECORD c;
    // The order matters: the size is checked before decode sees the bytes. A file of another size
    // is refused rather than rewritten, so its contents stay as they are.
    if (platform::read_file_bytes(file.string(), b) != 0 || b.size() != CONFIG_RECORD::SIZE || !c.decode(b)) {
        r.code = 1;
        r.error = "cannot read " + file.string();
        return false;
    }
    // Returning before the write leaves a flagged file untouched and keeps updated to the files
    // this run really changed.
    if (GETBIT(c.FLAGS, UNDER_NETWORK)) return true;
    SETBIT(c.FLAGS, UNDER_NETWORK, true);
    const auto out = c.bytes();
    if (platform::write_file_bytes(file.string(), out) != 0) {
        r.code = 1;
        r.error = "cannot write " + file.string();
        return false;
    }
    r.updated.push_back(file.string());
    return true;
}

}  // namespace

std::string stored_path(const BoardOptions& o, const std::string& sub) {
    if (o.drive) {
        std::string s = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(o.drive)))) + ":\\";
        return s + sub;
    }
    // Makes the path independent of the current directory and resolves "." and ".." by text alone.
    // Normalising keeps a trailing slash, which the loop below strips, though never the one that
    // is the root itself.
    std::string base = fs::absolute(o.dir).lexically_normal().string();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (sub.empty()) return base;
    // Callers write sub with backslashes, and host paths need slashes: /srv/b/ with PUBLIC\FILES
    // becomes /srv/b/PUBLIC/FILES.
    std::string tail = sub;
    std::replace(tail.begin(), tail.end(), '\\', '/');
    // The root already ends in a slash, so joining it the usual way would give //WORK.
    return base == "/" ? "/" + tail : base + "/" + tail;
}

BoardResult write_board(const BoardOptions& o) {
    BoardResult r;
    if (o.nodes < 1 || o.nodes > 255) {
        r.code = 1;
        r.error = "the number of nodes must be 1 to 255";
        return r;
    }

    CONFIG_RECORD config = new_file_config();
    config.WORK_DIRECTORY = stored_path(o, "WORK");
    config.SCRATCH_DIRECTORY = stored_path(o, "SCRATCH");
    // Nodes share the user file and the logs: their opens must wait for
    // one another.
    if (o.nodes > 1) SETBIT(config.FLAGS, UNDER_NETWORK, true);
    // The sysop of a new board watches the calls on the console.
    SETBIT(config.FLAGS, DEFAULT_SCREEN, true);

    CONFERENCE_TYPE mail;  // the conference editor's new-file record
    mail.NAME = "Mail";
    mail.FILE_NAME = "MAIL";
    mail.MESSAGE_DIRECTORY = stored_path(o, "MESSAGES");
    mail.MENU_DIRECTORY = stored_path(o, "PUBLIC");
    mail.FILE_DIRECTORY = stored_path(o, "PUBLIC\\FILES");
    CONFERENCE_TYPE general = mail;  // the public conference callers start in
    general.NAME = "General";
    general.FILE_NAME = "GENERAL";
    general.DEFAULT_ACCESS = 2;
    general.VALIDATED_ACCESS = 2;

    if (!fits(r, "WORK_DIRECTORY", config.WORK_DIRECTORY, 30) ||
        !fits(r, "SCRATCH_DIRECTORY", config.SCRATCH_DIRECTORY, 30) ||
        !fits(r, "MESSAGE_DIRECTORY", mail.MESSAGE_DIRECTORY, 40) ||
        !fits(r, "MENU_DIRECTORY", mail.MENU_DIRECTORY, 40) ||
        !fits(r, "FILE_DIRECTORY", mail.FILE_DIRECTORY, 40))
        return r;

    const fs::path root = fs::absolute(o.dir).lexically_normal();
    const fs::path work = root / "WORK", pub = root / "PUBLIC";
    Writer w(r);
    for (const fs::path& d : {root, work, root / "SCRATCH", root / "MESSAGES", pub, pub / "FILES", root / "FILES", root / "UPLOADS"})
        if (!w.dir(d)) return r;

    for (int n = 1; n <= o.nodes; ++n) {
        const fs::path file = work / ("CNFIG" + std::to_string(n) + ".CVN");
        if (o.nodes > 1 && !add_network_flag(r, file)) return r;
        const auto b = config.bytes();
        if (!w.bytes(file, b)) return r;
    }

    std::vector<std::uint8_t> conferences;
    for (const CONFERENCE_TYPE* c : {&mail, &general}) {
        const auto b = c->bytes();
        conferences.insert(conferences.end(), b.begin(), b.end());
    }
    if (!w.bytes(work / "CONFRNCE.CVN", conferences)) return r;
    if (!w.bytes(work / "USERFILE.CVN", std::span<const std::uint8_t>())) return r;

    std::vector<std::uint8_t> menus;
    // The prompt names the conference and the time left (the menu editor's
    // new file has a placeholder there).
    for (const MENU_RECORD_TYPE& m : {make_menu(MAIN_MENU_PROMPT, MAIN_MENU), make_menu("File Menu: ", FILE_MENU)}) {
        const auto b = m.bytes();
        menus.insert(menus.end(), b.begin(), b.end());
    }
    if (!w.bytes(pub / "MENUS.CVN", menus)) return r;

    const Lines bull = bull_cmd(o);
    const Lines quest = survey(o);
    const std::pair<fs::path, const Lines*> texts[] = {
        {work / "WELCOME", &WELCOME},       {work / "LOGON", &LOGON},
        {work / "NEWUSER", &NEWUSER},       {work / "NOPASS", &NOPASS},
        {work / "LOCKOUT", &LOCKOUT},       {work / "TOOLOW", &TOOLOW},
        {work / "NOTAVAIL", &NOTAVAIL},     {work / "NOANSWER", &NOANSWER},
        {pub / "GOODBYE.CMD", &GOODBYE_CMD}, {pub / "HELPMAIN.CMD", &HELPMAIN_CMD},
        {pub / "HELPFILE.CMD", &HELPFILE_CMD}, {pub / "BULL.CMD", &bull},
        {pub / "BULLET1", &BULLET1},        {pub / "SURVEY", &quest},
        {pub / "TIME.CMD", &TIME_CMD},
    };
    for (const auto& [path, lines] : texts)
        if (!w.text(path, *lines)) return r;
    if (!w.text(pub / "WELCO1", WELCO1)) return r;

    const fs::path door = pub / "EXDOOR.SH";
    const std::string_view script(EXAMPLE_DOOR_SCRIPT);
    if (!w.bytes(door, std::span(reinterpret_cast<const std::uint8_t*>(script.data()), script.size()))) return r;
    const Lines exbat = {"cvmodem --attach MODEM.~CN -- sh " + door.string() + " ~UNF ~TM"};
    if (!w.text(pub / "DOOR.CMD", DOOR_CMD)) return r;
    if (!w.text(pub / ("EXBAT" + std::to_string(EXAMPLE_DOOR) + ".CVN"), exbat)) return r;

    // One file area for both conferences, its listing with the one file it
    // starts with, and Zmodem both ways through the suite's sz/rz adapter.
    // An area's directories hold 31 characters: a board whose paths are
    // longer gets no area (an empty FILEAREA.CVN) rather than none at all.
    AREA_RECORD_TYPE area = AREA_RECORD_TYPE::blank();
    area.NAME = "General files";
    area.FILE_DIRECTORY = stored_path(o, "FILES");
    area.UPLOAD_DIRECTORY = stored_path(o, "UPLOADS");
    area.FILE_LIST_FILENAME = "FILES";
    area.MASTER_LIST = "";
    area.UPLOAD_TIME_CREDIT = 1.0;
    area.FLAGS = 0x02;  // the uploader's name under each description
    const bool area_fits = area.FILE_DIRECTORY.size() <= 31 && area.UPLOAD_DIRECTORY.size() <= 31;
    if (!w.bytes(pub / "FILES" / "FILEAREA.CVN",
                 area_fits ? std::span<const std::uint8_t>(area.bytes()) : std::span<const std::uint8_t>()))
        return r;
    std::vector<std::uint8_t> protocols;
    for (const std::uint8_t mode : {std::uint8_t{TX}, std::uint8_t{RX}}) {
        COMMAND_RECORD_TYPE p;
        p.CODE = "Z";
        p.MODE = mode;
        p.FILES = 10;
        p.BLOCKSIZE = 1024;
        p.ID = "Zmodem";
        p.COMMAND = mode == TX ? "cvxfer $S send @" : "cvxfer $S receive";
        const auto b = p.bytes();
        protocols.insert(protocols.end(), b.begin(), b.end());
    }
    if (!w.bytes(work / "FILECOMM.CVN", protocols)) return r;
    if (area_fits) {
        const fs::path files = root / "FILES";
        const Lines readme = {"Welcome to the file area of this board.",
                              "Download this file with D, upload your own with U."};
        if (!w.text(files / "README.TXT", readme)) return r;
        std::error_code ec;
        const auto size = fs::file_size(files / "README.TXT", ec);
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char entry[96];
        std::snprintf(entry, sizeof entry, "%-13s%8llu  %02d/%02d/%02d  %s", "README.TXT",
                      static_cast<unsigned long long>(ec ? 0 : size), local.tm_mon + 1, local.tm_mday,
                      local.tm_year % 100, "About this file area");
        if (!w.text(files / "FILES", {entry})) return r;
    }

    // Both conferences' bases, Mail empty and General with the first
    // messages, so that no caller is told a base is being made. Only where a
    // base is not there at all: an index of ours beside someone's message
    // file would point into it.
    const std::string from = config.SYSOP_NAME.empty() ? std::string("SYSOP") : config.SYSOP_NAME;
    const std::pair<const char*, std::vector<FirstMessage>> bases[] = {{"MAIL", {}}, {"GENERAL", FIRST_MESSAGES}};
    for (const auto& [name, messages] : bases) {
        const fs::path msg = root / "MESSAGES" / (std::string(name) + ".MSG");
        const fs::path idx = root / "MESSAGES" / (std::string(name) + ".IDX");
        std::error_code ec;
        if (fs::exists(msg, ec) || fs::exists(idx, ec)) continue;
        std::vector<std::uint8_t> mb, ib;
        first_base(from, messages, mb, ib);
        if (!w.bytes(idx, ib) || !w.bytes(msg, mb)) return r;
    }
    return r;
}

}  // namespace cvn::tools
