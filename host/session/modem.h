// State and operations of modem control and the waiting screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/session/session_state.h"

namespace cvn::host {

struct Host;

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
