// Every fixed-layout record of the suite.
#pragma once

#include "global/config.h"
#include "global/constants.h"
#include "global/files.h"
#include "global/handover.h"
#include "global/log.h"
#include "global/menus.h"
#include "global/messages.h"
#include "global/system.h"
#include "global/user.h"
