// The event schedule: EVENTS.CVN, the next event of the week, running it.
#pragma once

#include "global/handover.h"
#include "host/core/core_state.h"

namespace cvn::host {

struct Host;

// Reads EVENTS.CVN from the work directory and picks the next event.
void LOAD_EVENTS(Host& h);
// Minutes from now to the next event; 0 when none is scheduled, negative
// once its time has passed.
int MINUTES_TO_EVENT(Host& h);
// Logs the event and ends the host with its errorlevel. Does not return.
[[noreturn]] void RUN_EVENT(Host& h);

// True when the next event is forced and scheduled.
bool forced_event(const Host& h);
// Minute of the week of the clock's reading.
int minute_of_week(const Host& h);

}  // namespace cvn::host
