/*
 * Runs the log packer and flushes its messages before returning.
 */
#include <cstdio>

#include "utilities/logtrim/logtrim.h"

int main(int argc, char** argv) {
    const int rc = cvn::logtrim::run(argc, argv);
    std::fflush(stdout);
    return rc;
}
