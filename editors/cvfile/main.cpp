#include "editors/cvfile/cvfile.h"
#include "forms/console.h"

int main(int argc, char** argv) { return cvn::forms::run_on_console(cvn::editors::cvfile_main, argc, argv); }
