/*
 * Passes the command-line arguments to app::program_main and makes its return value the process's
 * exit status.
 */
#include "app/entry/entry.h"

int main(int argc, char** argv) { return app::program_main(argc, argv); }
