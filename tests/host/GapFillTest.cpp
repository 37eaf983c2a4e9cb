// Gaps on an anomaly, filled for the transform: a pseudo-magnetic transform
// (a derivative of gravity) turns any kink the fill leaves into a spike
// beside the gap. The line with gaps must give what the full line gives,
// outside the gap, within 0.5% of the result's peak; the full line itself
// matches the exact magnetic field of the body.
#include "Bodies.h"
#include "LineInput.h"
#include "TransformSettings.h"
#include "io/Csv.h"
#include "io/Numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The pseudo-magnetic field of the line, with the samples in [gapStart,
// gapStart + gapLength) left empty.
std::vector<double> pseudoMagnetic(int gapStart, int gapLength)
{
    std::string text = "x,y,g\n";
    for (int i = 0; i < kCount; ++i) {
        text += "0,";
        appendNumber(text, position(i));
        text += ',';
        if (i < gapStart || i >= gapStart + gapLength) appendNumber(text, bodies::Gravity(kCylinder, position(i)));
        text += '\n';
    }
    PreparedInput input = prepareInput(parseCsv("line.csv", text), InputOptions{});
    TransformInputs in;
    in.density = 300.0;
    in.susceptibility = 0.01;
    in.fieldDeclination = 10.0;
    in.fieldInclination = 60.0;
    in.fieldIntensity = 50000.0;
    const KernelSettings settings = kernelSettings(resolveTransform("pseudo-magnetic", false), in);
    return transformLines(input, std::span(&settings, 1), std::nullopt, PipelineOptions{});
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

}  // namespace
