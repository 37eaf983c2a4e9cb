/*
 * Turns counts of work into one fraction of the whole run and prints it as a redrawn bar or as log
 * lines. stage banks the share of the stage before it, update stores the counts, and finish and
 * the destructor both go through end; show does the arithmetic and prints. The state is shared
 * between threads under mutex_, which is not recursive: show expects its caller to hold it and
 * must not lock it again. Once finished_ is set, nothing more is drawn.
 */
#include "Progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unistd.h>

namespace brisandel {

Progress::Mode Progress::modeFor(bool quiet)
{
    if (quiet) return Mode::Off;
    return ::isatty(2) ? Mode::Bar : Mode::Lines;
}

Progress::Progress(Mode mode, std::string what, std::FILE* out, std::function<double()> clock)
    : mode_(mode), what_(std::move(what)), out_(out), clock_(std::move(clock))
{
    // Read in the body, when clock_ already holds the caller's clock; the delays and the time left
    // count from here.
    start_ = now();
}

Progress::~Progress() { end(false); }

double Progress::now() const
{
    if (clock_) return clock_();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Progress::duration(double seconds)
{
    // Rounded before the form is chosen, so 59.6 becomes 60 and reads "1 min 0 s", not "60 s". A
    // negative time counts as 0.
    const long s = std::lround(std::max(seconds, 0.0));
    if (s < 60) return std::to_string(s) + " s";
    if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

void Progress::stage(const std::string& name, double share, const std::string& unit)
{
    std::lock_guard lock(mutex_);
    // share_ still belongs to the previous stage here, and is 0 on the first call: after a stage
    // of 0.1, the next one starts at 0.1.
    before_ = std::min(1.0, before_ + share_);
    share_ = share;
    stage_ = name;
    unit_ = unit;
    done_ = total_ = 0;
}

void Progress::update(std::uint64_t done, std::uint64_t total)
{
    // mode_ is fixed at construction and needs no lock; finished_ can change on another thread, so
    // it is tested under it.
    if (mode_ == Mode::Off) return;
    std::lock_guard lock(mutex_);
    if (finished_) return;
    done_ = done;
    total_ = total;
    show(false);
}

void Progress::finish() { end(true); }

void Progress::end(bool done)
{
    if (mode_ == Mode::Off) return;
    std::lock_guard lock(mutex_);
    // The destructor after finish stops here, so the closing line comes once.
    if (finished_) return;
    finished_ = true;
    if (!done) {
        if (drawn_) std::fputs("\n", out_);
        return;
    }
    // These make show arrive at a fraction of exactly 1, whatever the last update said.
    before_ = 1.0;
    share_ = 0.0;
    total_ = 0;
    show(true);
}

void Progress::clear()
{
    std::lock_guard lock(mutex_);
    if (mode_ != Mode::Bar || !drawn_ || finished_) return;
    std::fprintf(out_, "\r%s\r", std::string(width_, ' ').c_str());
    std::fflush(out_);
    drawn_ = false;
    width_ = 0;
}

void Progress::show(bool last)
{
    const double t = now(), elapsed = t - start_;
    const bool known = total_ > 0;
    const double within = known ? std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_)) : 0.0;
    // With before_ 0.1, share_ 0.9 and 50 of 100 done this is 0.1 + 0.45 = 0.55. With an unknown
    // total it stays at before_.
    const double fraction = std::min(1.0, before_ + share_ * within);
    // Shares add up with rounding: 0.3 + 0.7 / 7 is a hair under 0.4.
    const double rounding = 1e-9;
    const int percent = static_cast<int>(std::floor(fraction * 100.0 + rounding));
    std::string left;
    // Assumes the pace so far holds: 10 s at a fraction of 0.25 leaves 30 s. The bounds also avoid
    // dividing by 0.
    if (fraction > 0.0 && fraction < 1.0 && !last)
        left = ", " + duration(elapsed * (1.0 - fraction) / fraction) + " left";
    std::string where = stage_;
    // Appended piece by piece: g++ 12 takes "literal" + std::string&& for a
    // possibly overlapping copy (-Wrestrict) in a Release build.
    if (!last && !unit_.empty() && (known || done_ > 0)) {
        where += ' ';
        where += std::to_string(done_);
        if (known) {
            where += " of ";
            where += std::to_string(total_);
        }
        where += ' ';
        where += unit_;
    }

    // A jump from 20% to 50% prints one line, and if an update has already printed 100%, finish
    // adds none.
    if (mode_ == Mode::Lines) {
        const int tenths = static_cast<int>(std::floor(fraction * 10.0 + rounding));
        // At each tenth reached once the run is long enough to need it;
        // the last line only after others.
        if (last ? tenths_ == 0 || tenths_ == 10 : elapsed < kLinesDelay || tenths <= tenths_) return;
        tenths_ = last ? 10 : tenths;
        if (last)
            std::fprintf(out_, "brisandel: %s: 100%%, done in %s\n", what_.c_str(), duration(elapsed).c_str());
        else
            std::fprintf(out_, "brisandel: %s: %d%% (%s)%s\n", what_.c_str(), tenths * 10, where.c_str(), left.c_str());
        std::fflush(out_);
        return;
    }

    // The bar: redrawn at most ten times a second, ended by a newline.
    if (last && !drawn_) return;
    if (!last && (elapsed < kBarDelay || (lastDraw_ >= 0.0 && t - lastDraw_ < 0.1))) return;
    lastDraw_ = t;
    const int width = 30;
    const int filled = static_cast<int>(std::floor(fraction * width));
    std::string bar(static_cast<std::size_t>(filled), '=');
    bar.resize(width, ' ');
    std::string text = what_ + ": " + (last ? std::string("done") : where) + " [" + bar + "] " +
                       std::to_string(last ? 100 : percent) + "%" + (last ? " in " + duration(elapsed) : left);
    const std::size_t shown = text.size();
    // Spaces cover the tail of a longer previous text; width_ then takes the length without them,
    // or the padding would never shrink.
    if (text.size() < width_) text.append(width_ - text.size(), ' ');
    width_ = shown;
    std::fprintf(out_, "\r%s%s", text.c_str(), last ? "\n" : "");
    std::fflush(out_);
    drawn_ = true;
}

}  // namespace brisandel
