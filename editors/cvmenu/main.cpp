#include "editors/cvmenu/cvmenu.h"
#include "forms/console.h"

int main(int argc, char** argv) { return cvn::forms::run_on_console(cvn::editors::cvmenu_main, argc, argv); }
