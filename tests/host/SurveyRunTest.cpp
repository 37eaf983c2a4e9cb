// A survey run as the faces drive it: the lines a run hands over without an
// output are the lines it writes with one, and what it says goes to the
// caller's sink and report.
#include "ScratchFolder.h"
#include "run/SurveyRun.h"
#include "core/TransformSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace brisandel {
namespace {

using testing_support::ScratchFolder;

// Three lines of 256 stations 20 m apart: a buried cylinder's gravity
// (mGal) under a little noise. gapInB: line B misses 30 values in a row;
// scattered: line A's second half comes after line C.
std::string survey(bool gapInB, bool scattered)
{
    std::ostringstream head, tail;
    head << "line,x,y,gravity_mgal\n";
    const char* names[] = {"A", "B", "C"};
    for (int l = 0; l < 3; ++l)
        for (int j = 0; j < 256; ++j) {
            const double d = 20.0 * j - 2560.0 - 30.0 * l;
            std::ostringstream row;
            row.precision(12);
            row << names[l] << ',' << 1000.0 * l << ',' << 20.0 * j << ',';
            if (!(gapInB && l == 1 && j >= 100 && j < 130))
                row << 1.5 / (1.0 + d * d / 360000.0) + 2e-3 * std::sin(1.9 * j * j + l);
            row << '\n';
            (scattered && l == 0 && j >= 128 ? tail : head) << row.str();
        }
    return head.str() + tail.str();
}

// The last cell of each data row, by the row's line in the file.
std::map<std::uint64_t, double> lastColumn(const std::string& path)
{
    std::ifstream in(path);
    std::map<std::uint64_t, double> out;
    std::string text;
    std::uint64_t fileLine = 0;
    while (std::getline(in, text)) {
        if (++fileLine == 1) continue;
        const std::string cell = text.substr(text.rfind(',') + 1);
        out[fileLine] = cell.empty() ? std::nan("") : std::strtod(cell.c_str(), nullptr);
    }
    return out;
}

struct Case {
    const char* name;
    bool gapInB, scattered;
    LowPassRequest::Mode lowPass;
    std::size_t lines;  // lines and parts run
};

class SurveyRunCase : public ::testing::TestWithParam<Case> {};

TEST_P(SurveyRunCase, HandsOverTheLinesItWrites)
{
    const Case& c = GetParam();
    ScratchFolder dir;
    const std::string input = dir / "survey.csv";
    std::ofstream(input) << survey(c.gapInB, c.scattered);

    auto settingsFor = [&](const std::string& output) {
        SurveyRunSettings s;
        s.input.path = input;
        s.input.column = "gravity_mgal";
        s.input.maxGap = 10;
        s.input.onLongGap = LongGapPolicy::Split;
        s.threads = 3;
        TransformInputs up;
        up.height = 50.0;
        s.chain = {kernelSettings(resolveTransform("continuation", false), up)};
        s.lowPass.mode = c.lowPass;
        s.output = output;
        s.added = {"continued", "mGal", std::nullopt};
        s.numbers = {0, false};  // the shortest text that reads back: the numbers exactly
        return s;
    };

    const std::string output = dir / "out.csv";
    DiagnosticList written;
    RunReport report;
    SurveyRun toFile(settingsFor(output), &written, &report);
    const SurveyRunResult wrote = toFile.run("transforming");
    EXPECT_EQ(wrote.lines, c.lines);
    EXPECT_EQ(report.lines.size(), c.lines);

    DiagnosticList said;
    SurveyRun shown(settingsFor(""), &said);
    std::map<std::uint64_t, double> handed;
    std::size_t lines = 0;
    shown.onLine = [&](const SurveyStream::WrittenLine& w) {
        ++lines;
        ASSERT_EQ(w.result.size(), w.rows.size());
        ASSERT_EQ(w.values.size(), w.rows.size());
        EXPECT_LE(w.offset + w.rows.size(), w.lineRows.size());
        if (w.offset == 0 && w.rows.size() < w.lineRows.size()) {
            EXPECT_EQ(w.lineRows.row(0), w.rows.row(0));
        }
        for (std::size_t k = 0; k < w.rows.size(); ++k) handed[w.rows.fileLine(k)] = w.result[k];
    };
    const SurveyRunResult ran = shown.run("transforming");
    EXPECT_EQ(ran.lines, c.lines);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(ran.largestGain, wrote.largestGain);
    EXPECT_EQ(ran.cutoff, wrote.cutoff);

    const std::map<std::uint64_t, double> file = lastColumn(output);
    std::size_t rows = 0;
    for (const auto& [fileLine, value] : file) {
        // Rows in the gaps between a line's parts belong to no part.
        auto at = handed.find(fileLine);
        if (at == handed.end()) {
            EXPECT_TRUE(std::isnan(value)) << "file line " << fileLine;
            continue;
        }
        ++rows;
        if (std::isnan(value))
            EXPECT_TRUE(std::isnan(at->second)) << "file line " << fileLine;
        else
            EXPECT_EQ(at->second, value) << "file line " << fileLine;
    }
    EXPECT_EQ(rows, handed.size());
    EXPECT_EQ(file.size(), 3u * 256u);

    // What the run says goes to the caller's sink, the same with or
    // without an output: a note per line with a cut-off of its own, one for
    // the survey's.
    ASSERT_EQ(said.items.size(), written.items.size());
    for (std::size_t i = 0; i < said.items.size(); ++i) EXPECT_EQ(said.items[i].text, written.items[i].text);
    std::size_t cutoffNotes = 0;
    for (const Diagnostic& d : said.items) cutoffNotes += d.text.find("low-pass") != std::string::npos ? 1 : 0;
    const std::size_t expected = c.lowPass == LowPassRequest::Mode::PerLine  ? c.lines
                                 : c.lowPass == LowPassRequest::Mode::Survey ? 1
                                                                             : 0;
    EXPECT_EQ(cutoffNotes, expected);
}

INSTANTIATE_TEST_SUITE_P(SurveyRuns, SurveyRunCase,
                         ::testing::Values(Case{"Plain", false, false, LowPassRequest::Mode::Off, 3},
                                           Case{"PerLineLowPass", false, false, LowPassRequest::Mode::PerLine, 3},
                                           Case{"SurveyLowPass", false, false, LowPassRequest::Mode::Survey, 3},
                                           Case{"SplitAtALongGap", true, false, LowPassRequest::Mode::PerLine, 4},
                                           Case{"ScatteredRows", false, true, LowPassRequest::Mode::Off, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A line long enough to be written in pieces, its rows' text read again for
// the writing, with comments amid its rows (one at a piece's edge) and a short
// line after it: the file holds every row as it was with the result handed
// over for it, the comments where they stood, the same on 1 and 4 threads.
TEST(SurveyRunLongLine, WrittenInPiecesAsAWhole)
{
    ScratchFolder dir;
    const std::string input = dir / "long.csv";
    constexpr int kLong = (1 << 18) + 4321;
    {
        std::ofstream out(input);
        out << "line,x,y,gravity_mgal\n";
        for (int j = 0; j < kLong + 40; ++j) {
            if (j == 65536 || j == 70000 || j == kLong - 1) out << "# note " << j << "\n";
            const bool longLine = j < kLong;
            const double s = 10.0 * (longLine ? j : j - kLong);
            const double d = s - (longLine ? 1.3e6 : 200.0);
            out << (longLine ? "L1" : "L2") << ",0," << s << ',' << 1.5 / (1.0 + d * d / 4e6) + 1e-3 * std::sin(0.7 * j)
                << "\n";
        }
    }
    auto settingsFor = [&](const std::string& output, unsigned threads) {
        SurveyRunSettings s;
        s.input.path = input;
        s.input.column = "gravity_mgal";
        s.threads = threads;
        TransformInputs up;
        up.height = 50.0;
        s.chain = {kernelSettings(resolveTransform("continuation", false), up)};
        s.output = output;
        s.added = {"continued", "mGal", std::nullopt};
        s.numbers = {0, false};
        return s;
    };
    std::map<std::uint64_t, double> handed;
    {
        DiagnosticList said;
        SurveyRun shown(settingsFor("", 2), &said);
        shown.onLine = [&](const SurveyStream::WrittenLine& w) {
            for (std::size_t k = 0; k < w.rows.size(); ++k) handed[w.rows.fileLine(k)] = w.result[k];
        };
        EXPECT_EQ(shown.run("transforming").lines, 2u);
    }
    ASSERT_EQ(handed.size(), static_cast<std::size_t>(kLong + 40));
    std::string written[2];
    for (const unsigned threads : {1u, 4u}) {
        const std::string output = dir / (threads == 1 ? "out1.csv" : "out4.csv");
        DiagnosticList said;
        SurveyRun toFile(settingsFor(output, threads), &said);
        EXPECT_EQ(toFile.run("transforming").lines, 2u);
        std::ifstream in(output);
        std::stringstream all;
        all << in.rdbuf();
        written[threads == 1 ? 0 : 1] = all.str();
    }
    EXPECT_TRUE(written[0] == written[1]) << "the output differs between 1 and 4 threads";

    std::ifstream in(input), out(dir / "out1.csv");
    std::string a, b;
    std::uint64_t fileLine = 0;
    std::size_t rows = 0;
    while (std::getline(in, a)) {
        ASSERT_TRUE(std::getline(out, b)) << "the output ends at file line " << fileLine;
        ++fileLine;
        if (fileLine == 1 || a[0] == '#') {
            EXPECT_EQ(b.substr(0, a.size()), a) << "file line " << fileLine;
            continue;
        }
        ASSERT_EQ(b.substr(0, a.size() + 1), a + ",") << "file line " << fileLine;
        EXPECT_EQ(std::strtod(b.c_str() + a.size() + 1, nullptr), handed.at(fileLine)) << "file line " << fileLine;
        ++rows;
    }
    EXPECT_FALSE(std::getline(out, b)) << "the output has more lines than the input";
    EXPECT_EQ(rows, handed.size());
}

}  // namespace
}  // namespace brisandel
