// Progress of a run on standard error, over its stages (reading,
// transforming, writing): a bar with the time left on a terminal, else a
// line at each tenth of the work, for logs; nothing with -q.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace brisandel {

class Progress {
public:
    enum class Mode { Off, Bar, Lines };
    // Off when quiet, a bar when standard error is a terminal, else lines.
    static Mode modeFor(bool quiet);

    // what: the command, as the lines name it. clock: seconds, for tests;
    // empty: the steady clock.
    Progress(Mode mode, std::string what, std::FILE* out = stderr, std::function<double()> clock = {});
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Starts the next stage, which takes `share` of the run's work (the
    // shares of a run's stages add up to 1). unit names what update counts
    // ("lines", "MB").
    void stage(const std::string& name, double share, const std::string& unit = "lines");
    // done of total in the current stage; total 0: not known. Any thread.
    void update(std::uint64_t done, std::uint64_t total);
    // The whole run done: the bar's last state and its newline, or the
    // line saying so. A run that fails (the destructor) only ends the bar.
    void finish();
    // Takes the bar off the terminal, for a message; the next update
    // draws it again.
    void clear();

    // Nothing is shown before a run has taken this long: a quick run needs
    // no progress, and a bar that flashes by only fills the terminal.
    static constexpr double kBarDelay = 0.25;  // seconds
    static constexpr double kLinesDelay = 1.0;

    // "12 s", "3 min 5 s", "2 h 10 min".
    static std::string duration(double seconds);

private:
    double now() const;
    void show(bool last);
    void end(bool done);

    Mode mode_;
    std::string what_;
    std::FILE* out_;
    std::function<double()> clock_;
    std::mutex mutex_;
    double start_ = 0.0;
    double before_ = 0.0;  // share of the stages before this one
    double share_ = 0.0;
    std::string stage_, unit_;
    std::uint64_t done_ = 0, total_ = 0;
    double lastDraw_ = -1.0;
    int tenths_ = 0;  // of the work, as the last line said
    bool drawn_ = false, finished_ = false;
    std::size_t width_ = 0;  // of the bar's last text, to clear it
};

}  // namespace brisandel
