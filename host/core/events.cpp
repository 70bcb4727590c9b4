// EVENTS.CVN: one event a line, "time days errorlevel [F]". Only the next
// event of the week matters; the node script restarts us after it.
#include "host/core/events.h"

#include <optional>
#include <string>
#include <vector>

#include "global/constants.h"
#include "global/text.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "host/session/log.h"
#include "platform/files.h"

namespace cvn::host {

namespace {

// Turns the text schedule into one pending event and later ends the run with its errorlevel.
// LOAD_EVENTS measures each line against the current minute of the week and stores the earliest
// occurrence in h.events. MINUTES_TO_EVENT and RUN_EVENT work from that stored event, so a load
// has to come first.
constexpr std::string_view DAY_CODES[7] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

// Hour and minute of the time field; nothing when they cannot be read.
std::optional<int> parse_time(std::string field) {
    std::string t;
    for (char c : field)
        if (c != ' ') t += c;
    auto colon = t.find(':');
    if (colon == std::string::npos) {
        if (t.size() < 2) return std::nullopt;
        // Without a colon the first two characters are the hour: "0630" becomes "06:30", minute
        // 390, while "630" becomes "63:0" and is refused.
        t.insert(2, ":");
        colon = 2;
    }
    const std::string hh = t.substr(0, colon).substr(0, 2);
    const std::string mm = t.substr(colon + 1).substr(0, 2);
    const ValResult hour = text_to_int(hh);
    const ValResult minute = text_to_int(mm);
    if (!hour.ok() || !minute.ok()) return std::nullopt;
    // A time that is no time of day would land on another day's minute.
    if (hour.value < 0 || hour.value > 23 || minute.value < 0 || minute.value > 59) return std::nullopt;
    return hour.value * 60 + minute.value;
}

struct EventLine {
    int occurrence = -1;  // minute of the week, possibly + 10080; -1 none
    int level = 0;
    bool forced = false;
};

EventLine parse_line(const std::string& raw, int now) {
    EventLine e;
    const std::string line = trim(upper(raw));
    const auto blank = line.find(' ');
    if (blank == std::string::npos) return e;  // a time and no days
    const auto time = parse_time(line.substr(0, blank));
    std::string rest = line.substr(blank + 1);
    const auto blank2 = rest.find(' ');
    const std::string days = rest.substr(0, blank2);
    // npos + 1 is 0, so without this test a line that ends after its days would have them read
    // again as the level.
    rest = blank2 == std::string::npos ? std::string() : rest.substr(blank2 + 1);

    if (time) {
        for (int d = 0; d < 7; ++d) {
            // A substring search, so codes may be run together, as in "MOWEFR".
            if (days != "A" && days.find(DAY_CODES[d]) == std::string::npos) continue;
            int t = d * 1440 + *time;
            // With now at Wednesday 12:00 (5040), Monday 06:00 is 1800 and moves to 11880 in the
            // next week.
            if (t < now) t += MINUTES_PER_WEEK;
            // An occurrence in the current minute is neither taken nor moved a week on.
            if (t > now && (e.occurrence < 0 || t < e.occurrence)) e.occurrence = t;
        }
    }
    e.forced = rest.find('F') != std::string::npos;
    const std::string r = trim_left(rest);
    const std::string number = r.substr(0, r.find(' '));
    const ValResult v = text_to_int(number);
    // An errorlevel a batch file cannot test counts as unreadable.
    e.level = v.ok() && v.value >= 0 && v.value <= 255 ? v.value : 0;
    return e;
}

}  // namespace

int minute_of_week(const Host& h) {
    const platform::LocalTime t = h.os.clock->now();
    return t.weekday * 1440 + t.hour * 60 + t.minute;
}

bool forced_event(const Host& h) { return h.events.scheduled && h.events.next.FORCED; }

void LOAD_EVENTS(Host& h) {
    const int now = minute_of_week(h);
    // Cleared before reading, so a missing file leaves no event from an earlier load.
    h.events.scheduled = false;
    h.events.next = NEXT_EVENT_STATE{};

    std::vector<std::string> lines;
    if (platform::read_text_lines(work_file(h, "EVENTS.CVN"), lines) != 0) return;

    EventLine best;
    for (const std::string& l : lines) {
        const EventLine e = parse_line(l, now);
        // On a tie the earlier line of the file wins.
        if (e.occurrence >= 0 && (best.occurrence < 0 || e.occurrence < best.occurrence)) best = e;
    }
    if (best.occurrence < 0) return;

    int t = best.occurrence;
    if (t > MINUTES_PER_WEEK - 1) t -= MINUTES_PER_WEEK;
    const bool wrapped = t < now;
    // TIME stays above now, at most 10079 ahead, and so fits 16 bits.
    if (wrapped) t += MINUTES_PER_WEEK;
    h.events.next.TIME = static_cast<int16_t>(t);
    h.events.next.LEVEL = static_cast<uint8_t>(best.level);
    h.events.next.WRAPPED = wrapped;
    h.events.next.FORCED = best.forced;
    h.events.scheduled = true;
}

int MINUTES_TO_EVENT(Host& h) {
    if (!h.events.scheduled) return 0;
    const int now = minute_of_week(h);
    auto& e = h.events.next;
    // Once the clock passes Sunday 00:00, now drops by a week and the gap exceeds 10079. A wrapped
    // TIME of 11880 then becomes 1800, once only.
    if (e.TIME - now > MINUTES_PER_WEEK - 1 && e.WRAPPED) {
        e.TIME = static_cast<int16_t>(e.TIME - MINUTES_PER_WEEK);
        e.WRAPPED = false;
    }
    return e.TIME - now;
}

void RUN_EVENT(Host& h) {
    const int level = h.events.next.LEVEL;
    LOG_LINE(h, HEAD, PRIVATE, "EVENT: " + int_to_text(level));
    FLUSH_LOG(h);
    HALT_WITH(h, restart_level(level));
}

}  // namespace cvn::host
