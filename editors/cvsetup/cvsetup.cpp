#include "editors/cvsetup/cvsetup.h"

#include <vector>

#include "forms/fields.h"
#include "forms/page.h"
#include "global/bitmap.h"
#include "global/config.h"
#include "global/new_records.h"
#include "global/text.h"
#include "platform/files.h"

namespace cvn::editors {

namespace {

using forms::FieldSpec;
using forms::Form;
using forms::TextRules;

constexpr std::string_view STATUS = "F3=Quit  F4=Conf  F5=Procotols  PgUp=Next Page  PgDn=Prev Page";

struct Setup {
    Form& f;
    CONFIG_RECORD cfg;
    int page = 1;
};

// F4 and F5 give the siblings the work directory as it stands on the form.
FieldSpec work_directory_field(Setup& s, int col, int row, TextRules rules) {
    FieldSpec fs = forms::text_field(col, row, "Work Directory name   : ", s.cfg.WORK_DIRECTORY, rules);
    auto edit = fs.edit;
    fs.edit = [edit, &s](Form& f, int r, int c) {
        edit(f, r, c);
        f.work_directory = s.cfg.WORK_DIRECTORY;
    };
    return fs;
}

FieldSpec flag_field(Setup& s, int col, int row, std::string label, int bit, bool on_off) {
    FieldSpec fs;
    fs.column = col;
    fs.row = row;
    fs.label = std::move(label);
    fs.shown = [&s, bit, on_off] {
        const bool v = GETBIT(s.cfg.FLAGS, bit);
        return std::string(on_off ? (v ? "ON" : "OFF") : (v ? "YES" : "NO"));
    };
    fs.edit = [&s, bit, on_off](Form& f, int r, int c) {
        const bool v = GETBIT(s.cfg.FLAGS, bit);
        SETBIT(s.cfg.FLAGS, bit, on_off ? forms::EDIT_ON_OFF(f, v, r, c) : forms::EDIT_YES_NO(f, v, r, c));
    };
    return fs;
}

FieldSpec time_field(Setup& s, int col, int row, std::string label, std::uint16_t CONFIG_RECORD::*member) {
    FieldSpec fs;
    fs.column = col;
    fs.row = row;
    fs.label = std::move(label);
    fs.shown = [&s, member] { return forms::minutes_to_time(s.cfg.*member); };
    fs.edit = [&s, member](Form& f, int r, int c) {
        const std::string typed = forms::EDIT_FIELD(f, forms::minutes_to_time(s.cfg.*member), r, c, 5);
        s.cfg.*member = forms::time_to_minutes(typed);
        forms::put_at(f, c, r, "     ", forms::VALUE_ATTR);
        forms::put_at(f, c, r, forms::minutes_to_time(s.cfg.*member), forms::VALUE_ATTR);
    };
    return fs;
}

std::vector<FieldSpec> page_primary(Setup& s) {
    const int L = 10;
    std::vector<FieldSpec> p = {
        forms::text_field(L, 2, "System Name              : ", s.cfg.SYSTEM_NAME, {40}),
        forms::text_field(L, 3, "SysOp Name               : ", s.cfg.SYSOP_NAME, {30, true}),
        forms::text_field(L, 4, "Alternative SysOp name(s): ", s.cfg.SYSOP_SYN, {30, true}),
        forms::number_field(L, 5, "Length of Yell (secs)    : ", s.cfg.YELL_LENGTH, 3, 0, 255),
        flag_field(s, L, 6, "Enforce Daily Limits     : ", DAILY_TIME_LIMIT, false),
        forms::number_field(L, 7, "Connect Delay (secs)     : ", s.cfg.CONNECT_DELAY, 3, 0, 255),
        forms::number_field(L, 8, "Inactive Timeout (secs)  : ", s.cfg.INACTIVITY_TIME, 3, 0, 65535),
        forms::number_field(L, 9, "Inactive Reminder (secs) : ", s.cfg.INACTIVITY_REMIND, 3, 0, 65535),
        flag_field(s, L, 10, "Default Screen Mode      : ", DEFAULT_SCREEN, true),
        flag_field(s, L, 11, "43/50 (EGA/VGA) line mode: ", COMPRESSED, true),
        flag_field(s, L, 12, "Dark Screen              : ", BLANK_SCREEN, false),
        flag_field(s, L, 13, "Status Windows           : ", WINDOWS, true),
        flag_field(s, L, 14, "Extended Character Set   : ", EXTENDED_CHARS, false),
        flag_field(s, L, 15, "Allow Alias Selection    : ", SYSTEM_ALIAS, false),
        flag_field(s, L, 16, "Log Activity to Printer  : ", DISPATCH_LOG, false),
        forms::text_field(L, 17, "Print Device             : ", s.cfg.PRINT_DEVICE, {4, true, true}),
        flag_field(s, L, 18, "Allow remote Sysops to see passwords: ", REMOTE_PASSWORD, false),
        flag_field(s, L, 19, "Require Password for local logon    : ", LOCAL_PASSWORD, false),
    };
    // The extension is shown after a point and edited after it.
    FieldSpec ext;
    ext.column = L;
    ext.row = 20;
    ext.label = "Default Filename Extention          : ";
    ext.shown = [&s] { return "." + s.cfg.DEFAULT_EXT; };
    ext.edit_column = ext.value_column() + 1;
    ext.edit = [&s](Form& f, int r, int c) {
        s.cfg.DEFAULT_EXT = forms::edit_text(f, s.cfg.DEFAULT_EXT, r, c, {3, true, true});
    };
    p.push_back(std::move(ext));
    return p;
}

std::vector<FieldSpec> page_miscellaneous(Setup& s) {
    const int L = 10;
    FieldSpec cmd;
    cmd.column = L;
    cmd.row = 5;
    cmd.label = "Command Character     : ";
    cmd.shown = [&s] { return std::string(1, s.cfg.COMMAND_CHAR); };
    cmd.edit = [&s](Form& f, int r, int c) {
        const std::string t = forms::EDIT_FIELD(f, std::string(1, s.cfg.COMMAND_CHAR), r, c, 1);
        if (!t.empty()) s.cfg.COMMAND_CHAR = t[0];
        forms::put_at(f, c, r, std::string(1, s.cfg.COMMAND_CHAR), forms::VALUE_ATTR);
    };
    const TextRules dir{30, true, true, true};
    return {
        cmd,
        work_directory_field(s, L, 6, dir),
        forms::text_field(L, 7, "Scratch Directory     : ", s.cfg.SCRATCH_DIRECTORY, dir),
        flag_field(s, L, 8, "Multi Node            : ", UNDER_NETWORK, false),
        forms::number_field(L, 9, "Network Timeout (secs): ", s.cfg.NETWORK_DELAY, 3, 0, 255),
        flag_field(s, L, 10, "Drop to DOS after call: ", DOS_RECYCLE, false),
        forms::number_field(L, 11, "Minimum Disk Space (M): ", s.cfg.DISK_THRESHOLD, 5, 0, 65535),
        flag_field(s, L, 12, "Take modem off hook on termination: ", MODEM_OFF_HOOK, false),
        forms::number_field(L, 14, "Minutes before FORCED event to disable uploads: ", s.cfg.DISABLE_UPLOAD_TIME, 3, 0, 999),
    };
}

std::vector<FieldSpec> page_modem(Setup& s) {
    const int L = 10;
    FieldSpec baud;
    baud.column = L;
    baud.row = 4;
    baud.label = "Maximum Baud Rate      : ";
    baud.shown = [&s] { return int_to_text(s.cfg.BAUD_RATE * 300); };
    baud.edit = [&s](Form& f, int r, int c) {
        const std::int32_t bps = forms::EDIT_NUMBER(f, s.cfg.BAUD_RATE * 300, 5, r, c, 300, 38400);
        s.cfg.BAUD_RATE = static_cast<std::uint8_t>(bps / 300);
        forms::put_at(f, c, r, "     ", forms::VALUE_ATTR);
        forms::put_at(f, c, r, int_to_text(s.cfg.BAUD_RATE * 300), forms::VALUE_ATTR);
    };
    const TextRules modem{40, false, true};
    return {
        forms::number_field(L, 3, "Comm Port              : ", s.cfg.COMM_PORT, 1, 0, 4),
        baud,
        forms::number_field(L, 5, "Modem Reset Tries      : ", s.cfg.MODEM_RESET_TRIES, 3, 0, 255),
        forms::text_field(L, 6, "Modem Init String      : ", s.cfg.MODEM_INIT_STRING, modem),
        forms::text_field(L, 7, "Modem Reset String     : ", s.cfg.MODEM_RESET_STRING, modem),
        forms::text_field(L, 8, "Modem Off Hook String  : ", s.cfg.MODEM_OFF_HOOK_STRING, modem),
        forms::text_field(L, 9, "Force Online String    : ", s.cfg.MODEM_FORCE_ONLINE, modem),
        flag_field(s, L, 10, "Locked Modem           : ", LOCKED_MODEM, false),
        flag_field(s, L, 11, "Ignore Modem Codes     : ", IGNORE_MODEM, false),
        forms::number_field(L, 12, "Input Buffer Size      : ", s.cfg.INPUT_BUF, 4, 1, 1024),
        forms::number_field(L, 13, "Output Buffer Size     : ", s.cfg.OUTPUT_BUF, 4, 1, 1024),
        time_field(s, L, 14, "Sysop Available Time   : ", &CONFIG_RECORD::SYSOP_AVAIL),
        time_field(s, L, 15, "Sysop Unavailable Time : ", &CONFIG_RECORD::SYSOP_UNAVAIL),
    };
}

std::vector<FieldSpec> page_security(Setup& s) {
    auto kbytes = [&](int row, std::string label, std::uint16_t& value) {
        return forms::number_field(5, row, std::move(label), value, 5, 0, 10000);
    };
    return {
        forms::number_field(5, 5, "Access Level     : ", s.cfg.SECURITY[1], 3, 0, 255),
        forms::number_field(5, 6, "Time Limit       : ", s.cfg.SECURITY[2], 3, 0, 255),
        forms::number_field(5, 7, "Post_Limit       : ", s.cfg.SECURITY[3], 3, 0, 255),
        kbytes(8, "Downloads-KBytes : ", s.cfg.NEW_K_DOWNLOAD),
        forms::number_field(5, 11, "Access Level     : ", s.cfg.SECURITY[4], 3, 0, 255),
        forms::number_field(5, 12, "Time Limit       : ", s.cfg.SECURITY[5], 3, 0, 255),
        forms::number_field(5, 13, "Post_Limit       : ", s.cfg.SECURITY[6], 3, 0, 255),
        kbytes(14, "Downloads-Kbytes : ", s.cfg.VALIDATED_K_DOWNLOAD),
        forms::number_field(5, 16, "Minimum level for access : ", s.cfg.SECURITY[7], 3, 0, 255),
        forms::number_field(35, 5, "Conference Functns(!) : ", s.cfg.SECURITY[8], 3, 0, 255),
        forms::number_field(35, 6, "User Maint Functions  : ", s.cfg.SECURITY[9], 3, 0, 255),
        forms::number_field(35, 7, "File OverWrite        : ", s.cfg.SECURITY[10], 3, 0, 255),
        forms::number_field(35, 8, "SYSOP access          : ", s.cfg.SECURITY[11], 3, 0, 255),
    };
}

// The two columns of the security page: the left one holds fields 1-9, the
// right one 10-13 beside 1-4.
int security_move(int field, std::uint8_t k) {
    switch (k) {
    case forms::key::up: return field == 1 ? 13 : field - 1;
    case forms::key::down: return field == 13 ? 5 : field + 1;
    case forms::key::left:
        if (field == 1) return 13;
        if (field >= 10) return field - 9;
        return field - 1;
    default:  // right
        if (field <= 4) return field + 9;
        if (field == 13) return 5;
        return field + 1;
    }
}

const char* const TITLES[5] = {"", "Primary", "Miscellaneous", "Modem Data ", "Security Levels "};

std::vector<FieldSpec> page_fields(Setup& s) {
    switch (s.page) {
    case 1: return page_primary(s);
    case 2: return page_miscellaneous(s);
    case 3: return page_modem(s);
    default: return page_security(s);
    }
}

void draw_page(Setup& s, const std::vector<FieldSpec>& fields) {
    forms::clear_form_window(s.f);
    forms::SHOW_TITLE(s.f, TITLES[s.page], s.page);
    if (s.page == 4) {
        forms::put_at(s.f, 5, 4, "Newuser Defaults", forms::MESSAGE_ATTR);
        forms::put_at(s.f, 5, 10, "Validated User Defaults", forms::MESSAGE_ATTR);
        forms::put_at(s.f, 35, 4, "SysOp Functions", forms::MESSAGE_ATTR);
    }
    forms::draw_fields(s.f, fields);
    forms::SHOW_STATUS_LINE(s.f);
}

}  // namespace

int cvsetup_main(Form& f, int argc, char** argv) {
    f.status = std::string(STATUS);
    f.launch_keys = {forms::key::f4, forms::key::f5};
    forms::SET_CURSOR_SHAPE(f, false);
    f.screen.full_window();
    f.screen.set_text_attr(forms::MESSAGE_ATTR);
    f.screen.clr_scr();

    std::string arg = argc >= 2 ? trim(argv[1]) : std::string();
    if (arg.empty()) arg = "1";
    int node = 1;
    const ValResult v = text_to_int(arg);
    if (!v.ok() || v.value < 0) {
        forms::write_line(f, "A valid entry is required");
    } else {
        node = v.value;
    }
    if (node == 0) return 99;
    const std::string name = "CNFIG" + int_to_text(node) + ".CVN";

    Setup s{f, CONFIG_RECORD{}};
    std::vector<std::uint8_t> bytes;
    const int rc = platform::read_file_bytes(name, bytes);
    if (rc == platform::dos_error::file_not_found || rc == platform::dos_error::path_not_found) {
        forms::write_line(f, "Config file not found.  Creating a new one.");
        forms::pause_seconds(f, 1.0);
        s.cfg = new_file_config();
    } else if (rc != 0 || bytes.size() != CONFIG_RECORD::SIZE) {
        // A file another program holds, or one that is not one record: it is
        // never written over.
        forms::write_line(f, "");
        forms::write_line(f, "Error in configuration file.  Probably an incorrect version.");
        forms::write_line(f, "Refer to documentation for further details.");
        if (rc != 0)
            forms::write_line(f, name + " could not be read (DOS error " + int_to_text(rc) + ").");
        else
            forms::write_line(f, name + " holds " + int_to_text(static_cast<long long>(bytes.size())) +
                                     " bytes instead of " + int_to_text(CONFIG_RECORD::SIZE) + ".");
        forms::write_line(f, "");
        forms::pause_seconds(f, 3.0);
        return 1;
    } else {
        s.cfg.decode(bytes);
    }
    f.work_directory = s.cfg.WORK_DIRECTORY;

    std::vector<FieldSpec> fields;
    f.redraw = [&] { draw_page(s, fields); };
    forms::PageMoves plain;
    forms::PageMoves security{security_move, {}};
    for (;;) {
        fields = page_fields(s);
        draw_page(s, fields);
        int current = 1;
        const std::uint8_t k = forms::run_fields(f, fields, current, s.page == 4 ? security : plain);
        if (f.gone) return 1;  // the terminal went away: nothing is written
        if (k == forms::key::f3) break;
        if (k == forms::key::page_up)
            s.page = s.page == 1 ? 4 : s.page - 1;
        else
            s.page = s.page == 4 ? 1 : s.page + 1;
    }
    f.redraw = nullptr;
    const auto out = s.cfg.bytes();
    if (platform::write_file_bytes(name, out) != 0) {
        forms::put_at(f, 1, forms::MESSAGE_ROW, "Disk ERROR, I can't write the config file!", forms::MESSAGE_ATTR);
        forms::pause_seconds(f, 2.0);
    }
    return 0;
}

}  // namespace cvn::editors
