#include "tests/support/wait.h"

#include <chrono>
#include <thread>

namespace cvn::test {

double wall_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool eventually(const std::function<bool()>& cond, double seconds, double interval) {
    const double until = wall_seconds() + seconds;
    while (!cond()) {
        if (wall_seconds() > until) return false;
        std::this_thread::sleep_for(std::chrono::duration<double>(interval));
    }
    return true;
}

}  // namespace cvn::test
