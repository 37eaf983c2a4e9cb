#include "io/Csv.h"
#include "core/Errors.h"
#include "core/LineInput.h"
#include "io/LineFormat.h"
#include "io/LineSource.h"
#include "io/OutputFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

using namespace brisandel;
namespace fs = std::filesystem;

namespace {
std::string messageOf(const std::string& source, const std::string& text,
                      const std::vector<ColumnRequest>& requests = {})
{
    try {
        auto t = parseCsv(source, text);
        readColumns(t, requests);
    } catch (const InputError& e) {
        return e.what();
    }
    return "";
}

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

TEST(Csv, SplitsQuotedCellsAndDetectsTheDelimiter)
{
    auto t = parseCsv("a.csv", "name;\"x;1\";y\r\n\"say \"\"hi\"\"\"; 1 ;2\r\n\n");
    EXPECT_EQ(t.delimiter, ';');
    ASSERT_EQ(t.header.size(), 3u);
    EXPECT_EQ(t.header[1], "x;1");
    ASSERT_EQ(t.rows.size(), 1u);
    std::vector<std::string_view> cells;
    std::string scratch;
    splitRow(t.rows[0], t.delimiter, cells, scratch);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], "say \"hi\"");
    EXPECT_EQ(cells[1], "1");
    EXPECT_EQ(t.find("Y"), 2);
}

// The in-place scan for one cell or the count of cells gives what the full
// split gives, on rows with and without quotes, blanks and empty cells.
TEST(Csv, OneCellAndTheCellCountAsTheFullSplitGivesThem)
{
    const struct {
        const char* row;
        char delimiter;
    } cases[] = {
        {"1000,5e+05, 6e+06 ,4.3e-05", ','},
        {",,x,", ','},
        {"", ','},
        {"a;\"b;c\";d", ';'},
        {"\"q\"\"x\",2,\"3\"junk,4", ','},
        {"1,\"2,3\",4", ','},
        {" 1\t\t 2 \t3", '\t'},
        {"a,b;c", ';'},
        {",,,,,,,,,,,,,,,,,", ','},
        {"1,2,3,4,5,6,7,8,9,10,\"11,12\"", ','},
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> all, cells;
        std::string allScratch, scratch;
        const std::size_t bad = splitRow(c.row, c.delimiter, all, allScratch);
        std::size_t countBad = 0;
        EXPECT_EQ(countCells(c.row, c.delimiter, countBad, cells, scratch), all.size()) << c.row;
        EXPECT_EQ(countBad, bad) << c.row;
        for (std::size_t k = 0; k <= all.size(); ++k)
            EXPECT_EQ(cellOf(c.row, c.delimiter, k, cells, scratch), k < all.size() ? all[k] : "") << c.row << " " << k;
    }
}

// The count of cells, made a block of bytes at a time, agrees with the full
// split on rows of every length around the block sizes, delimiters and
// quotes at every place in a block.
TEST(Csv, CellCountAsTheFullSplitOnRowsOfEveryLength)
{
    std::mt19937 rng(9);
    const char alphabet[] = {',', ';', '\t', '"', 'a', '1', ' ', '.', ',', ','};
    for (int trial = 0; trial < 30000; ++trial) {
        std::string row(rng() % 70, 'x');
        for (char& ch : row)
            if (rng() % 3 == 0) ch = alphabet[rng() % std::size(alphabet)];
        const char delimiter = alphabet[rng() % 3];
        std::vector<std::string_view> all, cells;
        std::string allScratch, scratch;
        const std::size_t bad = splitRow(row, delimiter, all, allScratch);
        std::size_t countBad = 0;
        ASSERT_EQ(countCells(row, delimiter, countBad, cells, scratch), all.size()) << row;
        ASSERT_EQ(countBad, bad) << row;
    }
}

// The word-at-a-time scan for where a row's first cells end agrees with a
// byte-by-byte one on rows of every length around the word size, with
// delimiters and quotes at every place in a word.
TEST(Csv, CellEndsOfTheFirstCellsAsAByteScanFindsThem)
{
    std::mt19937 rng(5);
    const char alphabet[] = {',', ';', '\t', '"', 'a', '1', ' ', '.'};
    for (int trial = 0; trial < 20000; ++trial) {
        std::string row(rng() % 41, 'x');
        for (char& ch : row) ch = alphabet[rng() % std::size(alphabet)];
        const char delimiter = alphabet[rng() % 3];
        const std::size_t count = 1 + rng() % 8;
        std::vector<std::size_t> want;
        bool wantOk = false;
        for (std::size_t i = 0;; ++i) {
            if (i == row.size()) {
                want.push_back(i);
                wantOk = want.size() == count;
                break;
            }
            if (row[i] == '"') break;
            if (row[i] != delimiter) continue;
            want.push_back(i);
            if (want.size() == count) {
                wantOk = true;
                break;
            }
        }
        std::size_t ends[8];
        const bool ok = plainCellEnds(row, delimiter, count, ends);
        ASSERT_EQ(ok, wantOk) << row << " " << count;
        if (ok) {
            ASSERT_EQ(std::vector<std::size_t>(ends, ends + count), want) << row << " " << count;
        }
    }
}

// Only a delimiter outside quotes names the file's delimiter.
TEST(Csv, DelimiterInsideAQuotedHeaderNameIsNotTheFilesDelimiter)
{
    struct Case {
        const char* text;
        char delimiter;
        const char* third;
    } cases[] = {
        {"\"x\";\"y\";\"g, mGal\"\n0;0;1\n", ';', "g, mGal"},
        {"x\ty\t\"g; mGal\"\n0\t0\t1\n", '\t', "g; mGal"},
        {"x,y,\"g;\tmGal\"\n0,0,1\n", ',', "g;\tmGal"},
    };
    for (const auto& c : cases) {
        auto t = parseCsv("a.csv", c.text);
        EXPECT_EQ(t.delimiter, c.delimiter) << c.text;
        ASSERT_EQ(t.header.size(), 3u) << c.text;
        EXPECT_EQ(t.header[2], c.third);
    }
}

TEST(Csv, MessagesNameFileLineAndColumn)
{
    // Line numbers count the file's own lines, blank ones included.
    EXPECT_EQ(messageOf("line.csv", "x,y,g\n1,2,3\n\n4\n"),
              "cannot read 'line.csv': line 4 has 1 column, the header has 3");
    EXPECT_EQ(messageOf("g.csv", "x,g\n1,2\n2,abc\n", {{1, true}}),
              "cannot read 'g.csv': line 3, column 'g': 'abc' is not a number");
    EXPECT_EQ(messageOf("e.csv", ""), "cannot read 'e.csv': the file is empty");
}

// The rows are views into the table's text: they must survive moving and
// copying the table, also for a text short enough to live inside a string.
TEST(Csv, ATableKeepsItsRowsWhenMovedOrCopied)
{
    auto t = parseCsv("t.csv", "g\n1\n2\nx\n");
    CsvTable moved = std::move(t);
    std::optional<CsvTable> original(moved);
    CsvTable copy = *original;
    original.reset();
    for (const CsvTable* table : {&moved, &copy}) {
        EXPECT_EQ(table->headerRow, "g");
        ASSERT_EQ(table->rows.size(), 3u);
        EXPECT_EQ(table->rows[1], "2");
        EXPECT_EQ(table->fileLine(2), 4u);
        try {
            readColumns(*table, {{0, true}});
            ADD_FAILURE() << "'x' was read as a number";
        } catch (const InputError& e) {
            EXPECT_STREQ(e.what(), "cannot read 't.csv': line 4, column 'g': 'x' is not a number");
        }
    }
}

// An empty cell is a gap whatever the delimiter; a tab is never skipped as
// a blank when it separates the cells.
TEST(Csv, EmptyCellsOfEveryDelimiterAreGaps)
{
    for (const char* text : {"x\ty\tg\tnote\n0\t0\t\tok\n1\t0\t \t\n", "x;y;g;note\n0;0;;ok\n1;0; ;\n",
                             "x,y,g,note\n0,0,,ok\n1,0, ,\n", "x\ty\tg\tnote\n0\t0\t\tok\n\t0\t\t\n"}) {
        auto t = parseCsv("a.csv", text);
        auto c = readColumns(t, {{2, true}, {3, false}});
        ASSERT_EQ(c.numbers[0].size(), 2u) << text;
        EXPECT_TRUE(std::isnan(c.numbers[0][0])) << text;
        EXPECT_TRUE(std::isnan(c.numbers[0][1])) << text;
        EXPECT_EQ(c.texts[1].names, (std::vector<std::string>{"ok", ""})) << text;
    }
}

// Values that no transform can use are refused where they stand, not taken
// as gaps or as their first digits.
TEST(Csv, RefusesInfiniteAndMalformedValuesWithLineAndColumn)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"x,g\n0,1\n1,1e400\n",
         "cannot read 'g.csv': line 3, column 'g': '1e400' is beyond the range of finite numbers"},
        {"x,g\n0,inf\n", "cannot read 'g.csv': line 2, column 'g': 'inf' is beyond the range of finite numbers"},
        {"x,g\n0,-infinity\n",
         "cannot read 'g.csv': line 2, column 'g': '-infinity' is beyond the range of finite numbers"},
        {"x\tg\n0\tINF\n", "cannot read 'g.csv': line 2, column 'g': 'INF' is beyond the range of finite numbers"},
        {"x,g\n0,\"1\"junk\n", "cannot read 'g.csv': line 2, column 'g': text after the closing quote"},
        {"x,g\n0, \"1\" x,\n", "cannot read 'g.csv': line 2 has 3 columns, the header has 2"},
        {"x,\"g\"h\n0,1\n", "cannot read 'g.csv': line 1: the header has text after a closing quote"},
    };
    for (const auto& c : cases) EXPECT_EQ(messageOf("g.csv", c.text, {{1, true}}), c.message) << c.text;
    // Blanks around a quoted cell are no text after it.
    auto t = parseCsv("g.csv", "x,g\n0, \"1.5\" \n");
    EXPECT_EQ(readColumns(t, {{1, true}}).numbers[0][0], 1.5);
}

// A header beyond 1 MiB or a row beyond 64 MiB is refused; a file without
// line ends is refused as soon as it passes the limit, not read whole.
TEST(Csv, RefusesLinesBeyondTheSizeLimits)
{
    EXPECT_EQ(messageOf("h.csv", std::string(kMaxHeaderBytes + 1, 'g') + "\n1\n"),
              "cannot read 'h.csv': line 1 is longer than 1 MiB, the limit for the header");
    EXPECT_EQ(messageOf("h.csv", "\n\ng\n" + std::string(kMaxRowBytes + 1, '1') + "\n"),
              "cannot read 'h.csv': line 4 is longer than 64 MiB, the limit for a row");
    EXPECT_EQ(messageOf("h.csv", std::string(kMaxHeaderBytes, 'g') + "\n1\n"), "");
    try {
        readCsv("/dev/zero");
        ADD_FAILURE() << "/dev/zero was read";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "cannot read '/dev/zero': line 1 is longer than 1 MiB, the limit for the header");
    }
}

TEST(Csv, EmptyCellsAndNanAreGapsAndTextColumnsAreNumbered)
{
    auto t = parseCsv("a.csv", "x,g\nL2,\nL1,nan\nL2,4\n");
    auto c = readColumns(t, {{1, true}, {0, false}});
    EXPECT_EQ(c.texts[1].ids, (std::vector<std::uint32_t>{0, 1, 0}));
    EXPECT_EQ(c.texts[1].names, (std::vector<std::string>{"L2", "L1"}));
    EXPECT_TRUE(std::isnan(c.numbers[0][0]));
    EXPECT_TRUE(std::isnan(c.numbers[0][1]));
    EXPECT_EQ(c.numbers[0][2], 4.0);
    EXPECT_EQ(numericColumns(t), (std::vector<bool>{false, true}));
}

// Read in blocks of rows on several threads: the same numbers, ids and names
// in order of first appearance as one pass, names met again in later blocks
// and quoted names included; of two bad cells in different blocks, the first
// is named.
TEST(Csv, ColumnsReadOnThreadsAsInOnePass)
{
    std::string text = "line,g\n";
    const int rows = 200000;
    for (int r = 0; r < rows; ++r) {
        // Names that come back: block 0 meets C, a later block B then C again.
        const char* name = r < 1000 ? "C" : r < 100000 ? "A" : r % 3 == 0 ? "B" : "C";
        // Some quoted: the cell is then unquoted into a scratch buffer.
        const std::string cell = r % 5 == 0 ? std::string("\"").append(name) + "\"" : std::string(name);
        text += cell + "," + std::to_string(r % 97) + (r % 7 == 0 ? ".5" : "") + "\n";
    }
    const CsvTable t = parseCsv("a.csv", text);
    const Columns one = readColumns(t, {{1, true}, {0, false}});
    const Columns four = readColumns(t, {{1, true}, {0, false}}, 4);
    EXPECT_EQ(one.numbers[0], four.numbers[0]);
    EXPECT_EQ(one.texts[1].ids, four.texts[1].ids);
    EXPECT_EQ(four.texts[1].names, (std::vector<std::string>{"C", "A", "B"}));

    std::string bad = text;
    auto spoil = [&](int row) {
        std::size_t at = 0;
        for (int r = 0; r <= row; ++r) at = bad.find('\n', at) + 1;
        bad.insert(bad.find(',', at) + 1, "x");
    };
    spoil(150000);
    spoil(70000);
    const CsvTable spoiled = parseCsv("a.csv", bad);
    for (unsigned threads : {1u, 4u}) {
        try {
            readColumns(spoiled, {{1, true}}, threads);
            ADD_FAILURE() << threads;
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find("line 70002,"), std::string::npos) << e.what();
        }
    }
}

TEST(Csv, WritesInputRowsVerbatimPlusTheNewColumnAndNeverTheInput)
{
    fs::path dir = fs::temp_directory_path() / ("brisandel_csv_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path in = dir / "in.csv";
    std::ofstream(in) << "x,note,g\n0, \"a,b\" ,1.50\n1,,\n";
    // Through the line reader and the CSV writer a run writes with.
    auto write = [&](const std::string& outPath, const std::vector<double>& added) {
        checkDistinctFiles(in.string(), {{"output file", outPath}});
        LineSource source(in.string());
        source.groupBy(-1);
        const std::unique_ptr<FormatWriter> writer = formatWriterFor(outPath, source.format());
        OutputFile out(outPath);
        out.write(writer->begin(source.format(), {"out", "", std::nullopt}));
        LineRows rows;
        std::string text;
        while (source.next(rows)) writer->formatLine(source.format(), rows, added, text);
        out.write(text);
        out.write(writer->end(outPath));
        out.commit();
    };
    write((dir / "out.csv").string(), {0.1, std::nan("")});
    EXPECT_EQ(slurp(dir / "out.csv"), "x,note,g,out\n0, \"a,b\" ,1.50,0.1\n1,,,\n");
    EXPECT_THROW(write(in.string(), {0.1, 0.2}), InputError);
    EXPECT_EQ(slurp(in), "x,note,g\n0, \"a,b\" ,1.50\n1,,\n");
    // No temporary file is left behind.
    std::size_t files = 0;
    for (auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);
    fs::remove_all(dir);
}

TEST(Csv, DecimalCommasReadWhenAskedAndSuggestedWhenNot)
{
    auto t = parseCsv("a.csv", "x;g\n0;2,9968\n1;-1,5e-3\n");
    try {
        readColumns(t, {{1, true}});
        FAIL() << "a decimal comma read without --decimal";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "cannot read 'a.csv': line 2, column 'g': '2,9968' is not a number (for numbers with a "
                               "decimal comma, give `decimal=,`)");
    }
    t.decimal = ',';
    EXPECT_EQ(numericColumns(t), (std::vector<bool>{true, true}));
    auto cols = readColumns(t, {{1, true}});
    EXPECT_EQ(cols.numbers[0], (std::vector<double>{2.9968, -1.5e-3}));
    // A point among decimal commas is no number: it may be a thousands mark.
    auto mixed = parseCsv("a.csv", "g;h\n1.000,5;2\n");
    mixed.decimal = ',';
    EXPECT_THROW(readColumns(mixed, {{0, true}}), InputError);
    // Where commas separate the fields they cannot be decimal marks.
    InputOptions options;
    options.decimal = ',';
    try {
        prepareInput(parseCsv("b.csv", "g,h\n1,2\n3,4\n"), options);
        FAIL() << "decimal commas between commas";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "cannot read 'b.csv' with `decimal=,`: its fields are separated by commas; decimal "
                               "commas need ';' or tabs between fields");
    }
}
