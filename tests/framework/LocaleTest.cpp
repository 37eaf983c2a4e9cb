// The user's separators: from real locales of the environment, and set
// explicitly.
#include "TestModule.h"

#include <clocale>
#include <cstdlib>
#include <optional>

namespace {

// Checks the decimal and thousands separators that GetLocaleInfoA reports for the user, taken
// either from the environment or from an explicit setting. The look-up helper uses a two-byte
// buffer, room for one character and the terminator, and returns a marker text on failure so that
// comparisons fail readably. Both sources are state of the whole process: an Environment object
// restores the variables, and the tests that set separators reset them before they end. Without
// that, one test's setting would decide the results of the next.
std::string lookup(LCTYPE type)
{
    char buf[2] = {'?', '?'};
    int n = GetLocaleInfoA(GetUserDefaultLCID(), type, buf, 2);
    EXPECT_GT(n, 0);
    return n > 0 ? std::string(buf) : std::string("<failed>");
}

// Sets the three variables for one test and puts them back afterwards.
class Environment {
public:
    Environment()
    {
        for (int i = 0; i < 3; ++i)
            if (const char* v = std::getenv(kNames[i])) saved_[i] = v;
    }
    ~Environment()
    {
        for (int i = 0; i < 3; ++i) set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    // Null removes the variable, while an empty text sets it to empty. The tests need both, as the
    // two are different states of the environment.
    static void set(const char* name, const char* value)
    {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Listed in the order of precedence that POSIX gives them for the numeric category.
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_NUMERIC", "LANG"};

private:
    // An empty optional records that the variable was not set, so the destructor removes it again
    // instead of leaving it set to an empty text.
    std::optional<std::string> saved_[3];
};

// A null variable is removed for the row. The last two members are the expected separators, where
// an empty text means there is none.
struct EnvCase {
    const char* name;
    const char* lcAll;
    const char* lcNumeric;
    const char* lang;
    const char* decimal;
    const char* thousands;
};

class FromEnvironment : public ::testing::TestWithParam<EnvCase> {
protected:
    // An explicit setting left in force would win over the variables this test changes.
    void SetUp() override { AfxResetUserSeparators(); }
    // As a member it saves the variables before the test body runs and restores them when the
    // fixture is destroyed, even after a failed assertion.
    Environment env;
};

TEST_P(FromEnvironment, SeparatorsOfTheNumericLocale)
{
    const EnvCase& c = GetParam();
    Environment::set("LC_ALL", c.lcAll);
    Environment::set("LC_NUMERIC", c.lcNumeric);
    Environment::set("LANG", c.lang);
    EXPECT_EQ(lookup(LOCALE_SDECIMAL), c.decimal);
    EXPECT_EQ(lookup(LOCALE_STHOUSAND), c.thousands);
    // The process's own locale is never touched.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    // When the categories differ, glibc answers with a list of them, so a plain "C" shows that no
    // category was changed.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

// An empty LC_ALL counts as not set, so the German LC_NUMERIC decides there and LANG is not
// consulted. An unknown name gives the same result as "C", a point and no thousands separator. The
// German and French rows need those locales installed.
INSTANTIATE_TEST_SUITE_P(Rows, FromEnvironment,
                         ::testing::Values(EnvCase{"German", "de_DE.UTF-8", nullptr, nullptr, ",", "."},
                                           // U+202F, narrow no-break space, counts as a plain space.
                                           EnvCase{"French", "fr_FR.UTF-8", nullptr, nullptr, ",", " "},
                                           EnvCase{"LcNumericAfterEmptyLcAll", "", "de_DE.UTF-8", "fr_FR.UTF-8", ",",
                                                   "."},
                                           EnvCase{"LangLast", nullptr, nullptr, "fr_FR.UTF-8", ",", " "},
                                           EnvCase{"LcAllFirst", "C", "de_DE.UTF-8", "de_DE.UTF-8", ".", ""},
                                           EnvCase{"NothingSet", nullptr, nullptr, nullptr, ".", ""},
                                           EnvCase{"UnknownLocale", "xx_YY.NOPE", nullptr, nullptr, ".", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UserLocaleTest, AChangeOfTheEnvironmentAppliesToTheNextLookUp)
{
    Environment env;
    AfxResetUserSeparators();
    Environment::set("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(lookup(LOCALE_SDECIMAL), ",");
    // There is no reset between the two look-ups, so an answer cached from the first one would
    // fail here.
    Environment::set("LC_ALL", "C");
    EXPECT_EQ(lookup(LOCALE_SDECIMAL), ".");
}

TEST(UserLocaleTest, AProcessLocaleSetByTheHostIsNotTheUsers)
{
    Environment env;
    AfxResetUserSeparators();
    Environment::set("LC_ALL", "C");
    // setlocale returns null when the locale is not installed, and the check below would then
    // prove nothing.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    EXPECT_EQ(lookup(LOCALE_SDECIMAL), ".");
    // Other tests expect the process to be in the "C" locale, so it has to be put back.
    std::setlocale(LC_NUMERIC, "C");
}

struct ExplicitCase {
    const char* name;
    const char* decimal;
    const char* thousands;
    const char* wantDecimal;
    const char* wantThousands;
};

class ExplicitSetting : public ::testing::TestWithParam<ExplicitCase> {
protected:
    // Runs after a failed assertion too, so a row cannot pass its separators on to the next test.
    void TearDown() override { AfxResetUserSeparators(); }
};

TEST_P(ExplicitSetting, ReducesToOneCharacter)
{
    const ExplicitCase& c = GetParam();
    Environment env;
    Environment::set("LC_ALL", "de_DE.UTF-8");  // the setting wins over it
    AfxSetUserSeparators(c.decimal, c.thousands);
    EXPECT_EQ(lookup(LOCALE_SDECIMAL), c.wantDecimal);
    EXPECT_EQ(lookup(LOCALE_STHOUSAND), c.wantThousands);
}

// Both no-break spaces become a plain space. Other multi-byte characters cannot be held in one
// char, so they are treated like empty or null: the decimal falls back to a point and the
// thousands separator to none.
INSTANTIATE_TEST_SUITE_P(Rows, ExplicitSetting,
                         ::testing::Values(ExplicitCase{"CNotation", ".", ",", ".", ","},
                                           ExplicitCase{"German", ",", ".", ",", "."},
                                           ExplicitCase{"Space", ",", " ", ",", " "},
                                           ExplicitCase{"NoBreakSpace", ",", "\xC2\xA0", ",", " "},
                                           ExplicitCase{"NarrowNoBreakSpace", ",", "\xE2\x80\xAF", ",", " "},
                                           // Arabic decimal and thousands separators, two bytes each.
                                           ExplicitCase{"OtherMultiByte", "\xD9\xAB", "\xD9\xAC", ".", ""},
                                           ExplicitCase{"Empty", "", "", ".", ""},
                                           ExplicitCase{"Null", nullptr, nullptr, ".", ""},
                                           ExplicitCase{"Apostrophe", ".", "'", ".", "'"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UserLocaleTest, ResetGoesBackToTheEnvironment)
{
    Environment env;
    Environment::set("LC_ALL", "de_DE.UTF-8");
    // Differs from the German separators of the environment, so each look-up shows which source is
    // in force.
    AfxSetUserSeparators(".", ",");
    EXPECT_EQ(lookup(LOCALE_SDECIMAL), ".");
    AfxResetUserSeparators();
    EXPECT_EQ(lookup(LOCALE_SDECIMAL), ",");
}

TEST(UserLocaleTest, GetLocaleInfoBufferRules)
{
    AfxSetUserSeparators(",", "");
    char buf[4] = "xyz";
    // Size 0 asks for the length, which counts the terminator: "," needs 2.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, nullptr, 0), 2) << "size needed";
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 1), 0) << "too small";
    // A null buffer is accepted just for the size query; with a size other than 0 the call fails.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, nullptr, 2), 0);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 4), 2);
    EXPECT_STREQ(buf, ",");
    // No thousands separator: an empty text, just the terminator.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buf, 2), 1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, 0x5A, buf, 2), 0) << "unknown type";
    EXPECT_EQ(GetLocaleInfoA(0x1234, LOCALE_SDECIMAL, buf, 2), 0) << "unknown locale";
    // The invariant locale ignores the user's setting: its thousands separator is a comma,
    // although the user's was set to empty above.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_INVARIANT, LOCALE_STHOUSAND, buf, 2), 2);
    EXPECT_STREQ(buf, ",");
    AfxResetUserSeparators();
}

}  // namespace
