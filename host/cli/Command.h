// A command of the brisandel program. Each command is one file: a class
// derived from Command, and one CommandRegistration line that puts it into
// the program (its place in the help, its name and its one-line help).
#pragma once

#include "run/RunReport.h"
#include "Options.h"

#include <functional>
#include <memory>
#include <vector>

namespace CLI {
class App;
}

namespace brisandel {

class Command {
public:
    virtual ~Command() = default;
    // Declares the command's options on its subcommand.
    virtual void addOptions(CLI::App* cmd) = 0;
    // After parsing: checks every option, adding each bad one to problems.
    virtual void validate(Problems& problems) = 0;
    // The work; throws InputError for what the user can mend.
    virtual int run(const GlobalOptions& global) = 0;
    // What the run did, for the summary and --report; null for a command
    // that keeps none. Read after run().
    virtual RunReport* report() { return nullptr; }
};

struct CommandInfo {
    int order;  // place in the help
    const char* name;
    const char* help;
    std::function<std::unique_ptr<Command>()> make;
};

// Every registered command, in order.
std::vector<CommandInfo> registeredCommands();

struct CommandRegistration {
    CommandRegistration(int order, const char* name, const char* help, std::function<std::unique_ptr<Command>()> make);
};

// The program: parses argv, validates and runs the command; returns the
// exit code (0, 2 for what the user can mend, 1 for other failures).
int runProgram(int argc, char** argv);

}  // namespace brisandel
