// Pieces the clock's wait and the wait sets share; not for other modules.
#pragma once

namespace cvn::platform {
class Waitable;
}

namespace cvn::platform::detail {

// Milliseconds for poll() or epoll_wait() from seconds, rounded up so a
// wait never ends before its time; 0 for none left.
int timeout_ms(double seconds);

// How one descriptor of an object is watched.
struct FdRole {
    bool input = false;        // its wait_fd()
    bool output = false;       // its output_fd()
    bool hangup_only = false;  // input not wanted: only the peer's hang-up
};

// Hands what the system reported for one descriptor (poll()'s revents, the
// same bits as epoll's) to its object.
void deliver(Waitable& w, const FdRole& role, unsigned revents);

}  // namespace cvn::platform::detail
