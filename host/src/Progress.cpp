/*
 * Redraws one text bar in place on standard error until finish or the destructor ends its line.
 */
#include "Progress.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace brisandel {

bool progressWanted(bool quiet, std::size_t lineCount) { return !quiet && lineCount > 1 && ::isatty(2); }

Progress::Progress(bool enabled, std::string what) : enabled_(enabled), what_(std::move(what)) {}

Progress::~Progress() { finish(); }

void Progress::update(std::size_t done, std::size_t total)
{
    if (!enabled_) return;
    double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // The negative start value lets the first call draw; done == total skips the 0.1 s limit, so
    // the bar ends full.
    if (done < total && lastTime_ >= 0.0 && now - lastTime_ < 0.1) return;
    lastTime_ = now;
    const int width = 30;
    // Rounds down: 50 of 200 gives 1500 / 200 = 7 marks; a zero total gives a full bar.
    int filled = total ? static_cast<int>(width * done / total) : width;
    std::string bar(static_cast<std::size_t>(filled), '=');
    bar.resize(width, ' ');
    std::fprintf(stderr, "\r%s [%s] %zu/%zu lines", what_.c_str(), bar.c_str(), done, total);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::finish()
{
    // Clearing shown_ keeps the destructor from adding a second newline after an explicit finish.
    if (shown_) {
        std::fputs("\n", stderr);
        shown_ = false;
    }
}

}  // namespace brisandel
