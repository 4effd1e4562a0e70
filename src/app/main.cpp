/*
 * Hands the command line to the engine's runner and returns its result as the exit code.
 */
#include "engine/app/Runner.h"

int main(int argc, char** argv) { return tr::runMain(argc, argv); }
