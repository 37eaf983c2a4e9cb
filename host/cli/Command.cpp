/*
 * Gathers the program's commands and turns one command line into one run of one of them.
 * CommandRegistration objects at namespace scope fill a shared list before main starts; runProgram
 * takes it in help order, makes a Command from each entry and lets it declare its options on a
 * CLI11 subcommand. After parsing, only the chosen command goes on: validate, run, then its
 * report, in that order. All commands are handed the same GlobalOptions, and exceptions from these
 * steps end as lines on standard error and an exit code.
 */
#include "Command.h"

#include "core/Errors.h"
#include "io/OutputFile.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace brisandel {

namespace {

// The list is a static inside the function, so it is built on the first call. Registrations in
// different source files run in no fixed order, and each still finds a list to add to.
std::vector<CommandInfo>& registry()
{
    static std::vector<CommandInfo> commands;
    return commands;
}

// Every line of a message gets the program's name.
void printLines(const std::string& message)
{
    // "a\nb\n" gives two lines: after the last newline start equals the size and the loop ends. An
    // empty message prints nothing.
    std::size_t start = 0;
    while (start < message.size()) {
        std::size_t end = message.find('\n', start);
        if (end == std::string::npos) end = message.size();
        std::fprintf(stderr, "brisandel: %s\n", message.substr(start, end - start).c_str());
        start = end + 1;
    }
}

}  // namespace

// Keeps the name and help as bare pointers, so they must outlive the list; string literals do. The
// command itself is not made here.
CommandRegistration::CommandRegistration(int order, const char* name, const char* help,
                                         std::function<std::unique_ptr<Command>()> make)
{
    registry().push_back({order, name, help, std::move(make)});
}

std::vector<CommandInfo> registeredCommands()
{
    // Sorts a copy and leaves the registry as it was. Filter (10) comes before demo (30) whichever
    // registered first.
    std::vector<CommandInfo> commands = registry();
    std::stable_sort(commands.begin(), commands.end(),
                     [](const CommandInfo& a, const CommandInfo& b) { return a.order < b.order; });
    return commands;
}

int runProgram(int argc, char** argv)
{
    CLI::App app{"brisandel: potential-field profile filters. Turns gravity profiles into the magnetic "
                 "anomaly of the same bodies (Poisson's relation) with the Brisandel plug-in, and runs the "
                 "kernel's other transforms.",
                 "brisandel"};
    app.set_version_flag("--version", std::string("brisandel ") + BRISANDEL_VERSION);
    app.require_subcommand(1);
    // Lets global options stand after the command's name too. Subcommands inherit this when they
    // are created, so it must come before add_subcommand.
    app.fallthrough();
    app.footer("Distances are in the coordinates' unit (metres for the physics), angles in degrees, gravity in "
               "mGal, magnetic fields in nT. Exit codes: 0 success, 2 bad input or option, 1 other failure.");

    useHelpFormat(app);
    GlobalOptions global;
    global.add(app);
    struct Entry {
        CLI::App* sub;
        std::unique_ptr<Command> command;
    };
    std::vector<Entry> entries;
    for (const CommandInfo& info : registeredCommands()) {
        // Every command is made, not just the chosen one, because parsing and the help need all
        // the options. Options are bound to members of the command; the unique_ptr keeps that
        // object in place when entries grows and moves its elements.
        Entry e{app.add_subcommand(info.name, info.help), info.make()};
        e.sub->group("Commands");
        e.command->addOptions(e.sub);
        entries.push_back(std::move(e));
    }

    try {
        std::vector<std::string> args = normaliseArguments(app, std::vector<std::string>(argv + 1, argv + argc));
        // CLI11 parses a vector from its end.
        std::reverse(args.begin(), args.end());
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help and --version, with code 0; app.exit prints their text.
        if (e.get_exit_code() == 0) return app.exit(e);
        // Without a command CLI11 reports the missing command before an
        // unknown word; the word is what the user needs to see.
        if (app.get_subcommands().empty() && !app.remaining().empty()) {
            printLines(parseErrorMessage(app, CLI::ExtrasError(app.remaining())));
            return 2;
        }
        printLines(parseErrorMessage(app, e));
        return 2;
    }

    try {
        for (auto& e : entries) {
            // A subcommand tests true when it was parsed. Exactly one is required above, so the
            // body runs once and returns from there.
            if (!*e.sub) continue;
            Problems problems;
            // Global and command checks add to one list before anything is thrown, so bad options
            // of both kinds are found in one go.
            global.validate(problems);
            e.command->validate(problems);
            problems.throwIfAny();
            // The report is a file the run writes: checked before any work,
            // as -o is (each command keeps it apart from its other files).
            if (!global.report.empty()) {
                // Never the profile, whether or not this run writes it.
                checkDistinctFilesAndReport("", {}, global.report, {{"profile", global.profilePath()}});
                checkOutputTarget(global.report);
            }
            CliDiagnostics diagnostics(global.quiet, e.command->report());
            // Points to a local of this block, so it is good only while the command runs.
            global.diagnostics = &diagnostics;
            forgetWrittenFiles();
            global.provenance = std::string("brisandel ") + BRISANDEL_VERSION + ":";
            for (int a = 0; a < argc; ++a) {
                // The program's path is replaced by its plain name. A word that is empty or holds
                // a blank, tab or quote is put in single quotes: my line.csv becomes 'my
                // line.csv'.
                const std::string word = a == 0 ? std::string("brisandel") : std::string(argv[a]);
                const bool quote = word.empty() || word.find_first_of(" \t'\"") != std::string::npos;
                global.provenance += quote ? " '" + word + "'" : " " + word;
            }
            const auto start = std::chrono::steady_clock::now();
            // Known during the run too (a grid's history attribute holds it).
            if (RunReport* report = e.command->report()) report->arguments.assign(argv + 1, argv + argc);
            const int rc = e.command->run(global);
            // Reached for a non-zero rc too, but not when run throws. A command without a report,
            // such as demo, gets neither summary nor JSON.
            if (RunReport* report = e.command->report()) {
                reportGivenSettings(*report, *e.sub);
                report->version = BRISANDEL_VERSION;
                report->command = e.sub->get_name();
                report->arguments.assign(argv + 1, argv + argc);
                report->elapsedSeconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (!global.quiet && report->showSummary) printLines(report->summary());
                if (!global.report.empty()) writeFileAtomically(global.report, report->json());
            }
            return rc;
        }
    } catch (const InputError& e) {
        printLines(cliText(e.what()));
        // bad_alloc must be caught before std::exception, its base, or its advice would never be
        // printed.
        return 2;
    } catch (const std::bad_alloc&) {
        printLines("out of memory: the run needed more than the machine gave it (fewer threads, or a coarser "
                   "--step or --window, need less)");
        return 1;
    } catch (const std::exception& e) {
        printLines(e.what());
        return 1;
    }
    return 0;
}

}  // namespace brisandel
