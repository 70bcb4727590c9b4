/*
 * Gives the user file packer today's local date and a screen that knows whether standard output is
 * a terminal.
 */
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "utilities/usrprune/usrprune.h"

int main(int argc, char** argv) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    cvn::usrprune::Screen screen(stdout, isatty(STDOUT_FILENO) != 0);
    // tm_year counts from 1900 and tm_mon from 0.
    const int rc = cvn::usrprune::run(argc, argv, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, screen);
    std::fflush(stdout);
    return rc;
}
