// `brisandel gui`: starts the desktop host built beside the program.
#include "Command.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace brisandel {

namespace {

namespace fs = std::filesystem;

class GuiCommand : public Command {
public:
    void addOptions(CLI::App* cmd) override { cmd->add_option("INPUT", input_, "profile CSV to open"); }

    void validate(Problems&) override {}

    // Replaces this process with the desktop host; returns only by throwing.
    int run(const GlobalOptions& global) override
    {
        // Only the program built or installed beside this one: nothing from
        // the environment chooses what runs.
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (ec) throw std::runtime_error("cannot find the desktop host: " + ec.message());
        const fs::path program = self.parent_path() / "brisandel-gui";
        if (!fs::exists(program, ec))
            throw std::runtime_error("the desktop host was not built ('" + program.string() +
                                     "' is missing; it needs Qt 6, see BRISANDEL_GUI)");
        std::vector<std::string> args{program.string()};
        if (!global.plugin.empty()) args.insert(args.end(), {"--plugin", global.plugin});
        if (!global.profile.empty()) args.insert(args.end(), {"--profile", global.profile});
        if (global.threads > 0) args.insert(args.end(), {"--threads", std::to_string(global.threads)});
        if (!input_.empty()) args.insert(args.end(), {"--", input_});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        throw std::runtime_error("cannot start '" + program.string() + "': " + std::strerror(errno));
    }

private:
    std::string input_;
};

const CommandRegistration kGui{50, "gui", "the desktop host: the plug-in's panel and a plot of the line",
                               [] { return std::make_unique<GuiCommand>(); }};

}  // namespace

}  // namespace brisandel
