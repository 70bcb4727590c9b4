// A wait set: Waitables watched from one wait to the next, for a loop that
// serves many connections at once.
//
// Clock::wait() looks at every object it is given on every call, which is
// right for a node's few descriptors but makes each pass of a loop over a
// thousand connections cost a thousand. A wait set keeps what it watches
// between waits and reads an object's interest (wait_fd(), wants_input(),
// output_fd()) only when told it may have changed, so a pass costs what
// happened in it. Objects whose callbacks a wait ran are read again without
// being told.
//
// Pending input (pending(), wake_time()) is not watched for objects in the
// set; the objects a wait is given besides (`also`) are treated as
// Clock::wait() treats them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/clock.h"

namespace cvn::platform {

class WaitSet {
public:
    virtual ~WaitSet() = default;

    // Watches `w` from the next wait on. It must be removed before it goes.
    virtual void add(Waitable& w) = 0;
    // `w`'s interest may have changed: read again before the next wait.
    virtual void changed(Waitable& w) = 0;
    // Stops watching `w` at once. Call it before closing a descriptor `w`
    // reports, so the set never acts on a number the system has reused.
    virtual void remove(Waitable& w) = 0;

    // Waits until a watched descriptor (or one of `also`) reports or
    // `seconds` pass (negative: no limit), and runs the callbacks of those
    // that reported, as Clock::wait() does. True when something reported.
    virtual bool wait(double seconds, std::span<Waitable* const> also = {}) = 0;

    // Interest readings taken by the last wait: the set's share of a pass.
    std::uint64_t last_reads() const { return last_reads_; }

protected:
    std::uint64_t last_reads_ = 0;
};

}  // namespace cvn::platform

namespace cvn::platform {

// A wait set for any clock: each wait goes to clock.wait() with a stand-in
// for every watched object, each carrying the interest last read, plus
// `also`. With `check`, every wait first compares the interest it holds
// with what each watched object reports now and ends the program with a
// message on a difference: the guard a test puts on a loop that must tell
// its set of every change.
std::unique_ptr<WaitSet> make_listed_wait_set(Clock& clock, bool check);

}  // namespace cvn::platform
