/*
 * Passes the arguments and shell::run_app to lib::run and returns its status.
 */
#include "lib/run.hpp"
#include "shell/shell.hpp"

int main(int argc, char** argv) { return lib::run(argc, argv, shell::run_app); }
