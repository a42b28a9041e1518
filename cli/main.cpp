/*
 * Runs RunBatch on the arguments with std::cout and std::cerr, returning its exit status.
 */
#include <iostream>

#include "cli/batch_run.h"

int main(int argc, char** argv) { return allelon::RunBatch(argc, argv, std::cout, std::cerr); }
