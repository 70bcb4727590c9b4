/*
 * Hands the command line to the sorter and returns its exit code.
 */
#include "utilities/listord/listord.h"

int main(int argc, char** argv) { return cvn::listord::run(argc, argv); }
