// State and operations of modem control and the waiting screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cvn::host {

struct Host;

struct ModemState {
    // "Holding for Next Event." is shown (per wait).
    bool holding = false;
    // The current local logon is the sysop's (read by the logon).
    bool local_sysop_logon = false;
    // Minute of day status line 1 last showed at the waiting screen.
    int last_minute = -1;
    // The name of the current local logon (LOCAL_LOGON), for the logon.
    std::string local_name;
    // The last connect message, as CONNECT_SPEED collected it.
    std::string connect_reply;
    // What a command's answer wait read when a call came in meanwhile: the
    // connect message is in it, and CONNECT_SPEED reads it first.
    std::string early_reply;
};

// Sends a command string ("~" pauses half a second, "|" is a carriage
// return) and, when asked, waits for "OK" through MODEM_RESET_TRIES attempts.
void SEND_MODEM_COMMAND(Host& h, std::string_view text, bool wait_for_ok);
void HANG_UP(Host& h);
void OFF_HOOK(Host& h);
void RESET_MODEM(Host& h);
void INIT_MODEM(Host& h);
// The waiting loop; returns when a carrier is present or a local logon happened.
void WAIT_FOR_CALL(Host& h);
void CONNECT_SPEED(Host& h);
void LOCAL_LOGON(Host& h, std::string_view name);
void WAIT_SCREEN(Host& h);

// One pass over the waiting keys.
void waiting_keys(Host& h);
// The three rising and falling sweeps for the sysop's next local logon.
void sysop_next_sweeps(Host& h);
// Speed and error correction from a connect message ("CONNECT 2400/ARQ").
unsigned connect_message_speed(std::string_view reply);

}  // namespace cvn::host
