// Conversions, the date rule, rejected inputs and malformed coefficient files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <tuple>

#include "IGRFVector.h"

namespace {

// Geocentric (r, latitude) back to geodetic by fixed-point iteration on the
// latitude (Heiskanen and Moritz 5-37), independent of the forward formula.
void geocentricToGeodetic(double r, double sinLat, double cosLat, double* latitude, double* heightKm)
{
    // At a pole r * cosLat is exactly zero, because the forward conversion returns a cosine of
    // exactly 0 there. The latitude then follows from the sign of z alone, and the height is what
    // remains after subtracting the polar radius a * (1 - f).
    const double a = velmora::kEquatorialRadiusKm;
    const double e2 = velmora::kFlattening * (2.0 - velmora::kFlattening);
    const double p = r * cosLat, z = r * sinLat;
    if (p == 0.0) {
        *latitude = z > 0 ? 90.0 : -90.0;
        *heightKm = std::fabs(z) - a * (1.0 - velmora::kFlattening);
        return;
    }
    // This starting latitude is already exact for a point on the ellipsoid; the loop only has to
    // correct for height.
    double phi = std::atan2(z, p * (1.0 - e2));
    // Each pass takes the height from the current latitude, then a better latitude from that
    // height. The count is fixed at 50, with no convergence test.
    for (int i = 0; i < 50; ++i) {
        const double nu = a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
        const double h = p * std::cos(phi) + z * std::sin(phi) - a * a / nu;
        phi = std::atan2(z, p * (1.0 - e2 * nu / (nu + h)));
    }
    // Height along the normal, well conditioned at every latitude.
    const double w = std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    *latitude = phi * 180.0 / M_PI;
    *heightKm = p * std::cos(phi) + z * std::sin(phi) - a * w;
}

// Heights are in kilometres here. The latitudes include both poles, the equator and points just
// beside them, where a formula dividing by a small sine or cosine would lose digits. The
// tolerances amount to about a micrometre along the ground (1e-11 degrees) and 10 micrometres in
// height (1e-8 km).
TEST(Geodesy, GeodeticToGeocentricRoundTrips)
{
    for (double lat : {-90.0, -61.5, -1e-8, 0.0, 33.3, 75.0, 89.999, 90.0})
        for (double h : {-100.0, 0.0, 8.8, 1000.0}) {
            double r, s, c;
            velmora::GeodeticToGeocentric(lat, h, &r, &s, &c);
            EXPECT_NEAR(s * s + c * c, 1.0, 1e-15);
            double lat2, h2;
            geocentricToGeodetic(r, s, c, &lat2, &h2);
            EXPECT_NEAR(lat2, lat, 1e-11) << lat << " " << h;
            EXPECT_NEAR(h2, h, 1e-8) << lat << " " << h;
        }
}

// The sines and cosines are compared without tolerance because geocentricToGeodetic tests for p ==
// 0.0, which holds only if the cosine at the poles is a true zero. Only the polar radius, a
// product plus a height, is allowed rounding.
TEST(Geodesy, ExactAtEquatorAndPoles)
{
    const double a = velmora::kEquatorialRadiusKm;
    double r, s, c;
    velmora::GeodeticToGeocentric(0.0, 0.0, &r, &s, &c);
    EXPECT_EQ(r, a);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(c, 1.0);
    velmora::GeodeticToGeocentric(90.0, 2.0, &r, &s, &c);
    EXPECT_NEAR(r, a * (1.0 - velmora::kFlattening) + 2.0, 1e-9);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(c, 0.0);
    velmora::GeodeticToGeocentric(-90.0, 0.0, &r, &s, &c);
    EXPECT_EQ(s, -1.0);
    EXPECT_EQ(c, 0.0);
}

// Converting to radians first would miss these values, since M_PI is rounded and std::sin(M_PI) is
// not 0. EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign of a zero result is not checked.
TEST(Geodesy, SinCosDegreesExactAtQuadrants)
{
    struct Row {
        double deg, sin, cos;
    };
    const Row rows[] = {{0, 0, 1},    {90, 1, 0},  {180, 0, -1}, {270, -1, 0},
                        {-90, -1, 0}, {360, 0, 1}, {-720, 0, 1}, {450, 1, 0}};
    for (const Row& row : rows) {
        double s, c;
        velmora::SinCosDegrees(row.deg, &s, &c);
        EXPECT_EQ(s, row.sin) << row.deg;
        EXPECT_EQ(c, row.cos) << row.deg;
    }
    double s, c;
    velmora::SinCosDegrees(1e6, &s, &c);  // reduces to 280 degrees
    EXPECT_NEAR(s, std::sin(280.0 * M_PI / 180.0), 1e-15);
    EXPECT_NEAR(c, std::cos(280.0 * M_PI / 180.0), 1e-15);
    velmora::SinCosDegrees(NAN, &s, &c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
}

// Both -180 and 180 are kept as given, yet -540 comes out as 180, not -180. Elsewhere whole turns
// are removed: 180.5 - 360 = -179.5 and -3601.5 + 3600 = -1.5.
TEST(Geodesy, WrapLongitude)
{
    struct Row {
        double in, out;
    };
    const Row rows[] = {{0, 0},     {-180, -180}, {180, 180}, {180.5, -179.5}, {-190, 170},
                        {540, 180}, {-540, 180},  {370, 10},  {-3601.5, -1.5}};
    for (const Row& row : rows) EXPECT_EQ(velmora::WrapLongitude(row.in), row.out) << row.in;
    EXPECT_TRUE(std::isnan(velmora::WrapLongitude(NAN)));
}

// The model date and VELMORA_DATE are shared by the whole process, so both are cleared before and
// after each test; otherwise one test's date would decide the result of the next.
class DateRule : public ::testing::Test {
protected:
    void SetUp() override
    {
        CIGRFVector::ClearModelDate();
        unsetenv("VELMORA_DATE");
    }
    void TearDown() override
    {
        CIGRFVector::ClearModelDate();
        unsetenv("VELMORA_DATE");
    }
};

TEST_F(DateRule, CalendarDateToDecimalYear)
{
    // The fraction is the number of days since 1 January over the length of the year. For 2 July
    // 2023 that is 181 days for January to June plus 1, giving 182/365. 31 December therefore
    // stays below the next whole year.
    EXPECT_EQ(CIGRFVector::DecimalYearOf(2024, 1, 1), 2024.0);
    EXPECT_EQ(CIGRFVector::DecimalYearOf(2024, 12, 31), 2024.0 + 365.0 / 366.0);
    EXPECT_EQ(CIGRFVector::DecimalYearOf(2023, 12, 31), 2023.0 + 364.0 / 365.0);
    EXPECT_EQ(CIGRFVector::DecimalYearOf(2023, 7, 2), 2023.0 + 182.0 / 365.0);
    EXPECT_EQ(CIGRFVector::DecimalYearOf(2000, 3, 1), 2000.0 + 60.0 / 366.0);
    EXPECT_EQ(CIGRFVector::DecimalYearOf(1900, 3, 1), 1900.0 + 59.0 / 365.0);  // not leap
    // Days and months that do not exist give NaN; they are not carried over into the next month or
    // year.
    for (auto [y, m, d] :
         {std::tuple{2023, 2, 29}, {2024, 13, 1}, {2024, 4, 31}, {2024, 0, 5}, {2024, 1, 0}, {1900, 2, 29}})
        EXPECT_TRUE(std::isnan(CIGRFVector::DecimalYearOf(y, m, d))) << y << "-" << m << "-" << d;
}

TEST_F(DateRule, ApiThenEnvironmentThenToday)
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // With neither a set date nor the variable, the date comes from the clock, and only the year
    // is checked.
    const double today = CIGRFVector::GetModelDecimalYear();
    EXPECT_GE(today, utc.tm_year + 1900.0);
    EXPECT_LT(today, utc.tm_year + 1901.0);

    // The variable is set after a first query has already answered with today, so this also shows
    // that the environment is read again on later calls.
    setenv("VELMORA_DATE", "2010-07-02", 1);
    EXPECT_EQ(CIGRFVector::GetModelDecimalYear(), 2010.0 + 182.0 / 365.0);
    ASSERT_TRUE(CIGRFVector::SetModelDate(1999, 1, 1));
    EXPECT_EQ(CIGRFVector::GetModelDecimalYear(), 1999.0);
    // A refused date leaves the earlier one in force, and clearing the date uncovers the
    // environment's value again.
    EXPECT_FALSE(CIGRFVector::SetModelDate(1999, 2, 30));
    EXPECT_EQ(CIGRFVector::GetModelDecimalYear(), 1999.0);
    CIGRFVector::ClearModelDate();
    EXPECT_EQ(CIGRFVector::GetModelDecimalYear(), 2010.0 + 182.0 / 365.0);
}

TEST_F(DateRule, MalformedEnvironmentDateFailsCompute)
{
    // The accepted form is strict: two-digit month and day, hyphens, nothing after the day. A bad
    // value yields NaN instead of falling back to today, so Compute returns 0 and a new vector
    // keeps its NaN results.
    for (const char* bad : {"2010-7-2", "2010-02-30", "2010/07/02", "20100702", "2010-07-02x", "soon"}) {
        setenv("VELMORA_DATE", bad, 1);
        EXPECT_TRUE(std::isnan(CIGRFVector::GetModelDecimalYear())) << bad;
        CIGRFVector v;
        EXPECT_EQ(v.Compute(nullptr), 0) << bad;
        EXPECT_TRUE(std::isnan(v.GetIntensity()));
    }
}

class Rejected : public DateRule {
protected:
    // A vector that has computed once, so that a failure can be seen to keep
    // its values.
    void SetUp() override
    {
        // This override replaces the base SetUp, so the base must be called by hand to clear the
        // shared date state. The inherited TearDown clears the 2020.0 set next.
        DateRule::SetUp();
        CIGRFVector::SetModelDecimalYear(2020.0);
        v.SetLongitude(10.0);
        v.SetLatitude(50.0);
        v.SetAltitude(100.0);
        ASSERT_EQ(v.Compute(nullptr), 1);
    }
    // The getters report the location of the last successful Compute, not what the setters were
    // given since. A test must first copy the results into d, i and f; left at NaN they would fail
    // every comparison, as NaN equals nothing.
    void expectUnchanged()
    {
        EXPECT_EQ(v.GetLongitude(), 10.0);
        EXPECT_EQ(v.GetLatitude(), 50.0);
        EXPECT_EQ(v.GetAltitude(), 100.0);
        EXPECT_EQ(v.GetDeclination(), d);
        EXPECT_EQ(v.GetInclination(), i);
        EXPECT_EQ(v.GetIntensity(), f);
    }
    CIGRFVector v;
    double d = NAN, i = NAN, f = NAN;
};

TEST_F(Rejected, LocationsAndDatesOutsideTheModel)
{
    d = v.GetDeclination(), i = v.GetInclination(), f = v.GetIntensity();
    struct Row {
        double lon, lat, alt, t;
        bool ok;
    };
    const double inf = INFINITY;
    const Row rows[] = {
        {0, 90.0000001, 0, 2020, false},
        {0, -91, 0, 2020, false},
        {0, NAN, 0, 2020, false},
        {inf, 0, 0, 2020, false},
        {NAN, 0, 0, 2020, false},
        {0, 0, NAN, 2020, false},
        {0, 0, inf, 2020, false},
        {0, 0, -100001, 2020, false},
        {0, 0, 0, 1899.999, false},
        {0, 0, 0, 2030.0001, false},
        {0, 0, 0, NAN, false},
        // The edges themselves are inside.
        {0, 90, 0, 2020, true},
        {0, -90, 0, 2020, true},
        {0, 0, -100000, 2020, true},
        {0, 0, 0, 1900.0, true},
        {0, 0, 0, 2030.0, true},
        {1e9, 0, 0, 2020, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.lon << " " << row.lat << " " << row.alt << " " << row.t);
        // The bad years must take effect here, even though SetModelDate drops a bad date: were
        // 1899.999 ignored, the previous row's 2020 would stay and Compute would succeed.
        CIGRFVector::SetModelDecimalYear(row.t);
        CIGRFVector w;
        w.SetLongitude(row.lon);
        w.SetLatitude(row.lat);
        w.SetAltitude(row.alt);
        EXPECT_EQ(w.Compute(nullptr), row.ok ? 1 : 0);
        EXPECT_EQ(std::isfinite(w.GetIntensity()), row.ok);
        // The shared vector gets the inputs of accepted rows too but is computed only for rejected
        // ones, so its reported location stays 10, 50, 100 throughout.
        v.SetLongitude(row.lon);
        v.SetLatitude(row.lat);
        v.SetAltitude(row.alt);
        if (!row.ok) {
            EXPECT_EQ(v.Compute(nullptr), 0);
            expectUnchanged();
        }
    }
}

TEST_F(Rejected, EmptyModelFails)
{
    d = v.GetDeclination(), i = v.GetInclination(), f = v.GetIntensity();
    // Location and date are still the valid ones from SetUp, so the model without coefficients is
    // the only reason to fail.
    CIGRFModel empty;
    EXPECT_EQ(v.Compute(&empty), 0);
    expectUnchanged();
}

TEST(Vector, StartsAsNaNAndScalesUnits)
{
    // This test has no fixture, so it sets and clears the shared date itself.
    CIGRFVector::SetModelDecimalYear(2015.0);
    CIGRFVector v;
    for (double g :
         {v.GetDeclination(), v.GetInclination(), v.GetIntensity(), v.GetLongitude(), v.GetLatitude(), v.GetAltitude()})
        EXPECT_TRUE(std::isnan(g));
    ASSERT_EQ(v.Compute(nullptr), 1);  // the defaults: 0, 0, 0
    const double nT = v.GetIntensity();
    EXPECT_NEAR(nT, 31862.122, 0.01);  // GMT figure for 2015.0
    // Compute runs again after each change of unit before the intensity is read. The 31862.122 nT
    // become about 3.186e-5 tesla and 0.3186 gauss.
    v.SetMagUnitSystem(CIGRFVector::MagUnitTesla);
    ASSERT_EQ(v.Compute(nullptr), 1);
    EXPECT_DOUBLE_EQ(v.GetIntensity(), nT * 1e-9);
    v.SetMagUnitSystem(CIGRFVector::MagUnitGauss);
    ASSERT_EQ(v.Compute(nullptr), 1);
    EXPECT_DOUBLE_EQ(v.GetIntensity(), nT * 1e-5);
    v.SetMagUnitSystem(static_cast<CIGRFVector::MagUnitSystem>(7));  // ignored
    ASSERT_EQ(v.Compute(nullptr), 1);
    EXPECT_DOUBLE_EQ(v.GetIntensity(), nT * 1e-5);
    CIGRFVector::ClearModelDate();
}

struct BadFile {
    const char* name;
    const char* text;
    const char* message;  // expected within the error
};

class MalformedShc : public ::testing::TestWithParam<BadFile> {};

// The second argument of LoadText is the name that prefixes the error. Messages are matched as
// substrings, so a row may give only the part that matters to it.
TEST_P(MalformedShc, IsRejectedWithLineAndExpectation)
{
    const BadFile& b = GetParam();
    CIGRFModel m;
    EXPECT_FALSE(m.LoadText(b.text, "test.shc"));
    EXPECT_FALSE(m.IsLoaded());
    EXPECT_NE(m.GetError().find(b.message), std::string::npos) << m.GetError();
    CIGRFVector v;
    EXPECT_EQ(v.Compute(&m), 0);
}

#define HEAD "# comment\n1 1 2 2 1\n2000.0 2005.0\n"
// The lambda turns each name into part of the test's name, so names must be unique and use only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Velmora, MalformedShc,
    ::testing::Values(
        BadFile{"Empty", "# only a comment\n\n", "test.shc: no header line"},
        BadFile{"HeaderText", "1 x 2 2 1\n", "test.shc: line 1: expected the header"},
        BadFile{"HeaderShort", "# c\n1 13\n", "line 2: expected the header"},
        BadFile{"CubicSpline", "1 1 2 4 1\n2000 2005\n", "line 1: expected spline order 2"},
        BadFile{"EpochCount", "1 1 2 2 1\n2000.0\n", "line 2: expected 2 epochs, found 1"},
        BadFile{"EpochText", "1 1 2 2 1\n2000.0 20O5\n", "line 2: expected an epoch"},
        BadFile{"EpochOrder", "1 1 2 2 1\n2005 2000\n", "line 2: expected increasing epochs"},
        BadFile{"ValueText", HEAD "1 0 -29000 -29000\n1 1 -1500 1,5\n1 -1 4500 4500\n",
                "line 5: expected a number in value column 2, found \"1,5\""},
        BadFile{"TooFewValues", HEAD "1 0 -29000\n", "line 4: expected 2 values after n and m, found 1"},
        BadFile{"OrderBeyondDegree", HEAD "1 0 1 1\n1 2 1 1\n", "line 5: expected degree 1..1 and order -n..n"},
        BadFile{"Twice", HEAD "1 0 1 1\n1 0 1 1\n1 1 1 1\n", "line 5: coefficient n = 1, m = 0 appears twice"},
        BadFile{"Truncated", HEAD "1 0 1 1\n1 1 1 1\n", "test.shc: ends after 2 coefficient rows, expected 3"},
        BadFile{"Trailing", HEAD "1 0 1 1\n1 1 1 1\n1 -1 1 1\n2 0 1 1\n", "line 7: expected the end of the file"},
        BadFile{"NotFinite", HEAD "1 0 1 inf\n", "line 4: expected a number in value column 2"}),
    [](const auto& info) { return std::string(info.param.name); });
#undef HEAD

TEST(ShcFile, MissingFileNamesThePath)
{
    CIGRFModel m;
    EXPECT_FALSE(m.LoadFile("no/such/igrf99.shc"));
    EXPECT_NE(m.GetError().find("cannot open 'no/such/igrf99.shc'"), std::string::npos) << m.GetError();
}

TEST(ShcFile, ReloadAfterFailureAndFromDisk)
{
    // A name of this process's own: the builds' test runs may share the folder.
    const std::string path = ::testing::TempDir() + "velmora_dipole_" + std::to_string(::getpid()) + ".shc";
    {
        // The inner scope closes the stream, so the text is on disk before LoadFile opens it.
        std::ofstream out(path);
        // The lines end in CR LF, which the reader has to accept, and the header carries seven
        // fields where HEAD has five.
        out << "# one epoch\r\n1 1 1 2 1 2000.0 2000.0\r\n2000.0\r\n1 0 -30000\r\n1 1 0\r\n1 -1 0\r\n";
    }
    CIGRFModel m;
    // The failed load comes first so that the next one must clear the stored error and start
    // afresh.
    EXPECT_FALSE(m.LoadText("garbage", "x"));
    ASSERT_TRUE(m.LoadFile(path.c_str())) << m.GetError();
    EXPECT_TRUE(m.GetError().empty());
    EXPECT_EQ(m.GetG(1, 0, 2000.0), -30000.0);
    EXPECT_TRUE(std::isnan(m.GetG(1, 0, 2000.5)));  // a single epoch covers only itself
    std::remove(path.c_str());
}

}  // namespace
