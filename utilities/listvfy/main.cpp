/*
 * Hands the command line to the checker and returns its exit code.
 */
#include "utilities/listvfy/listvfy.h"

int main(int argc, char** argv) { return cvn::listvfy::run(argc, argv); }
