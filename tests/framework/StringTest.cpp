/*
 * Checks CString formatting and editing against exact texts, lengths and return values, including
 * positions outside the string and a null source.
 */
#include "TestModule.h"

#include <clocale>
#include <cstring>

namespace {

TEST(StringTest, FormatHasNoLengthLimitAndWritesCNotation)
{
    CString s("old text");
    s.Format("QVX");
    EXPECT_EQ(s, "QVX");
    s.Format("%f", 1e300);
    // 1e300 prints 301 digits before the point, then the point and six decimals: 308 characters.
    EXPECT_EQ(s.GetLength(), 301 + 7);
    EXPECT_EQ(s.Right(7), ".000000");
    const std::string big(5000, 'a');
    s.Format("<%s>", big.c_str());
    EXPECT_EQ(s.GetLength(), 5002);

    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    s.Format("%f|%.*g", 151.25, 15, 0.5);
    // The locale is process-wide, so it goes back to "C" before the check and for later tests.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(s, "151.250000|0.5") << "a host's setlocale does not change the notation";
}

TEST(StringTest, EditingOperations)
{
    CString s("1,234,567.5");
    EXPECT_EQ(s.Find(','), 1);
    // The search starts at index 2, past the comma at 1, yet the result 5 still counts from the
    // start of the string.
    EXPECT_EQ(s.Find(',', 2), 5);
    EXPECT_EQ(s.ReverseFind('.'), 9);
    EXPECT_EQ(s.Find('x'), -1);
    EXPECT_EQ(s.Remove(','), 2);
    EXPECT_EQ(s, "1234567.5");
    s.SetAt(7, ',');
    EXPECT_EQ(s, "1234567,5");
    EXPECT_EQ(s.Replace(",", "."), 1);
    EXPECT_EQ(s.Mid(2, 3), "345");
    EXPECT_EQ(s.Mid(20), "");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.GetAt(100), '\0');
    EXPECT_EQ(s.Insert(0, "0"), 10);
    EXPECT_EQ(s.Delete(0, 1), 9);
    EXPECT_EQ(CString("  a b \t").Trim(), "a b");

    CString copy = s;
    copy += "x";
    EXPECT_NE(copy, s);
    EXPECT_TRUE(CString("a") < CString("b"));
    EXPECT_EQ(CString(nullptr), "");
    EXPECT_STREQ(static_cast<const char*>(CString("text")), "text");
}

}  // namespace
