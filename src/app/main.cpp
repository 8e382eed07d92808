/*
 * Hands the command line to run_main and returns its status.
 */
#include "app/entry.h"

int main(int argc, char** argv) { return keldary::run_main(argc, argv); }
