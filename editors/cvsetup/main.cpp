#include "editors/cvsetup/cvsetup.h"
#include "forms/console.h"

int main(int argc, char** argv) { return cvn::forms::run_on_console(cvn::editors::cvsetup_main, argc, argv); }
