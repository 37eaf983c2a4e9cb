// brisandel: filters potential-field profiles with the Brisandel plug-in.
#include "Command.h"

int main(int argc, char** argv) { return brisandel::runProgram(argc, argv); }
