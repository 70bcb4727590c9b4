// Waiting in real time for something a test can observe, with a bound: for
// tests of whole programs, which run on the machine's own clock.
#pragma once

#include <functional>

namespace cvn::test {

// Seconds of the monotonic clock.
double wall_seconds();

// Checks `cond` every `interval` seconds until it holds (true) or `seconds`
// have passed (false). The interval only paces the checks; the wait ends
// when the condition does.
bool eventually(const std::function<bool()>& cond, double seconds, double interval = 0.02);

}  // namespace cvn::test
