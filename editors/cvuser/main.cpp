#include "editors/cvuser/cvuser.h"
#include "forms/console.h"

int main(int argc, char** argv) { return cvn::forms::run_on_console(cvn::editors::cvuser_main, argc, argv); }
