// Number text of the panel's fields in three notations, through the density
// field (6045) of a live panel: typing and saving, loading and reading.
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <optional>
#include <string>

#include "LocalNumber.h"
#include "PanelFixture.h"

namespace {

using std::nullopt;
using Read = std::optional<double>;  // nullopt: rejected with the number prompt

constexpr double kInf = std::numeric_limits<double>::infinity();

// One typed text with its outcome under each notation. An empty optional means the save must fail,
// which is different from an optional that holds 0.0.
struct SaveRow {
    std::string typed;
    Read expected[3];  // by notation, as in kNotations
};

// 100 characters in all, with the value 1e99.
const std::string kHundredDigits = "1" + std::string(99, '0');

// The same text changes value with the notation: "12,5" is 125 where the comma groups digits and
// 12.5 where it is the decimal mark. Group marks are skipped without regard to group size, so
// "1,2,3" gives 123, but a second decimal mark is rejected. In the third notation the point is not
// a group mark and still works as a decimal point, hence 2.7 for "2.700".
const SaveRow kSaveRows[] = {
    {"12.5", {12.5, 125, 12.5}},
    {"12,5", {125, 12.5, 12.5}},
    {"1,234.5", {1234.5, 1.2345, nullopt}},
    {"1.234,5", {1.2345, 1234.5, nullopt}},
    {"1 234,5", {nullopt, nullopt, 1234.5}},
    {"2.700", {2.7, 2700, 2.7}},
    {".5", {0.5, 5, 0.5}},
    {",5", {5, 0.5, 0.5}},
    {"-.5", {-0.5, -5, -0.5}},
    {".", {0.0, 0.0, 0.0}},
    {"", {0.0, 0.0, 0.0}},
    {" \t ", {0.0, 0.0, 0.0}},
    {"-", {-0.0, -0.0, -0.0}},
    {"  -", {-0.0, -0.0, -0.0}},
    {"+", {0.0, 0.0, 0.0}},
    {"- 5", {nullopt, nullopt, -5}},
    {"- ", {nullopt, nullopt, -0.0}},
    {"1e3", {1000, 1000, 1000}},
    {"1,2,3", {123, nullopt, nullopt}},
    {"1.2.3", {nullopt, 123, nullopt}},
    {"12abc", {nullopt, nullopt, nullopt}},
    {"12.5x", {nullopt, nullopt, nullopt}},
    {" \t7\t ", {7, 7, 7}},
    {"1e999", {kInf, kInf, kInf}},
    {"-1e999", {-kInf, -kInf, -kInf}},
    // Read whole: its first 63 characters would be 1e62.
    {kHundredDigits, {1e99, 1e99, 1e99}},
    {"\xff\xfe\x01\x7f", {nullopt, nullopt, nullopt}},
    {"5\x1b", {nullopt, nullopt, nullopt}},
};

struct LoadRow {
    double value;
    const char* shown[3];
};

// Fifteen significant digits: 48123.45678901234 keeps five before the mark and ten after it, and
// 123456789012345.6 rounds up to end in 346. No group marks are shown, even for long numbers.
const LoadRow kLoadRows[] = {
    {2700, {"2700", "2700", "2700"}},
    {0.01, {"0.01", "0,01", "0,01"}},
    {-12.5, {"-12.5", "-12,5", "-12,5"}},
    {1.0 / 3.0, {"0.333333333333333", "0,333333333333333", "0,333333333333333"}},
    {48123.45678901234, {"48123.4567890123", "48123,4567890123", "48123,4567890123"}},
    {123456789012345.6, {"123456789012346", "123456789012346", "123456789012346"}},
    {1.5e20, {"1.5e+20", "1,5e+20", "1,5e+20"}},
    {-0.0, {"-0", "-0", "-0"}},
    {kInf, {"inf", "inf", "inf"}},
};

// Equal bit for bit, so that -0 differs from 0.
bool sameDouble(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Switches the notation while the panel is alive, so one panel serves all three columns of the
// tables.
class LocalNumberTest : public PanelTest {
protected:
    void useNotation(const Notation& n)
    {
        AfxSetUserSeparators(n.decimal, n.thousands);
        // Every field in the new notation, so that only the field under test can fail.
        ASSERT_TRUE(panel->UpdateData(FALSE));
    }
};

TEST_F(LocalNumberTest, SavingReadsTheUserNotation)
{
    createPanel();
    for (int locale = 0; locale < 3; ++locale) {
        SCOPED_TRACE(kNotations[locale].name);
        useNotation(kNotations[locale]);
        for (const SaveRow& row : kSaveRows) {
            SCOPED_TRACE("typed \"" + row.typed + "\"");
            // A value that no row expects, so a save that leaves the member alone cannot pass for
            // a successful read, and a rejected one can be seen to have kept it.
            const double before = 777.0;
            panel->m_dDensity = before;
            // Prompts pile up over the rows, so the list is emptied to count only this one's.
            prompts.prompts.clear();
            ASSERT_TRUE(typeText(IDC_DENSITY, row.typed.c_str()));
            const BOOL saved = panel->UpdateData(TRUE);
            const Read& expected = row.expected[locale];
            // Tests whether a value is present, so rows that expect 0.0 take this branch too.
            if (expected) {
                EXPECT_TRUE(saved);
                EXPECT_TRUE(prompts.prompts.empty());
                EXPECT_TRUE(sameDouble(panel->m_dDensity, *expected)) << panel->m_dDensity;
            } else {
                EXPECT_FALSE(saved);
                EXPECT_EQ(prompts.prompts, std::vector<UINT>{AFX_IDP_PARSE_REAL});
                EXPECT_TRUE(sameDouble(panel->m_dDensity, before)) << panel->m_dDensity;
            }
        }
    }
}

TEST_F(LocalNumberTest, LoadingShowsFifteenDigitsInTheUserNotation)
{
    createPanel();
    for (int locale = 0; locale < 3; ++locale) {
        SCOPED_TRACE(kNotations[locale].name);
        // No reload is needed here, because each row below loads the fields itself.
        AfxSetUserSeparators(kNotations[locale].decimal, kNotations[locale].thousands);
        for (const LoadRow& row : kLoadRows) {
            panel->m_dDensity = row.value;
            ASSERT_TRUE(panel->UpdateData(FALSE));
            EXPECT_EQ(fieldText(IDC_DENSITY), row.shown[locale]) << row.value;
        }
    }
}

TEST_F(LocalNumberTest, LoneMinusReadsAsNegativeZeroAndShowsAsMinusZero)
{
    createPanel();
    ASSERT_TRUE(typeText(IDC_DENSITY, "-"));
    ASSERT_TRUE(panel->UpdateData(TRUE));
    // -0.0 == 0.0 holds, so the comparison below cannot see the sign; signbit can.
    EXPECT_TRUE(std::signbit(panel->m_dDensity));
    EXPECT_EQ(panel->m_dDensity, 0.0);
    ASSERT_TRUE(panel->UpdateData(FALSE));
    EXPECT_EQ(fieldText(IDC_DENSITY), "-0");
}

// Group marks of a C-notation text with digit groups follow the notation too.
TEST(FormatLocalNumber, ReplacesGroupMarksAndOnlyTheLastPoint)
{
    // The two marks trade places here, so the point put in for a group mark must not be taken for
    // the decimal point afterwards.
    AfxSetUserSeparators(",", ".");
    EXPECT_EQ(FormatLocalNumber("1,234.5"), "1.234,5");
    AfxSetUserSeparators(".", "");
    EXPECT_EQ(FormatLocalNumber("1,234.5"), "1234.5");
    // This test has no fixture to restore the separators, which would otherwise carry over into
    // later tests.
    AfxResetUserSeparators();
}

// Separators from a real locale of the environment, with the host's C
// locale switched to it as well: the C library's conversions must still
// work in C notation.
class RealLocaleTest : public PanelTest {
protected:
    void SetUp() override
    {
        // Probed before anything is changed, so a skip leaves the environment and the C locale as
        // they were.
        locale_t probe = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
        if (probe == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
        freelocale(probe);
        PanelTest::SetUp();
        // The base fixture has just fixed point and comma; dropping them lets the environment's
        // locale decide.
        AfxResetUserSeparators();
        const char* old = std::getenv("LC_ALL");
        // Copied into a string because setenv may invalidate the pointer from getenv. nullopt
        // records that the variable was not set, so TearDown removes it instead of setting it.
        savedLcAll = old != nullptr ? std::optional<std::string>(old) : nullopt;
        setenv("LC_ALL", "de_DE.UTF-8", 1);
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        active = true;
    }
    void TearDown() override
    {
        // TearDown runs after a skipped SetUp as well; active is then still false and there is no
        // locale to put back.
        if (active) {
            std::setlocale(LC_ALL, "C");
            if (savedLcAll)
                setenv("LC_ALL", savedLcAll->c_str(), 1);
            else
                unsetenv("LC_ALL");
        }
        PanelTest::TearDown();
    }
    bool active = false;
    std::optional<std::string> savedLcAll;
};

TEST_F(RealLocaleTest, GermanNotationReadsAndShowsWithCommaDecimal)
{
    createPanel();
    EXPECT_EQ(fieldText(IDC_SUSCEPTIBILITY), "0,01");
    ASSERT_TRUE(typeText(IDC_DENSITY, "1.234,5"));
    ASSERT_TRUE(panel->UpdateData(TRUE));
    EXPECT_EQ(panel->m_dDensity, 1234.5);

    // The profile stays in C notation.
    prompts.script = [](CDialog& dlg) { answerEdit(dlg, "151,25", "-33,9", "0"); };
    ASSERT_TRUE(UserClick(panel.get(), IDC_IGRF));
    // With the C locale set to German, a plain "%f" would print 151,250000, so the point shows
    // that the write does not depend on that locale.
    EXPECT_EQ(profile("Longitude"), "151.250000");
    EXPECT_EQ(profile("Latitude"), "-33.900000");

    // And reads back in C notation at the next start.
    panel.reset();
    CQuorvelDlg& next = createPanel();
    // A reader that followed the German C locale would stop at the point and return 151.
    EXPECT_EQ(next.m_dLongitude, 151.25);
    EXPECT_EQ(next.m_dLatitude, -33.9);
}

}  // namespace
