#include <cstdio>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "utilities/usrprune/usrprune.h"

int main(int argc, char** argv) {
    const cvn::platform::LocalTime today = cvn::platform::RealClock().now();
    cvn::usrprune::Screen screen(stdout, cvn::platform::output_is_terminal());
    const int rc = cvn::usrprune::run(argc, argv, today.year, today.month, today.day, screen);
    std::fflush(stdout);
    return rc;
}
