#include "global/new_records.h"

#include "global/bitmap.h"
#include "global/constants.h"

namespace cvn {

CONFIG_RECORD new_file_config() {
    CONFIG_RECORD c;
    c.COMM_PORT = 1;
    c.BAUD_RATE = 32;  // x 300 = 9600 bps
    c.YELL_LENGTH = 10;
    c.CONNECT_DELAY = 1;
    c.MODEM_RESET_TRIES = 10;
    c.NETWORK_DELAY = 0;
    c.INACTIVITY_TIME = 240;
    c.INACTIVITY_REMIND = 20;
    c.NEW_K_DOWNLOAD = 500;
    c.VALIDATED_K_DOWNLOAD = 500;
    c.SYSOP_AVAIL = 0;
    c.SYSOP_UNAVAIL = 0;
    c.SYSOP_NAME = "SysOp";
    c.MODEM_INIT_STRING = "ATZ|~~";
    c.MODEM_OFF_HOOK_STRING = "ATM0H1";
    c.MODEM_FORCE_ONLINE = "ATA";
    c.MODEM_RESET_STRING = "ATH0M0S0=1E1X1Q0V1S2=255";
    c.SYSTEM_NAME = "Corvane Professional BBS System";
    c.WORK_DIRECTORY = "C:\\CVN\\WORK";
    c.SCRATCH_DIRECTORY = "C:\\CVN\\SCRATCH";
    const int security[11] = {1, 30, 30, 5, 60, 50, 1, 20, 30, 10, 30};
    for (int i = 1; i <= 11; ++i) c.SECURITY[i] = static_cast<uint8_t>(security[i - 1]);
    c.DEFAULT_EXT = "ZIP";
    c.INPUT_BUF = 256;
    c.OUTPUT_BUF = 1;
    c.DISABLE_UPLOAD_TIME = 0;
    c.PRINT_DEVICE = "LPT1";
    c.COMMAND_CHAR = '~';
    c.DISK_THRESHOLD = 10;
    for (int bit : {DAILY_TIME_LIMIT, LOCAL_PASSWORD, MODEM_OFF_HOOK, WINDOWS}) SETBIT(c.FLAGS, bit, true);
    return c;
}

MENU_RECORD_TYPE new_file_menu() {
    struct Entry {
        char key;
        const char* file;
        const char* prompt;
    };
    static constexpr Entry entries[] = {
        {'A', "MARA", "Area Change"},    {'B', "BULL", "Bulletins"},  {'C', "COMM", "Comment"},
        {'F', "MENU2", "Files"},         {'G', "GOODBYE", "Goodbye"}, {'H', "HELPMAIN", "Help"},
        {'U', "USER", "Userlog"},        {'M', "MAIL", "Mail"},       {'P', "POST", "Post a message"},
        {'Q', "QSCA", "Quick Scan"},     {'R', "READ", "Read messages"}, {'S', "STAT", "Status"},
        {'T', "TIME", "Time/Date"},      {'Y', "YELL", "Yell"},       {'Z', "ZIPR", "Zip-Read"},
    };
    MENU_RECORD_TYPE m;
    for (size_t i = 1; i <= 64; ++i) m.MSEL[i] = MENU_END;
    size_t i = 1;
    for (const Entry& e : entries) {
        m.MSEC[i] = 1;
        m.MSEL[i] = e.key;
        m.MFILE[i] = e.file;
        m.MPROMPT[i] = e.prompt;
        ++i;
    }
    m.CLINE = "Main [~SUB~]: ";
    return m;
}

MENU_RECORD_TYPE blank_menu() {
    MENU_RECORD_TYPE m = MENU_RECORD_TYPE::filled(' ');
    for (size_t i = 1; i <= 64; ++i) {
        m.MSEC[i] = 0;
        m.MSEL[i] = MENU_END;
        m.MFILE[i] = " ";
        m.MPROMPT[i] = " ";
    }
    m.CLINE = " ";
    return m;
}

CONFERENCE_TYPE new_file_conference() {
    CONFERENCE_TYPE c;
    c.NAME = "Mail";
    c.FILE_NAME = "MAIL";
    c.MESSAGE_DIRECTORY = "C:\\CVN\\MESSAGES";
    c.MENU_DIRECTORY = "C:\\CVN\\PUBLIC";
    c.FILE_DIRECTORY = "C:\\CVN\\PUBLIC\\FILES";
    return c;
}

CONFERENCE_TYPE blank_conference() {
    CONFERENCE_TYPE c = CONFERENCE_TYPE::filled(' ');
    c.NAME.clear();
    c.FILE_NAME.clear();
    c.MESSAGE_DIRECTORY.clear();
    c.MENU_DIRECTORY.clear();
    c.FILE_DIRECTORY.clear();
    c.DEFAULT_ACCESS = 0;
    c.VALIDATED_ACCESS = 0;
    c.FLAGS = 0;
    return c;
}

AREA_RECORD_TYPE new_file_area() {
    AREA_RECORD_TYPE a;
    a.NAME = "Public";
    a.FILE_DIRECTORY = "C:\\CVN\\PUBLIC";
    a.UPLOAD_DIRECTORY = "C:\\CVN\\PUBLIC\\UPLOADS";
    a.FILE_LIST_FILENAME = "FILES";
    a.UPLOAD_TIME_CREDIT = 1.0;
    return a;
}

AREA_RECORD_TYPE blank_area() {
    AREA_RECORD_TYPE a = AREA_RECORD_TYPE::blank();
    a.NAME.clear();
    a.FILE_DIRECTORY.clear();
    a.UPLOAD_DIRECTORY.clear();
    a.UPLOAD_TIME_CREDIT = 1.0;
    a.FLAGS = 0;
    set_byte_flag(a.FLAGS, USER_NAME_ON_DIR, true);
    return a;
}

COMMAND_RECORD_TYPE new_file_protocol() {
    COMMAND_RECORD_TYPE c;
    c.CODE = "Z";
    c.MODE = TX;
    c.FILES = 99;
    c.BLOCKSIZE = 1024;
    c.ID = "Zmodem Batch";
    c.COMMAND = "C:\\CVN\\EXE\\DSZ.COM -sz *.*";
    return c;
}

COMMAND_RECORD_TYPE blank_protocol() {
    COMMAND_RECORD_TYPE c = COMMAND_RECORD_TYPE::filled(' ');
    c.CODE = " ";
    c.MODE = RX;
    c.FILES = 0;
    c.BLOCKSIZE = 128;
    c.ID.clear();
    c.COMMAND.clear();
    return c;
}

}  // namespace cvn
