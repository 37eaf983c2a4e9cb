// RunFilter2 through the export: the settings it reads, the wavenumbers it
// hands on, the scaling by n and its edge cases.
#include <cmath>
#include <cstring>
#include <numbers>
#include <ostream>

#include "ModuleHost.h"

namespace {

constexpr double kG = 6.6726e-11;  // m^3 kg^-1 s^-2, as the kernel's Poisson relation

std::vector<SpectrumBin> input(int n)
{
    std::vector<SpectrumBin> in(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) in[static_cast<std::size_t>(j)] = {1.0 + 0.25 * j, 0.5 - 0.125 * j};
    return in;
}

class FilterRunTest : public ModuleTest {
protected:
    // An oblique field, an arbitrary magnetization direction and an interval
    // other than 1, so that every setting the run hands on shows in its result.
    void fillObliqueSettings()
    {
        ASSERT_NO_FATAL_FAILURE(fillPanel("12.5", "63", "2670", "55000", "0.003"));
        ASSERT_NO_FATAL_FAILURE(chooseArbitraryDirection("-40", "20"));
        ASSERT_NE(x.DataLoaded(12.5), 0);
    }
};

// Field and magnetization vertical, so that the factor is real: |k| times
// the Poisson ratio 100 J / (rho G 1e5), and then divided by n.
TEST_F(FilterRunTest, SampleIntervalFromDataLoadedSetsTheWavenumbers)
{
    CQuorvelDlg& dlg = initialisePanel();
    fillPanel("0", "90", "2700", "60000", "0.01");
    const int n = 8;
    const std::vector<SpectrumBin> in(n, SpectrumBin{1.0, 0.0});
    for (double interval : {25.0, 50.0}) {
        SCOPED_TRACE(interval);
        ASSERT_NE(x.DataLoaded(interval), 0);
        std::vector<SpectrumBin> out(n, kSentinel);
        EXPECT_EQ(run(in, out), 0);
        EXPECT_EQ(dlg.m_dMagnetization, 6.0);
        const double ratio = 100.0 * 6.0 / (2700.0 * kG * 1e5);
        for (int j = 0; j < n; ++j) {
            const double k = 2.0 * std::numbers::pi * std::min(j, n - j) / (n * interval);
            const double expected = k * ratio / n;
            EXPECT_NEAR(out[j].re, expected, 1e-12 * std::fabs(expected) + 1e-300) << j;
            EXPECT_NEAR(out[j].im, 0.0, 1e-12 * ratio) << j;
        }
    }
}

// The run is one kernel call, then every part divided by n (not multiplied
// by 1/n): bit for bit the kernel called directly as below.
TEST_F(FilterRunTest, RunIsTheKernelCallDividedByTheBinCount)
{
    CQuorvelDlg& dlg = initialisePanel();
    ASSERT_NO_FATAL_FAILURE(fillObliqueSettings());
    const int n = 7;
    const std::vector<SpectrumBin> in = input(n);
    std::vector<SpectrumBin> out(in.size(), kSentinel);
    ASSERT_EQ(run(in, out, 75.0), 0);
    EXPECT_EQ(dlg.m_dMagnetization, 1.65);  // 0.003 CGS in 55000 nT: k F / 100 A/m

    // Golden copy of the published argument list of the run's kernel call,
    // filled in for the settings above.
    const GeoVector field = {55000.0, 12.5, 63.0};  // 1: field intensity, declination, inclination
    const GeoVector mag = {0.0, -40.0, 20.0};       // 2: the magnetization's intensity is always 0
    const std::int32_t code = PseudoMagnetic;       // 3: 62
    const GeoVector aux = {0.0, 0.0, 0.0};          // 6
    std::vector<SpectrumBin> expected(in.size());
    FilterSpectrum(field, mag, code, in.data(), n, aux,
                   2,  // 7: magMode, the combo index + 1 (arbitrary direction)
                   expected.data(),
                   12.5,                          // 9: sampleInterval, from DataLoaded
                   75.0,                          // 10: lineAzimuth
                   0.0, 1.0, 0.0, 0.0, 0.0, 0.0,  // 11 to 16, not read by code 62
                   2670.0,                        // 17: density
                   1.65);                         // 18: magnetization
    for (SpectrumBin& b : expected) {
        b.re = b.re / 7.0;
        b.im = b.im / 7.0;
    }
    EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(SpectrumBin)), 0);
}

TEST_F(FilterRunTest, BinCountsBelowTwo)
{
    CQuorvelDlg& dlg = initialisePanel();
    ASSERT_NE(x.DataLoaded(10.0), 0);
    const std::vector<SpectrumBin> in = input(4);
    for (std::int32_t count : {0, -1, 1}) {
        SCOPED_TRACE(count);
        // The fields are still read and shown again, and the magnetization derived.
        ASSERT_TRUE(typeText(IDC_SUSCEPTIBILITY, " 0.020 "));
        std::vector<SpectrumBin> out(4, kSentinel);
        EXPECT_EQ(x.RunFilter2(in.data(), count, out.data(), 0, 0, 0, 0, 0, 30.0), 0);
        EXPECT_EQ(fieldText(IDC_SUSCEPTIBILITY), "0.02");
        EXPECT_EQ(dlg.m_dMagnetization, 0.02 * dlg.m_dFieldIntensity / 100.0);
        const std::size_t written = count == 1 ? 1 : 0;
        for (std::size_t j = 0; j < out.size(); ++j) {
            if (j < written) {
                EXPECT_EQ(out[j].re, 0.0);
                EXPECT_EQ(out[j].im, 0.0);
            } else {
                EXPECT_TRUE(isSentinel(out[j])) << j;
            }
        }
    }
}

TEST_F(FilterRunTest, NullArrayWritesNothing)
{
    initialisePanel();
    std::vector<SpectrumBin> out(4, kSentinel);
    EXPECT_EQ(x.RunFilter2(nullptr, 4, out.data(), 0, 0, 0, 0, 0, 0.0), 0);
    EXPECT_TRUE(isSentinel(out[0]));
    const std::vector<SpectrumBin> in = input(4);
    EXPECT_EQ(x.RunFilter2(in.data(), 4, nullptr, 0, 0, 0, 0, 0, 0.0), 0);
}

TEST_F(FilterRunTest, InPlaceEqualsOutOfPlace)
{
    initialisePanel();
    ASSERT_NO_FATAL_FAILURE(fillObliqueSettings());
    const std::vector<SpectrumBin> in = input(33);
    std::vector<SpectrumBin> out(in.size(), kSentinel);
    run(in, out, 75.0);
    std::vector<SpectrumBin> inPlace = in;
    x.RunFilter2(inPlace.data(), 33, inPlace.data(), 0, 0, 0, 0, 0, 75.0);
    EXPECT_EQ(std::memcmp(out.data(), inPlace.data(), out.size() * sizeof(SpectrumBin)), 0);
    EXPECT_NE(out[3].re, 0.0);
}

// The host's 32-bit call seen as its argument words: lineAzimuth's low and
// high halves in words 9 and 10, after five unread words. Calling through
// this word layout, which cdecl makes equivalent to the export's own, gives
// what the typed call gives only if the module reads exactly those words.
TEST_F(FilterRunTest, AzimuthIsArgumentWordsNineAndTenOfA32BitCall)
{
    if (sizeof(void*) != 4) GTEST_SKIP() << "the word layout is that of a 32-bit call";
    using WordCall = int (*)(const SpectrumBin*, std::int32_t, SpectrumBin*, std::uint32_t, std::uint32_t,
                             std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
    const auto byWords = reinterpret_cast<WordCall>(dlsym(module, "RunFilter2"));
    ASSERT_NE(byWords, nullptr);

    initialisePanel();
    fillPanel("10", "45", "2700", "50000", "0.01");
    ASSERT_NE(x.DataLoaded(10.0), 0);
    const std::vector<SpectrumBin> in = input(16);
    const double azimuth = 30.0;
    std::uint32_t half[2];
    std::memcpy(half, &azimuth, sizeof half);

    std::vector<SpectrumBin> typed(in.size(), kSentinel), words(in.size(), kSentinel), turned(in.size());
    ASSERT_EQ(run(in, typed, azimuth), 0);
    // Neighbouring words hold other numbers, so a shifted read cannot agree.
    ASSERT_EQ(byWords(in.data(), 16, words.data(), 0xdead0001u, 0xdead0002u, 0xdead0003u, 0xdead0004u, 0x40568000u,
                      half[0], half[1]),
              0);
    EXPECT_EQ(std::memcmp(words.data(), typed.data(), typed.size() * sizeof(SpectrumBin)), 0);
    // The azimuth matters with these settings.
    run(in, turned, 120.0);
    EXPECT_NE(std::memcmp(turned.data(), typed.data(), typed.size() * sizeof(SpectrumBin)), 0);
}

struct SpecialSettings {
    const char* name;
    const char* density;
    const char* intensity;
    const char* susceptibility;
    bool nanAwayFromZero;  // else every bin zero
};

void PrintTo(const SpecialSettings& row, std::ostream* os) { *os << row.name; }

class SpecialSettingsTest : public ModuleTest, public ::testing::WithParamInterface<SpecialSettings> {};

TEST_P(SpecialSettingsTest, ZeroWavenumberIsZeroAndTheRestFollowsThePoissonRatio)
{
    const SpecialSettings& c = GetParam();
    initialisePanel();
    fillPanel("5", "60", c.density, c.intensity, c.susceptibility);
    ASSERT_NE(x.DataLoaded(10.0), 0);
    const std::vector<SpectrumBin> in = input(16);
    std::vector<SpectrumBin> out(in.size(), kSentinel);
    EXPECT_EQ(run(in, out, 20.0), 0);
    EXPECT_EQ(out[0].re, 0.0);
    EXPECT_EQ(out[0].im, 0.0);
    for (std::size_t j = 1; j < out.size(); ++j) {
        if (c.nanAwayFromZero) {
            EXPECT_TRUE(std::isnan(out[j].re)) << j;
            EXPECT_TRUE(std::isnan(out[j].im)) << j;
        } else {
            EXPECT_EQ(out[j].re, 0.0) << j;
            EXPECT_EQ(out[j].im, 0.0) << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Module, SpecialSettingsTest,
                         ::testing::Values(SpecialSettings{"ZeroDensity", "0", "50000", "0.01", true},
                                           SpecialSettings{"ZeroSusceptibility", "2700", "50000", "0", false},
                                           SpecialSettings{"ZeroField", "2700", "0", "0.01", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
