#include "editors/cvconf/cvconf.h"
#include "forms/console.h"

int main(int argc, char** argv) { return cvn::forms::run_on_console(cvn::editors::cvconf_main, argc, argv); }
