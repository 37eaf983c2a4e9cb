// Progress over a run's stages, on a clock the test moves: lines at each
// tenth for a log, a bar that ends with its newline for a terminal, the
// time left from the work done so far.
#include "run/Progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using brisandel::Progress;

namespace {

// What a Progress wrote, with the clock it reads.
class Written {
public:
    Written() { file_ = open_memstream(&data_, &size_); }
    ~Written()
    {
        if (file_) std::fclose(file_);
        std::free(data_);
    }
    std::FILE* file() { return file_; }
    std::string text()
    {
        std::fflush(file_);
        return std::string(data_, size_);
    }
    double time = 0.0;
    std::function<double()> clock()
    {
        return [this] { return time; };
    }

private:
    std::FILE* file_ = nullptr;
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

TEST(Progress, LinesAtEachTenthWithTheTimeLeft)
{
    Written w;
    {
        Progress p(Progress::Mode::Lines, "filter", w.file(), w.clock());
        p.stage("reading", 0.3, "");
        w.time = 0.5;
        p.update(50, 100);  // not yet a second into the run
        w.time = 3.0;
        p.update(100, 100);  // 30% in 3 s: 7 s left
        p.stage("filtering", 0.7);
        w.time = 4.0;
        p.update(1, 7);  // 40% in 4 s: 6 s left
        p.update(1, 7);  // the same tenth
        w.time = 10.0;
        p.update(7, 7);
        p.finish();
    }
    EXPECT_EQ(w.text(), "brisandel: filter: 30% (reading), 7 s left\n"
                        "brisandel: filter: 40% (filtering 1 of 7 lines), 6 s left\n"
                        "brisandel: filter: 100% (filtering 7 of 7 lines)\n");
}

TEST(Progress, LinesSayOneTenthForAJumpAndTheEndOnce)
{
    Written w;
    Progress p(Progress::Mode::Lines, "transform", w.file(), w.clock());
    p.stage("transforming", 1.0);
    w.time = 2.0;
    p.update(3, 4);
    w.time = 5.0;
    p.finish();
    p.finish();
    EXPECT_EQ(w.text(), "brisandel: transform: 70% (transforming 3 of 4 lines), 1 s left\n"
                        "brisandel: transform: 100%, done in 5 s\n");
}

TEST(Progress, AQuickRunOrAQuietOneShowsNothing)
{
    for (Progress::Mode mode : {Progress::Mode::Lines, Progress::Mode::Bar, Progress::Mode::Off}) {
        Written w;
        {
            Progress p(mode, "filter", w.file(), w.clock());
            p.stage("filtering", 1.0);
            w.time = mode == Progress::Mode::Off ? 100.0 : 0.1;
            p.update(1, 2);
            p.update(2, 2);
            p.finish();
        }
        EXPECT_EQ(w.text(), "") << static_cast<int>(mode);
    }
}

TEST(Progress, TheBarIsRedrawnInPlaceAndEndsWithANewline)
{
    for (bool done : {true, false}) {
        Written w;
        {
            Progress p(Progress::Mode::Bar, "filter", w.file(), w.clock());
            p.stage("filtering", 1.0);
            w.time = 1.0;
            p.update(1, 4);
            w.time = 1.05;
            p.update(2, 4);  // within a tenth of a second: not drawn
            w.time = 2.0;
            p.update(2, 4);
            if (done) p.finish();
            // A failed run's bar ends where it stood.
        }
        const std::string text = w.text();
        EXPECT_EQ(text.find("\rfilter: filtering 1 of 4 lines [=======                       ] 25%, 3 s left"), 0u)
            << text;
        EXPECT_NE(text.find("\rfilter: filtering 2 of 4 lines [===============               ] 50%, 2 s left"),
                  std::string::npos)
            << text;
        std::size_t redraws = 0;
        for (std::size_t at = 0; (at = text.find("2 of 4", at)) != std::string::npos; ++at) ++redraws;
        EXPECT_EQ(redraws, 1u) << text;
        EXPECT_EQ(text.back(), '\n') << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_EQ(text.find("done") != std::string::npos, done) << text;
    }
}

TEST(Progress, ClearingTheBarLeavesTheLineForAMessage)
{
    Written w;
    Progress p(Progress::Mode::Bar, "filter", w.file(), w.clock());
    p.stage("reading", 0.5, "");
    w.time = 1.0;
    p.update(1, 2);
    p.clear();
    const std::string cleared = w.text();
    // The bar, then spaces over it with the cursor back at the start.
    const std::size_t bar = cleared.find('\r', 1);
    ASSERT_NE(bar, std::string::npos) << cleared;
    EXPECT_EQ(cleared.substr(bar), std::string("\r").append(bar - 1, ' ') + "\r") << cleared;
    p.finish();
    // Nothing drawn since: no bar to end.
    EXPECT_EQ(w.text(), cleared);
}

TEST(Progress, DurationsInWords)
{
    EXPECT_EQ(Progress::duration(0.4), "0 s");
    EXPECT_EQ(Progress::duration(59.4), "59 s");
    EXPECT_EQ(Progress::duration(61), "1 min 1 s");
    EXPECT_EQ(Progress::duration(3725), "1 h 2 min");
}

}  // namespace
