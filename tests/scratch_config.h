// The setup program's usual values for a node, pointed at a scratch board:
// what the host's scenario tests and the end-to-end boards start from.
#pragma once

#include <cstdint>
#include <string>

#include "global/config.h"

namespace cvn::test {

inline CONFIG_RECORD scratch_config(const std::string& dir) {
    CONFIG_RECORD c;
    c.COMM_PORT = 1;
    c.BAUD_RATE = 64;  // 19200
    c.MODEM_RESET_TRIES = 3;
    c.INACTIVITY_TIME = 180;
    c.SYSOP_NAME = "SYSOP";
    c.MODEM_INIT_STRING = "ATZ";
    c.MODEM_RESET_STRING = "ATS0=1";
    c.MODEM_OFF_HOOK_STRING = "ATH1";
    c.MODEM_FORCE_ONLINE = "ATA";
    c.WORK_DIRECTORY = dir;
    c.SCRATCH_DIRECTORY = dir + "/SCRATCH";
    c.INPUT_BUF = 1024;
    c.OUTPUT_BUF = 1;
    c.COMMAND_CHAR = '~';
    for (int i = 1; i <= 11; ++i) c.SECURITY[i] = static_cast<std::uint8_t>(10 * i);
    return c;
}

}  // namespace cvn::test
