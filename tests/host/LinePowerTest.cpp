#include "NoisyLines.h"
#include "analysis/LinePower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace brisandel;

namespace {

std::vector<double> whiteNoise(std::size_t n, double sigma, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, sigma);
    std::vector<double> v(n);
    for (double& x : v) x = white(rng);
    return v;
}

}  // namespace

// White noise of variance sigma^2 has the density sigma^2 ds / pi at every
// wavenumber; a sinusoid's power integrates to its variance A^2 / 2.
TEST(Spectrum, NormalisedAsAOneSidedDensityPerRadianPerMetre)
{
    const std::size_t n = 4096;
    const double ds = 10.0, sigma = 0.3;
    const PowerSpectrum white = powerSpectrum(whiteNoise(n, sigma, 5), ds, 16);
    double mean = 0.0;
    for (double p : white.power) mean += p;
    mean /= static_cast<double>(white.power.size());
    EXPECT_NEAR(mean, sigma * sigma * ds / std::numbers::pi, 0.03 * sigma * sigma * ds / std::numbers::pi);
    EXPECT_NEAR(white.degreesOfFreedom, 2.0 * 16 * 16 / (16 + 2 * 15 * 4.0 / 9.0 + 2 * 14 / 36.0), 1e-12);
    EXPECT_NEAR(white.powerError[3], white.power[3] / std::sqrt(white.degreesOfFreedom / 2), 1e-15);
    EXPECT_NEAR(white.wavenumber[0], 2.0 * std::numbers::pi / (n * ds) * 8.5, 1e-15);

    const double amplitude = 2.0;
    std::vector<double> wave(n);
    for (std::size_t j = 0; j < n; ++j) wave[j] = amplitude * std::cos(2.0 * std::numbers::pi * 100.3 * j / n);
    const PowerSpectrum line = powerSpectrum(wave, ds);
    const double step = line.wavenumber[1] - line.wavenumber[0];
    double variance = 0.0;
    for (double p : line.power) variance += p * step;
    EXPECT_NEAR(variance, amplitude * amplitude / 2.0, 0.01);
}

// b = -3 a plus a little noise: admittance 3 at 180 degrees, coherence near
// 1; an independent b: coherence near 0 (about 1 / averages).
TEST(Spectrum, CoherenceAndAdmittanceOfTwoColumns)
{
    const std::size_t n = 4096, band = 32;
    const std::vector<double> a = whiteNoise(n, 1.0, 7), e = whiteNoise(n, 0.05, 8), c = whiteNoise(n, 1.0, 9);
    std::vector<double> b(n);
    for (std::size_t j = 0; j < n; ++j) b[j] = -3.0 * a[j] + e[j];
    const CrossSpectrum related = crossSpectrum(a, b, 5.0, band);
    const CrossSpectrum unrelated = crossSpectrum(a, c, 5.0, band);
    ASSERT_EQ(related.coherence.size(), (n / 2) / band);
    double meanUnrelated = 0.0;
    for (std::size_t i = 0; i < related.coherence.size(); ++i) {
        EXPECT_GT(related.coherence[i], 0.99) << i;
        EXPECT_NEAR(related.admittance[i], 3.0, 0.05) << i;
        EXPECT_NEAR(std::fabs(related.phaseDegrees[i]), 180.0, 1.0) << i;
        EXPECT_LT(related.admittanceError[i], 0.02) << i;
        meanUnrelated += unrelated.coherence[i];
    }
    meanUnrelated /= static_cast<double>(unrelated.coherence.size());
    EXPECT_LT(meanUnrelated, 0.1);
    EXPECT_THROW(crossSpectrum(a, std::span(b).first(n - 1), 5.0, band), std::invalid_argument);
}

// Noisy lines over a cylinder, the corners of 200 m to 1.5 km depth, 0.005
// to 0.02 mGal, 5 to 25 m spacing: the automatic cut-off comes within 1.5
// times the error of the best fixed one, and the pseudo-magnetic anomaly
// within 8% of the exact one's peak; without a low-pass the error is
// several times larger (hundreds of per cent on the finer lines).
TEST(Spectrum, AutomaticCutoffOnNoisyLines)
{
    struct Row {
        double depth, noise, interval;
        unsigned seed;
    } rows[] = {
        {200.0, 0.02, 10.0, 1},  {200.0, 0.005, 25.0, 2}, {500.0, 0.01, 5.0, 3},
        {1000.0, 0.02, 25.0, 4}, {1500.0, 0.005, 5.0, 5}, {1500.0, 0.02, 10.0, 6},
    };
    for (const Row& row : rows) {
        const noisylines::Line line = noisylines::makeLine(row.depth, row.noise, row.interval, row.seed);
        const NoiseCutoff cut = noisylines::automaticCutoff(line);
        ASSERT_TRUE(cut.wavelength) << row.depth << " " << cut.reason;
        const double automatic =
            noisylines::middleHalfError(noisylines::pseudoMagneticOf(line, cut.wavelength), line.exact);
        const double best = noisylines::bestFixedError(line);
        const double none = noisylines::middleHalfError(noisylines::pseudoMagneticOf(line, std::nullopt), line.exact);
        EXPECT_LT(automatic, 1.5 * best) << row.depth << " m, " << row.noise << " mGal, " << row.interval << " m";
        EXPECT_LT(automatic, 0.08) << row.depth << " m, " << row.noise << " mGal, " << row.interval << " m";
        EXPECT_GT(none, 4.0 * automatic) << row.depth << " m, " << row.noise << " mGal, " << row.interval << " m";
        // The floor is the white noise's density.
        EXPECT_NEAR(cut.noiseFloor, row.noise * row.noise * row.interval / std::numbers::pi,
                    0.25 * row.noise * row.noise * row.interval / std::numbers::pi);
    }
}

TEST(Spectrum, NoCutoffWithoutANoiseFloor)
{
    // A shallow body sampled coarsely: its power still falls at the Nyquist
    // wavenumber, and no low-pass is called for.
    const bodies::Cylinder shallow{0.0, 60.0, 30.0, 300.0, 0.0};
    std::vector<double> v(1024);
    for (std::size_t j = 0; j < v.size(); ++j) v[j] = bodies::Gravity(shallow, (static_cast<double>(j) - 512.0) * 25.0);
    const NoiseCutoff cut = estimateCutoff(powerSpectrum(v, 25.0));
    EXPECT_FALSE(cut.wavelength);
    EXPECT_NE(cut.reason.find("no flat noise floor"), std::string::npos) << cut.reason;

    NoiseCutoff a, b, c, none;
    a.wavelength = 300.0;
    b.wavelength = 100.0;
    c.wavelength = 200.0;
    const NoiseCutoff lines[] = {a, none, b, c};
    EXPECT_EQ(surveyCutoff(lines), 200.0);
    EXPECT_EQ(surveyCutoff(std::span(lines).first(3)), 200.0);  // 100 and 300
    EXPECT_FALSE(surveyCutoff(std::span(lines).subspan(1, 1)));
}
