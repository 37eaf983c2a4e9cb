/*
 * Runs CSV text held in strings through reading and writing and checks the lines, values, error
 * messages and output bytes that come back. A reader takes in the text first, which fixes its
 * delimiter and channels and yields rows grouped into lines. Those lines then go back to the same
 * reader for values or cells, or to a CsvWriter, whose header must be begun before its rows are
 * appended to the same string.
 */
#include "io/LineFormat.h"
#include "core/Errors.h"
#include "ReadLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace brisandel;
using brisandel::testing_support::readLines;
using brisandel::testing_support::readLinesByName;

namespace {

// Each call makes its own reader, so no delimiter or header carries over from one text to the
// next. Text without a fault gives an empty string, as the last row of the fault table expects.
std::string messageOfCsv(const std::string& text, std::size_t channel)
{
    CsvReader reader("a.csv");
    return brisandel::testing_support::messageOf(reader, text, channel);
}

}  // namespace

TEST(CsvFormat, GroupsRowsIntoLinesAndReadsValues)
{
    CsvReader reader("a.csv");
    auto lines = readLinesByName(reader, "\xEF\xBB\xBFline;g;note\r\n\nL1; 1.5 ;\"a;b\"\r\nL1;;x\nL2;nan;y\n", "LINE");
    EXPECT_EQ(reader.delimiter(), ';');
    ASSERT_EQ(reader.channels().size(), 3u);
    EXPECT_EQ(reader.channels()[2].name, "note");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, "L1");
    EXPECT_EQ(lines[0].fileLine(1), 4u);
    // A row keeps its bytes as read, carriage return included; splitting it into cells must cope
    // with that return after the closing quote.
    EXPECT_EQ(lines[0].row(0), "L1; 1.5 ;\"a;b\"\r");
    std::vector<double> g;
    reader.values(lines[0], 1, g);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0], 1.5);
    // The second row of L1 is "L1;;x": an empty cell reads as NaN and still takes its place, so
    // values stay aligned with rows.
    EXPECT_TRUE(std::isnan(g[1]));
    std::vector<std::string_view> cells;
    std::string scratch;
    reader.cells(lines[0].row(0), cells, scratch);
    EXPECT_EQ(cells[2], "a;b");
}

// Channels read together give each channel's values as read alone, and
// the failure that reading them one after another meets first.
TEST(CsvFormat, SeveralChannelsAtOnceAsOneAtATime)
{
    const struct {
        const char* text;
        std::vector<std::size_t> channels;
    } cases[] = {
        {"line,x,y,g\nA,0,0,1.5\nA, 10 ,0,\nA,20,0,nan\nA,30,,2\n", {3, 1, 2}},
        {"line,x,y,g\nA,0,0,1\nA,\"1,0\",0,2\nA,20,0,3\n", {3, 1, 2}},
        {"line;x;y;g\nA;0;0;1\nA;10;0;2\n", {3, 1, 2}},
        {"line\tx\ty\tg\nA\t0\t0\t1\nA\t\t0\t2\n", {3, 1, 2}},
        {"line,x,y,g\nA,0,0,1\nA,10,0,two\nA,x,0,3\n", {3, 1, 2}},
        {"line,x,y,g\nA,0,0,1\nA,ten,0,2\nA,20,0,three\n", {3, 1, 2}},
        {"line,x,y,g\nA,0,0,1\nA,10,0,2\n", {1}},
    };
    for (const auto& c : cases) {
        CsvReader reader("a.csv");
        const std::vector<LineRows> lines = readLines(reader, c.text);
        ASSERT_EQ(lines.size(), 1u) << c.text;
        std::vector<std::vector<double>> alone(c.channels.size()), together(c.channels.size());
        std::string aloneError, togetherError;
        // One try around the whole loop stops at the first channel that fails, so the message kept
        // depends on the order of the channels.
        try {
            for (std::size_t k = 0; k < c.channels.size(); ++k) reader.values(lines[0], c.channels[k], alone[k]);
        } catch (const InputError& e) {
            aloneError = e.what();
        }
        std::vector<std::vector<double>*> out;
        for (auto& v : together) out.push_back(&v);
        try {
            reader.values(lines[0], c.channels, out);
        } catch (const InputError& e) {
            togetherError = e.what();
        }
        EXPECT_EQ(togetherError, aloneError) << c.text;
        // After a failure only the messages are compared, as the columns may be partly filled.
        if (!aloneError.empty()) continue;
        for (std::size_t k = 0; k < c.channels.size(); ++k) {
            ASSERT_EQ(together[k].size(), alone[k].size()) << c.text;
            for (std::size_t r = 0; r < alone[k].size(); ++r)
                EXPECT_TRUE(std::isnan(alone[k][r]) ? std::isnan(together[k][r]) : together[k][r] == alone[k][r])
                    << c.text << " channel " << c.channels[k] << " row " << r;
        }
    }
}

TEST(CsvFormat, NamesFileLineAndColumnOfEveryFault)
{
    const struct {
        const char* text;
        std::size_t channel;
        const char* message;
    } cases[] = {
        {"", 0, "cannot read 'a.csv': the file is empty"},
        {"x,,g\n", 0, "cannot read 'a.csv': column 2 of the header has no name"},
        {"x,\"g\"h\n", 0, "cannot read 'a.csv': line 1: the header has text after a closing quote"},
        {"x,g\n1,2\n\n3\n", 0, "cannot read 'a.csv': line 4 has 1 column, the header has 2"},
        {"x,g\n1,\"2\"3\n", 0, "cannot read 'a.csv': line 2, column 'g': text after the closing quote"},
        {"x,g\n1,2\n1,two\n", 1, "cannot read 'a.csv': line 3, column 'g': 'two' is not a number"},
        {"x,g\n1,1e400\n", 1, "cannot read 'a.csv': line 2, column 'g': '1e400' is beyond the range of finite numbers"},
        {"x,g\n1,2\n", 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(messageOfCsv(c.text, c.channel), c.message) << c.text;
}

TEST(CsvFormat, WritesRowsAsReadWithTheAddedChannel)
{
    CsvReader reader("a.csv");
    auto lines = readLines(reader, "x\tname\n 1\t\"say \"\"hi\"\"\"\r\n2\tb\n");
    ASSERT_EQ(lines.size(), 1u);
    CsvWriter writer;
    std::string out = writer.begin(reader, {"out\tput", "nT", std::nullopt});
    const double added[] = {0.1, std::nan("")};
    writer.formatLine(reader, lines[0], added, out);
    // Existing cells keep their leading space and doubled quotes, while the carriage return goes,
    // or it would stand before the added cell. The new name is quoted because it holds the tab
    // delimiter, and NaN becomes an empty cell.
    EXPECT_EQ(out, "x\tname\t\"out\tput\"\n 1\t\"say \"\"hi\"\"\"\t0.1\n2\tb\t\n");
}

TEST(CsvFormat, WritesCellsOfAnotherFormatQuotedWhereNeeded)
{
    // A reader of another format: its rows go out cell by cell.
    struct Other : FormatReader {
        // Apart from the name, the overrides forward to this CSV reader, so the semicolon matters
        // only when it splits the rows.
        CsvReader inner{"o.txt"};
        const char* formatName() const override { return "other"; }
        RecordKind classify(std::string_view r, std::uint64_t l) override { return inner.classify(r, l); }
        const std::vector<Channel>& channels() const override { return inner.channels(); }
        void groupBy(long c) override { inner.groupBy(c); }
        long groupChannel() const override { return inner.groupChannel(); }
        std::string lineName(std::string_view r, std::uint64_t l) const override { return inner.lineName(r, l); }
        void values(const LineRows& l, std::size_t c, std::vector<double>& o) const override { inner.values(l, c, o); }
        void cells(std::string_view r, std::vector<std::string_view>& o, std::string& s) const override
        {
            inner.cells(r, o, s);
        }
    } other;
    auto lines = readLines(other, "a;b\n1;x,y\n");
    CsvWriter writer;
    std::string out = writer.begin(other, {"c", "", std::nullopt});
    const double added[] = {-0.0};
    writer.formatLine(other, lines[0], added, out);
    // "x,y" needed no quotes between semicolons but does between commas, and negative zero keeps
    // its sign.
    EXPECT_EQ(out, "a,b,c\n1,\"x,y\",-0\n");
}
