// Runs the built brisandel program in a folder of its own, with its own
// configuration folder and a fixed model date, and collects what it printed.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hosttest {

struct Result {
    int rc = -1;
    std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string shellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// BRISANDEL_EXE and BRISANDEL_LSAN_SUPPRESSIONS come from the test's build.
// pipeFrom: a file in dir given to the program's standard input through a
// pipe; empty: standard input is /dev/null.
inline Result runProgram(const std::filesystem::path& dir, const std::vector<std::string>& args,
                         const std::string& locale = "C", const std::string& modelDate = "2025-01-01",
                         const std::string& pipeFrom = "")
{
    std::string cmd = "cd " + shellQuote(dir.string()) + " && ";
    if (!pipeFrom.empty()) {
        cmd += "cat ";
        cmd += shellQuote(pipeFrom);
        cmd += " | ";
    }
    cmd += "env HOME=" + shellQuote((dir / "home").string()) +
           " XDG_CONFIG_HOME=" + shellQuote((dir / "config").string()) + " VELMORA_DATE=" + shellQuote(modelDate) +
           " LC_ALL=" + locale +
           // Sanitizer builds: the plotting libraries' own leaks are not ours.
           " LSAN_OPTIONS=" + shellQuote(std::string("suppressions=") + BRISANDEL_LSAN_SUPPRESSIONS) + " " +
           shellQuote(BRISANDEL_EXE);
    // Appended piece by piece: g++ 12 misreads "literal" + std::string&& as
    // a possibly overlapping copy (-Wrestrict).
    for (const auto& a : args) {
        cmd += ' ';
        cmd += shellQuote(a);
    }
    cmd += pipeFrom.empty() ? " > out.txt 2> err.txt < /dev/null" : " > out.txt 2> err.txt";
    int status = std::system(cmd.c_str());
    Result r;
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir / "out.txt");
    r.err = slurp(dir / "err.txt");
    std::filesystem::remove(dir / "out.txt");
    std::filesystem::remove(dir / "err.txt");
    return r;
}

// A test with a fresh folder of its own (dir_), named after the test and
// kept when the test fails, so what the program wrote can be looked at.
class ProgramFolderTest : public testing::Test {
protected:
    explicit ProgramFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override
    {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        std::string folder = prefix_;
        folder += std::to_string(::getpid());
        folder += '_';
        folder += name;
        dir_ = std::filesystem::temp_directory_path() / folder;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "home");
    }
    void TearDown() override
    {
        if (!HasFailure()) std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;

private:
    std::string prefix_;
};

}  // namespace hosttest
