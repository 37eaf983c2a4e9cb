// Gaps on an anomaly, filled for the transform: a pseudo-magnetic transform
// (a derivative of gravity) turns any kink the fill leaves into a spike
// beside the gap. The line with gaps must give what the full line gives,
// outside the gap, within 0.5% of the result's peak; the full line itself
// matches the exact magnetic field of the body.
#include "Bodies.h"
#include "core/Errors.h"
#include "core/LineInput.h"
#include "run/SurveyStream.h"
#include "core/TransformSettings.h"
#include "io/Numbers.h"

#include "ScratchFolder.h"
#include "StreamedSurvey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace brisandel;

namespace {

constexpr int kCount = 1024;
constexpr double kInterval = 50.0;
constexpr double kFirst = -0.5 * kCount * kInterval;
const bodies::Cylinder kCylinder{0.0, 600.0, 80.0, 300.0, bodies::InducedMagnetization(0.01, 50000.0)};
const bodies::PlaneDirection kField = bodies::ProjectOntoLine(10.0, 60.0, 0.0);

double position(int i) { return kFirst + kInterval * i; }

// The line's file, with the samples in [gapStart, gapStart + gapLength)
// left empty.
std::string lineText(int gapStart, int gapLength)
{
    std::string text = "x,y,g\n";
    for (int i = 0; i < kCount; ++i) {
        text += "0,";
        appendNumber(text, position(i));
        text += ',';
        if (i < gapStart || i >= gapStart + gapLength) appendNumber(text, bodies::Gravity(kCylinder, position(i)));
        text += '\n';
    }
    return text;
}

KernelSettings pseudoMagneticSettings()
{
    TransformInputs in;
    in.density = 300.0;
    in.susceptibility = 0.01;
    in.fieldDeclination = 10.0;
    in.fieldInclination = 60.0;
    in.fieldIntensity = 50000.0;
    return kernelSettings(resolveTransform("pseudo-magnetic", false), in);
}

// The pseudo-magnetic field of the line, with the samples in [gapStart,
// gapStart + gapLength) left empty, as transform makes it from the file.
std::vector<double> pseudoMagnetic(int gapStart, int gapLength, const InputOptions& options = {})
{
    testing_support::ScratchFolder dir;
    std::ofstream(dir / "line.csv", std::ios::binary) << lineText(gapStart, gapLength);
    return testing_support::streamTransform(dir / "line.csv", pseudoMagneticSettings(), options);
}

struct GapCase {
    const char* where;
    double offset;  // of the gap's first sample from the body, m
    int length;     // samples
};

void PrintTo(const GapCase& c, std::ostream* os) { *os << c.where << "_" << c.length; }

class GapOnAnomaly : public testing::TestWithParam<GapCase> {};

TEST_P(GapOnAnomaly, ChangesTheResultOutsideTheGapByLessThanHalfAPercent)
{
    static const std::vector<double> full = pseudoMagnetic(kCount, 0);
    double peak = 0.0, exactError = 0.0;
    for (int i = kCount / 4; i < 3 * kCount / 4; ++i) {
        const double exact = bodies::TotalFieldAnomaly(kCylinder, kField, kField, position(i));
        peak = std::max(peak, std::fabs(exact));
        exactError = std::max(exactError, std::fabs(full[i] - exact));
    }
    ASSERT_LT(exactError, 0.005 * peak) << "the line without gaps is off the exact field";

    const GapCase& c = GetParam();
    const int start = static_cast<int>(std::lround((c.offset - kFirst) / kInterval));
    const std::vector<double> gapped = pseudoMagnetic(start, c.length);
    double worst = 0.0;
    for (int i = 0; i < kCount; ++i) {
        if (i >= start && i < start + c.length) {
            EXPECT_TRUE(std::isnan(gapped[i])) << "a gap is written back as a gap";
            continue;
        }
        worst = std::max(worst, std::fabs(gapped[i] - full[i]));
    }
    EXPECT_LT(worst / peak, 0.005) << "moved by " << 100.0 * worst / peak << "% of the peak";
}

// On the peak, on the steepest flank and in the tail, one to three samples.
INSTANTIATE_TEST_SUITE_P(Cylinder, GapOnAnomaly,
                         testing::Values(GapCase{"peak", 0.0, 1}, GapCase{"peak", -50.0, 3}, GapCase{"peak", 0.0, 2},
                                         GapCase{"flank", 100.0, 1}, GapCase{"flank", 100.0, 3},
                                         GapCase{"flank", -150.0, 2}, GapCase{"tail", 600.0, 1},
                                         GapCase{"tail", -550.0, 3}));

// A gap longer than --max-gap in the anomaly's tail, split there: each part
// is transformed as a line of its own, the part that holds the body gives
// its exact field away from the cut, on one thread or two, and the gap stays
// empty.
TEST(LongGap, SplitThereThePartsGiveTheExactFieldAwayFromTheCut)
{
    const int start = static_cast<int>(std::lround((3000.0 - kFirst) / kInterval)), length = 40;
    InputOptions options;
    options.maxGap = 10;
    options.onLongGap = LongGapPolicy::Split;
    testing_support::ScratchFolder dir;
    std::ofstream(dir / "line.csv", std::ios::binary) << lineText(start, length);
    const testing_support::StreamedSurvey input = testing_support::streamSurvey(dir / "line.csv", options);
    ASSERT_EQ(input.lines.size(), 2u);
    EXPECT_EQ(input.lines[0].rows.size(), static_cast<std::size_t>(start));
    EXPECT_EQ(input.lines[1].part, 2u);
    EXPECT_EQ(input.lines[1].rows.front(), static_cast<std::uint32_t>(start + length));
    const KernelSettings settings = pseudoMagneticSettings();
    std::vector<ReportLine> reports;
    const std::vector<double> split = testing_support::streamTransform(
        dir / "line.csv", settings, options, 2, [&reports](ReportLine&& line) { reports.push_back(std::move(line)); });
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].part, 2u);
    ASSERT_EQ(split.size(), static_cast<std::size_t>(kCount));
    // Beyond 40 samples (2 km, three depths of the body) from the cut, over
    // the body and its flanks: the cut end's extension fades by then.
    double peak = 0.0, error = 0.0;
    for (int i = kCount / 4; i < start - 40; ++i) {
        const double exact = bodies::TotalFieldAnomaly(kCylinder, kField, kField, position(i));
        peak = std::max(peak, std::fabs(exact));
        error = std::max(error, std::fabs(split[i] - exact));
    }
    EXPECT_LT(error, 0.005 * peak) << 100.0 * error / peak << "% of the peak";
    for (int i = start; i < start + length; ++i) EXPECT_TRUE(std::isnan(split[i])) << i;
    // Each part as a file of its own rows alone: the same numbers.
    for (const SurveyLine& part : input.lines) {
        std::string text = "x,y,g\n";
        for (std::uint32_t r : part.rows) {
            text += "0,";
            appendNumber(text, position(static_cast<int>(r)));
            text += ',';
            appendNumber(text, bodies::Gravity(kCylinder, position(static_cast<int>(r))));
            text += '\n';
        }
        std::ofstream(dir / "part.csv", std::ios::binary) << text;
        const std::vector<double> alone = testing_support::streamTransform(dir / "part.csv", settings, InputOptions{});
        ASSERT_EQ(alone.size(), part.rows.size());
        for (std::size_t k = 0; k < part.rows.size(); ++k) EXPECT_EQ(split[part.rows[k]], alone[k]) << part.rows[k];
    }
}

TEST(LongGap, FailsTheRunNamingTheGapUnlessSplitOrAllowed)
{
    testing_support::ScratchFolder dir;
    const std::string path = dir / "line.csv", ends = dir / "ends.csv";
    std::ofstream(path, std::ios::binary) << lineText(300, 11);
    InputOptions options;
    options.maxGap = 10;
    try {
        testing_support::streamSurvey(path, options);
        ADD_FAILURE() << "a gap of 11 samples with --max-gap 10";
    } catch (const InputError& e) {
        EXPECT_EQ(e.what(), "cannot filter '" + path +
                                "': the line has a gap of 11 samples (lines 302 to 312 of the "
                                "file), more than `max_gap=10` (give `on_long_gap=split` to transform the parts "
                                "between such gaps separately, or a larger `max_gap`)");
    }
    options.maxGap = 11;
    EXPECT_EQ(testing_support::streamSurvey(path, options).lines.size(), 1u);
    // Missing values at the line's ends are no gap between values.
    options.maxGap = 0;
    options.onLongGap = LongGapPolicy::Split;
    std::ofstream(ends, std::ios::binary) << lineText(0, 20);
    EXPECT_EQ(testing_support::streamSurvey(ends, options).lines.size(), 1u);
    std::ofstream(ends, std::ios::binary) << lineText(kCount - 20, 20);
    EXPECT_EQ(testing_support::streamSurvey(ends, options).lines.size(), 1u);
}

}  // namespace
