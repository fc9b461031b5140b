#include "tarsio/entry.h"

int main(int argc, char** argv) { return tarsio::program_main(argc, argv); }
