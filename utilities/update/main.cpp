#include <cstdio>

#include "platform/files.h"
#include "utilities/update/update.h"

int main(int argc, char** argv) {
    const int rc = cvn::update::run(
        argc, argv, [](const std::string& name) { return cvn::platform::get_env(name); }, stdout);
    std::fflush(stdout);
    return rc;
}
