// The host: everything one node of cvpro knows, in one object.
//
// There is no other mutable global state. Each subsystem keeps its state in
// structs declared in its directory's *_state.h, apart from its operations,
// so that a change to one subsystem's operations rebuilds only the code that
// calls them. The operations are free functions over Host& named as the
// board's documentation names them (OUT_LINE(h, ..)).
// The platform is reached only through Host::os, so a scenario test can run
// the real host code against a fake clock, a fake line and a memory screen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "global/bitmap.h"
#include "global/config.h"
#include "global/constants.h"
#include "global/user.h"
#include "host/core/core_state.h"
#include "host/files/files_state.h"
#include "host/menus/menus_state.h"
#include "host/messages/messages_state.h"
#include "host/messages/fsedit.h"
#include "host/messages/spell.h"
#include "host/session/session_state.h"
#include "host/users/users_state.h"
#include "platform/clock.h"
#include "platform/comport.h"
#include "platform/line.h"
#include "host/core/os.h"

namespace cvn::host {

// The per-call state every subsystem reads; reset between callers.
struct SessionState {
    ConnectionMode mode = WAITING;
    unsigned connect_speed = 0;       // bits per second
    bool error_correcting = false;
    USERRECORD user;                  // the online user, written back by SAVE_USER
    bool logged_on = false;
    std::uint8_t access_level = 0;    // may differ from user.ACCESSLEVEL for this call
    std::uint16_t seconds_on = 0;
    std::uint16_t seconds_since_logon = 0;
    std::uint16_t call_limit = 32767; // seconds
    std::uint8_t conference = 0;
    std::uint8_t file_area = 0;
    int menu = 1;
    WELCOME_FLAG_TYPE welcome;               // conferences whose welcome was shown this call
    std::array<char, 810> answers{};  // questionnaire answers

    // The sysop toggles. Screen on is set from DEFAULT_SCREEN at every reset;
    // sysop available and bell survive from call to call.
    bool screen_on = true;
    bool sysop_available = false;
    bool bell = false;
    bool user_chat = false;           // caller may page at any time
    bool sysop_next = false;          // the sysop logs on locally next
    // Ends the call at the next ONLINE test (Goodbye, the sysop's key, time out).
    bool logoff_request = false;
    // The caller typed the city and phone again this call (a known user
    // without a password registers them anew): SAVE_USER keeps them.
    bool contact_entered = false;
    // TIME_CHECK counts and limits only while this is on (from logon to hang-up).
    bool time_checks = false;
    platform::LocalTime logon_time;   // taken at logon or on return from an external
};

struct Host {
    Os os;
    CONFIG_RECORD config;
    CoreState core;
    EventState events;
    ErrorState errors;
    SessionState session;
    OutputState out;
    InputState in;
    LogState log;
    SerialState serial;
    ModemState modem;
    ConsoleState console;
    UserState users;
    LogonState logon;
    MenuState menus;
    ConferenceState conferences;
    MessageState messages;
    EntryState entry;
    ReaderState reader;
    PromptState prompts;
    DisplayState display;
    FileState files;
    SpellState spell;
    FullScreenState fsedit;
};

}  // namespace cvn::host
