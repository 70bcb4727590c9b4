// Names of the system files, characters, limits and the option values passed
// to the shared operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cvn {

// File names; a leading backslash where the name is appended to a directory.
inline constexpr std::string_view USER_FILENAME = "\\USERFILE.CVN";
inline constexpr std::string_view PROMPT_FILE_NAME = "\\PROMPTS.CVN";
inline constexpr std::string_view LOGFILENAME = "LOGFILE.CVN";
inline constexpr std::string_view AREA_FILENAME = "FILEAREA.CVN";
inline constexpr std::string_view COMMAND_FILENAME = "FILECOMM.CVN";
inline constexpr std::string_view OVERLAY_NAME = "CVPRO.OVR";
inline constexpr std::string_view TEMP_DIRECTORY_FILENAME = "\\$ULFILE$.TMP";
inline constexpr std::string_view UPLOAD_PROCESSOR_NAME = "\\UPLDPROC.CMD";
inline constexpr std::string_view NO_PASS_FILENAME = "\\NOPASS";
inline constexpr std::string_view LOGOFF_FILENAME = "\\LOGOFF";
inline constexpr std::string_view LOGON_FILENAME = "\\LOGON";
inline constexpr std::string_view LOCKED_OUT_FILENAME = "\\LOCKOUT";
inline constexpr std::string_view WELCOME_FILENAME = "\\WELCOME";
inline constexpr std::string_view SUB_MASTER_FILENAME = "\\CONFMSTR";
inline constexpr std::string_view TRASHCAN_FILENAME = "\\TRASHCAN";
inline constexpr std::string_view NA_FILENAME = "\\NOTAVAIL";
inline constexpr std::string_view BULLETIN_FILENAME = "\\BULLETIN";
inline constexpr std::string_view START_YELL_FILENAME = "\\YELLSTRT";
inline constexpr std::string_view END_YELL_FILENAME = "\\YELLEND";
inline constexpr std::string_view QUOTES_FILENAME = "\\QUOTES";
inline constexpr std::string_view KICKED_OFF_FILENAME = "\\KICKOFF";
inline constexpr std::string_view EXTERNAL_FILENAME = "\\EXTERNAL";
inline constexpr std::string_view USERSTAT = "\\USRSTAT";
inline constexpr std::string_view MASTER_LIST_FILENAME = "\\FILEMSTR";
inline constexpr std::string_view FILE_TABLE_FILENAME = "\\TRANLIST";
inline constexpr std::string_view SUBBOARD_LIST_FILENAME = "\\CONFLIST";
inline constexpr std::string_view NEWUSER_FILENAME = "\\NEWUSER";
inline constexpr std::string_view LOW_ACCESS = "\\TOOLOW";
inline constexpr std::string_view NOANSWER_FILENAME = "\\NOANSWER";
inline constexpr std::string_view FILE_DIRECTORY_FILENAME = "\\FILEDIR";

inline constexpr std::string_view PAUSE_LINE = "< ^S to pause ^C to abort >";
inline constexpr std::string_view ERROR_ST = "ERROR: ";
inline constexpr std::string_view BACK_SP = "\b \b";
inline constexpr std::string_view VERSION = "1.3";

// Characters. NULL is the C library's macro, so the zero character is NUL.
inline constexpr char NUL = 0;
inline constexpr char CHATON = 1;
inline constexpr char CHATOFF = 1;
inline constexpr char BEL = 7;
inline constexpr char BS = 8;
inline constexpr char TAB = 9;
inline constexpr char STOP = 11;
inline constexpr char XON = 17;
inline constexpr char XOFF = 19;
inline constexpr char VOID = 24;
inline constexpr char ESC = 27;
inline constexpr char SPACE = 32;
inline constexpr char COMMA = 44;
inline constexpr char HEAD_FLAG = static_cast<char>(255);

// Limits and numbers.
inline constexpr int MAX_MENU_MEMBERS = 64;
inline constexpr int MAX_BULLS = 32;
inline constexpr int KBBUFF_SIZE = 10;
inline constexpr int MINUTES_PER_WEEK = 10080;
inline constexpr int HIGH_WHITE = 15;
inline constexpr int ECHO_MESS = 1;        // conference FLAGS bit
inline constexpr int PRIVATE_UPLOADS = 1;  // file-area FLAGS bit
inline constexpr int DEFAULT_SOUND = 2;
inline constexpr int PROMPT_COUNT = 61;

// Capacities of the named string types.
inline constexpr size_t STRING3_CAP = 3;
inline constexpr size_t NAME_CAP = 14;
inline constexpr size_t NAME_TYPE_CAP = 20;
inline constexpr size_t LONGNAME_CAP = 20;
inline constexpr size_t SUBJSTR_CAP = 20;
inline constexpr size_t TEXT_STRING_CAP = 72;
inline constexpr size_t LINE_CAP = 80;
inline constexpr size_t STRING80_CAP = 80;
inline constexpr size_t LONG_CAP = 150;

// Option values of the shared operations. <termios.h> defines ECHO as a
// macro, so echoing is ECHO_ON here.
inline constexpr bool ECHO_ON = true;
inline constexpr bool NOECHO = false;
inline constexpr bool UCASE = true;
inline constexpr bool LCASE = false;
inline constexpr bool ECHOLF = true;
inline constexpr bool NOECHOLF = false;
inline constexpr bool ECHOCR = true;
inline constexpr bool FLUSH = true;
inline constexpr bool NOFLUSH = false;
inline constexpr bool LOCK = true;
inline constexpr bool NOLOCK = false;
inline constexpr bool HEAD = true;
inline constexpr bool NOHEAD = false;
inline constexpr bool PRIVATE = true;
inline constexpr bool PUBLIC = false;
inline constexpr bool GRAPHICS = true;
inline constexpr bool NOGRAPHICS = false;

// Session (connection) modes.
enum ConnectionMode : uint8_t { WAITING = 0, REMOTE = 1, LOCAL = 2 };

// Default answer of a yes/no question.
enum YES_TYPE : uint8_t { YYES = 0, YNO = 1, YNONE = 2 };

// Transfer direction of a protocol record.
enum MODE_TYPE : uint8_t { TX = 0, RX = 1 };

}  // namespace cvn
