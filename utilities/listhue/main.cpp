/*
 * Hands the command line to the colouriser and returns its exit code.
 */
#include "utilities/listhue/listhue.h"

int main(int argc, char** argv) { return cvn::listhue::run(argc, argv); }
