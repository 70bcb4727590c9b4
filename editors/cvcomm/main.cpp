#include "editors/cvcomm/cvcomm.h"
#include "forms/console.h"

int main(int argc, char** argv) { return cvn::forms::run_on_console(cvn::editors::cvcomm_main, argc, argv); }
