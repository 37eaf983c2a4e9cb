// The field against independent syntheses (GMT up to 2015, our own Python
// reference for IGRF-14 from 2015 to 2030) and against exact properties of
// the model: epochs, secular variation, the poles, wrapping.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IGRFVector.h"

namespace {

// One fixture row: lon lat alt_km decimal_year X Y Z (nT) D I (deg) F (nT).
struct ReferenceRow {
    double lon, lat, altKm, t, x, y, z, d, i, f;
};

std::vector<ReferenceRow> readFixture(const std::string& name)
{
    std::ifstream in(std::string(VELMORA_TEST_DIR "/") + name);
    std::vector<ReferenceRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        ReferenceRow r;
        s >> r.lon >> r.lat >> r.altKm >> r.t >> r.x >> r.y >> r.z >> r.d >> r.i >> r.f;
        if (s) rows.push_back(r);
    }
    return rows;
}

class ModelDate : public ::testing::Test {
protected:
    void TearDown() override { CIGRFVector::ClearModelDate(); }
};

// Agreement goal: 0.1 nT and 0.001 degree, for each component and for D, I, F.
void expectAgreesWithFixture(const std::string& name)
{
    const std::vector<ReferenceRow> rows = readFixture(name);
    ASSERT_GE(rows.size(), 20u) << name;
    for (const ReferenceRow& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "lon " << r.lon << " lat " << r.lat << " alt " << r.altKm << " km, t " << r.t);
        double b[3];
        ASSERT_TRUE(CIGRFModel::Bundled()->Synthesize(r.t, r.lat, r.lon, r.altKm * 1000.0, b));
        EXPECT_NEAR(b[0], r.x, 0.1);
        EXPECT_NEAR(b[1], r.y, 0.1);
        EXPECT_NEAR(b[2], r.z, 0.1);

        CIGRFVector::SetModelDecimalYear(r.t);
        CIGRFVector v;
        v.SetLongitude(r.lon);
        v.SetLatitude(r.lat);
        v.SetAltitude(r.altKm * 1000.0);
        v.SetMagUnitSystem(CIGRFVector::MagUnitNanotesla);
        ASSERT_EQ(v.Compute(nullptr), 1);
        EXPECT_NEAR(v.GetDeclination(), r.d, 0.001);
        EXPECT_NEAR(v.GetInclination(), r.i, 0.001);
        EXPECT_NEAR(v.GetIntensity(), r.f, 0.1);
    }
}

// GMT takes the WGS-84 semi-minor axis as 6356.752 km rather than
// a(1 - f) = 6356.752314 km, which alone moves its results by up to about
// 0.01 nT near the poles.
TEST_F(ModelDate, MatchesGmtSynthesisOfTheSameCoefficients) { expectAgreesWithFixture("gmt_igrf.txt"); }

// GMT's IGRF-13 differs from IGRF-14 from 2020 on, so DGRF 2020, IGRF 2025
// and the 2025-2030 secular variation are checked against igrf_reference.py,
// which shares no code with the library.
TEST_F(ModelDate, MatchesIndependentIgrf14SynthesisFrom2015To2030) { expectAgreesWithFixture("igrf14_reference.txt"); }

TEST(Model, BundledIsIgrf14)
{
    const CIGRFModel* m = CIGRFModel::Bundled();
    ASSERT_TRUE(m->IsLoaded()) << m->GetError();
    EXPECT_EQ(m->GetMaxDegree(), 13);
    EXPECT_EQ(m->GetFirstEpoch(), 1900.0);
    EXPECT_EQ(m->GetLastEpoch(), 2030.0);
    // Columns are taken exactly at their epochs.
    EXPECT_EQ(m->GetG(1, 0, 1900.0), -31543.0);
    EXPECT_EQ(m->GetG(1, 0, 2025.0), -29350.0);
    EXPECT_EQ(m->GetH(1, 1, 2020.0), 4653.35);
    EXPECT_EQ(m->GetG(1, 0, 2030.0), -29287.0);
    EXPECT_EQ(m->GetH(1, 0, 2000.0), 0.0);
    // Halfway between two epochs.
    EXPECT_DOUBLE_EQ(m->GetG(1, 0, 2017.5), (-29441.46 + -29403.41) / 2.0);
    EXPECT_TRUE(std::isnan(m->GetG(14, 0, 2000.0)));
    EXPECT_TRUE(std::isnan(m->GetG(1, 0, 2030.01)));
}

TEST(Model, FileAndEmbeddedCopyAgree)
{
    CIGRFModel file;
    ASSERT_TRUE(file.LoadFile(BRISANDEL_DATA_DIR "/igrf14.shc")) << file.GetError();
    const CIGRFModel* bundled = CIGRFModel::Bundled();
    for (double t : {1900.0, 1957.3, 2012.25, 2030.0})
        for (int n = 1; n <= 13; ++n)
            for (int m = 0; m <= n; ++m) {
                ASSERT_EQ(file.GetG(n, m, t), bundled->GetG(n, m, t));
                ASSERT_EQ(file.GetH(n, m, t), bundled->GetH(n, m, t));
            }
}

// The published IGRF-14 secular variation for 2025-2030 (nT/yr): the 2030
// column of the SHC file is 2025 plus five years of it, so interpolating
// towards that column applies the SV.
TEST(Model, SecularVariationPeriodAppliesPublishedRates)
{
    struct Rate {
        int n, m;
        bool isH;
        double sv;
    };
    const Rate rates[] = {{1, 0, false, 12.6},  {1, 1, false, 10.0}, {1, 1, true, -21.5},
                          {2, 0, false, -11.2}, {2, 1, false, -5.3}, {2, 1, true, -27.3},
                          {2, 2, false, -8.3},  {2, 2, true, -11.1}, {3, 0, false, -1.5}};
    const CIGRFModel* m = CIGRFModel::Bundled();
    for (const Rate& r : rates)
        for (double dt : {0.0, 1.0, 2.75, 5.0}) {
            SCOPED_TRACE(::testing::Message() << r.n << "," << r.m << (r.isH ? " h" : " g") << " +" << dt);
            auto at = [&](double t) { return r.isH ? m->GetH(r.n, r.m, t) : m->GetG(r.n, r.m, t); };
            EXPECT_NEAR(at(2025.0 + dt), at(2025.0) + dt * r.sv, 1e-9);
        }
}

TEST(Model, FieldIsContinuousAcrossEpochsAndLinearWithin)
{
    const CIGRFModel* m = CIGRFModel::Bundled();
    const double places[][3] = {{0, 0, 0}, {-60, 75, 0}, {120, -40, 5000}};
    for (double epoch = 1905.0; epoch <= 2025.0; epoch += 5.0)
        for (const auto& p : places) {
            double before[3], at[3], after[3];
            ASSERT_TRUE(m->Synthesize(epoch - 1e-7, p[1], p[0], p[2], before));
            ASSERT_TRUE(m->Synthesize(epoch, p[1], p[0], p[2], at));
            ASSERT_TRUE(m->Synthesize(epoch + 1e-7, p[1], p[0], p[2], after));
            for (int k = 0; k < 3; ++k) {
                // A few hundred nT/yr at most: a step would show far above 1e-3 nT.
                EXPECT_NEAR(before[k], at[k], 1e-3) << epoch;
                EXPECT_NEAR(after[k], at[k], 1e-3) << epoch;
            }
        }
    // Components are linear in the coefficients, hence in t within 2025-2030.
    double b0[3], b1[3], mid[3];
    ASSERT_TRUE(m->Synthesize(2025.0, 45, 10, 0, b0));
    ASSERT_TRUE(m->Synthesize(2030.0, 45, 10, 0, b1));
    ASSERT_TRUE(m->Synthesize(2027.5, 45, 10, 0, mid));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mid[k], (b0[k] + b1[k]) / 2.0, 1e-8);
}

// At the geographic poles only orders 0 and 1 contribute, with
// P_n^0 = 1 and, for Schmidt functions, dP_n^1/dtheta = P_n^1/sin theta =
// sqrt(n(n+1)/2) at theta = 0. The geodetic and geocentric verticals agree
// there and r is the polar radius plus the height.
TEST(Field, NorthPoleMatchesClosedForm)
{
    const CIGRFModel* m = CIGRFModel::Bundled();
    const double t = 2022.0;
    for (double heightKm : {0.0, 250.0})
        for (double lon : {0.0, 37.0, -120.0, 180.0}) {
            const double b = velmora::kEquatorialRadiusKm * (1.0 - velmora::kFlattening);
            const double ratio = velmora::kReferenceRadiusKm / (b + heightKm);
            const double cl = std::cos(lon * M_PI / 180.0), sl = std::sin(lon * M_PI / 180.0);
            double x = 0, y = 0, z = 0;
            for (int n = 1; n <= 13; ++n) {
                const double rn = std::pow(ratio, n + 2);
                const double k = std::sqrt(n * (n + 1) / 2.0);
                z -= (n + 1) * rn * m->GetG(n, 0, t);
                x += rn * k * (m->GetG(n, 1, t) * cl + m->GetH(n, 1, t) * sl);
                y += rn * k * (m->GetG(n, 1, t) * sl - m->GetH(n, 1, t) * cl);
            }
            double f[3];
            ASSERT_TRUE(m->Synthesize(t, 90.0, lon, heightKm * 1000.0, f));
            EXPECT_NEAR(f[0], x, 1e-6) << lon;
            EXPECT_NEAR(f[1], y, 1e-6) << lon;
            EXPECT_NEAR(f[2], z, 1e-6) << lon;
        }
}

// Declination at a pole is the limit along the given meridian: the same as
// just off the pole, and turning with the meridian (D - lon constant in the
// north, D + lon in the south).
TEST_F(ModelDate, DeclinationAtThePolesIsTheLimitAlongTheMeridian)
{
    CIGRFVector::SetModelDecimalYear(2024.0);
    for (double pole : {90.0, -90.0}) {
        double reference = NAN;
        for (double lon : {-150.0, 0.0, 45.0, 100.0}) {
            CIGRFVector at, near;
            at.SetLongitude(lon);
            at.SetLatitude(pole);
            near.SetLongitude(lon);
            near.SetLatitude(pole - std::copysign(1e-9, pole));
            ASSERT_EQ(at.Compute(nullptr), 1);
            ASSERT_EQ(near.Compute(nullptr), 1);
            EXPECT_TRUE(std::isfinite(at.GetDeclination()));
            EXPECT_NEAR(at.GetDeclination(), near.GetDeclination(), 1e-6);
            EXPECT_NEAR(at.GetInclination(), near.GetInclination(), 1e-6);
            EXPECT_NEAR(at.GetIntensity(), near.GetIntensity(), 1e-4);
            double turned = std::remainder(at.GetDeclination() - (pole > 0 ? lon : -lon), 360.0);
            if (std::isnan(reference)) reference = turned;
            EXPECT_NEAR(std::remainder(turned - reference, 360.0), 0.0, 1e-9) << pole << " " << lon;
        }
    }
}

TEST_F(ModelDate, LongitudeIsWrapped)
{
    CIGRFVector::SetModelDecimalYear(2019.0);
    struct Case {
        double given, same;
    };
    const Case cases[] = {{370.0, 10.0},   {-190.0, 170.0},        {540.0, 180.0},
                          {-180.0, 180.0}, {720.0 + 33.25, 33.25}, {-3600.0 - 1.5, -1.5}};
    for (const Case& c : cases) {
        CIGRFVector a, b;
        a.SetLongitude(c.given);
        b.SetLongitude(c.same);
        a.SetLatitude(-20.0);
        b.SetLatitude(-20.0);
        ASSERT_EQ(a.Compute(nullptr), 1);
        ASSERT_EQ(b.Compute(nullptr), 1);
        EXPECT_NEAR(a.GetDeclination(), b.GetDeclination(), 1e-9) << c.given;
        EXPECT_NEAR(a.GetIntensity(), b.GetIntensity(), 1e-7) << c.given;
    }
}

TEST(Field, DipoleFileGivesTheExactDipoleField)
{
    // g10 = -30000, g11 = 1000, h11 = 2000 nT at both epochs.
    CIGRFModel dipole;
    ASSERT_TRUE(dipole.LoadText("# dipole\n1 1 2 2 1\n2000.0 2010.0\n"
                                "1 0 -30000 -30000\n1 1 1000 1000\n1 -1 2000 2000\n",
                                "dipole"))
        << dipole.GetError();
    const double a = velmora::kEquatorialRadiusKm;
    const double b = a * (1.0 - velmora::kFlattening);
    const double qa = std::pow(velmora::kReferenceRadiusKm / a, 3);
    const double qb = std::pow(velmora::kReferenceRadiusKm / b, 3);
    for (double lon : {0.0, 90.0, -135.0}) {
        const double cl = std::cos(lon * M_PI / 180.0), sl = std::sin(lon * M_PI / 180.0);
        double f[3];
        // Equator: X = -g10, Y = g11 sin - h11 cos, Z = -2 (g11 cos + h11 sin).
        ASSERT_TRUE(dipole.Synthesize(2005.0, 0.0, lon, 0.0, f));
        EXPECT_NEAR(f[0], 30000.0 * qa, 1e-9);
        EXPECT_NEAR(f[1], (1000.0 * sl - 2000.0 * cl) * qa, 1e-9);
        EXPECT_NEAR(f[2], -2.0 * (1000.0 * cl + 2000.0 * sl) * qa, 1e-9);
        // North pole: Z = -2 g10; X and Y from the equatorial dipole.
        ASSERT_TRUE(dipole.Synthesize(2005.0, 90.0, lon, 0.0, f));
        EXPECT_NEAR(f[0], (1000.0 * cl + 2000.0 * sl) * qb, 1e-9);
        EXPECT_NEAR(f[1], (1000.0 * sl - 2000.0 * cl) * qb, 1e-9);
        EXPECT_NEAR(f[2], 60000.0 * qb, 1e-9);
    }
}

}  // namespace
