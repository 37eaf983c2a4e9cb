#include "io/Csv.h"
#include "core/Errors.h"
#include "core/LineInput.h"
#include "io/LineFormat.h"
#include "io/LineSource.h"
#include "io/OutputFile.h"
#include "ScratchFolder.h"
#include "run/SurveyStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

using namespace brisandel;
using brisandel::testing_support::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// A text read as a run reads a file of that name: through the line source
// and the CSV reader, every row in file order as one line.
struct Read {
    ScratchFolder folder;
    std::string path;
    std::unique_ptr<LineSource> source;
    LineRows rows;
    const FormatReader& format() const { return source->format(); }
    std::vector<double> values(std::size_t channel) const
    {
        std::vector<double> v;
        format().values(rows, channel, v);
        return v;
    }
    std::vector<std::string> header() const
    {
        std::vector<std::string> names;
        for (const Channel& c : format().channels()) names.push_back(c.name);
        return names;
    }
};

std::unique_ptr<Read> readText(const std::string& name, const std::string& text, char decimal = '.')
{
    auto r = std::make_unique<Read>();
    r->path = r->folder / name.c_str();
    std::ofstream(r->path, std::ios::binary) << text;
    auto reader = std::make_unique<CsvReader>(r->path);
    reader->decimal = decimal;
    r->source = std::make_unique<LineSource>(r->path, std::move(reader));
    r->source->groupBy(-1);
    r->source->next(r->rows);
    return r;
}

// A message with the scratch folder's path as the file's bare name.
std::string named(std::string message, const Read& r, const std::string& name)
{
    for (std::size_t at; (at = message.find(r.path)) != std::string::npos;) message.replace(at, r.path.size(), name);
    return message;
}

// The message of reading the text and the channels asked for as numbers;
// "" for none.
std::string messageOf(const std::string& source, const std::string& text, const std::vector<std::size_t>& numbers = {})
{
    ScratchFolder folder;
    const std::string path = folder / source.c_str();
    std::ofstream(path, std::ios::binary) << text;
    try {
        LineSource lines(path, std::make_unique<CsvReader>(path));
        lines.groupBy(-1);
        LineRows rows;
        std::vector<double> v;
        while (lines.next(rows))
            for (std::size_t c : numbers) lines.format().values(rows, c, v);
    } catch (const InputError& e) {
        std::string message = e.what();
        for (std::size_t at; (at = message.find(path)) != std::string::npos;) message.replace(at, path.size(), source);
        return message;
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
    const auto t = readText("a.csv", "name;\"x;1\";y\r\n\"say \"\"hi\"\"\"; 1 ;2\r\n\n");
    const auto& reader = dynamic_cast<const CsvReader&>(t->format());
    EXPECT_EQ(reader.delimiter(), ';');
    ASSERT_EQ(t->header().size(), 3u);
    EXPECT_EQ(t->header()[1], "x;1");
    ASSERT_EQ(t->rows.size(), 1u);
    std::vector<std::string_view> cells;
    std::string scratch;
    t->format().cells(t->rows.row(0), cells, scratch);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0], "say \"hi\"");
    EXPECT_EQ(cells[1], "1");
    EXPECT_EQ(t->format().find("Y"), 2);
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
        const auto t = readText("a.csv", c.text);
        EXPECT_EQ(dynamic_cast<const CsvReader&>(t->format()).delimiter(), c.delimiter) << c.text;
        ASSERT_EQ(t->header().size(), 3u) << c.text;
        EXPECT_EQ(t->header()[2], c.third);
    }
}

TEST(Csv, MessagesNameFileLineAndColumn)
{
    // Line numbers count the file's own lines, blank ones included.
    EXPECT_EQ(messageOf("line.csv", "x,y,g\n1,2,3\n\n4\n"),
              "cannot read 'line.csv': line 4 has 1 column, the header has 3");
    EXPECT_EQ(messageOf("g.csv", "x,g\n1,2\n2,abc\n", {1}),
              "cannot read 'g.csv': line 3, column 'g': 'abc' is not a number");
    EXPECT_EQ(messageOf("e.csv", ""), "cannot read 'e.csv': the file is empty");
}

// A line's rows keep their text and their lines in the file when the line
// is moved or copied, also for a text short enough to live inside a string.
TEST(Csv, ALineKeepsItsRowsWhenMovedOrCopied)
{
    const auto t = readText("t.csv", "g\n1\n2\nx\n");
    LineRows moved = std::move(t->rows);
    std::optional<LineRows> original(moved);
    LineRows copy = *original;
    original.reset();
    for (const LineRows* rows : {&moved, &copy}) {
        ASSERT_EQ(rows->size(), 3u);
        EXPECT_EQ(rows->row(1), "2");
        EXPECT_EQ(rows->fileLine(2), 4u);
        try {
            std::vector<double> v;
            t->format().values(*rows, 0, v);
            ADD_FAILURE() << "'x' was read as a number";
        } catch (const InputError& e) {
            EXPECT_EQ(named(e.what(), *t, "t.csv"), "cannot read 't.csv': line 4, column 'g': 'x' is not a number");
        }
    }
}

// An empty cell is a gap whatever the delimiter; a tab is never skipped as
// a blank when it separates the cells.
TEST(Csv, EmptyCellsOfEveryDelimiterAreGaps)
{
    for (const char* text : {"x\ty\tg\tnote\n0\t0\t\tok\n1\t0\t \t\n", "x;y;g;note\n0;0;;ok\n1;0; ;\n",
                             "x,y,g,note\n0,0,,ok\n1,0, ,\n", "x\ty\tg\tnote\n0\t0\t\tok\n\t0\t\t\n"}) {
        const auto t = readText("a.csv", text);
        const std::vector<double> g = t->values(2);
        ASSERT_EQ(g.size(), 2u) << text;
        EXPECT_TRUE(std::isnan(g[0])) << text;
        EXPECT_TRUE(std::isnan(g[1])) << text;
        std::vector<std::string> notes;
        std::vector<std::string_view> cells;
        std::string scratch;
        for (std::size_t r = 0; r < t->rows.size(); ++r) {
            t->format().cells(t->rows.row(r), cells, scratch);
            notes.emplace_back(cells.size() > 3 ? cells[3] : std::string_view());
        }
        EXPECT_EQ(notes, (std::vector<std::string>{"ok", ""})) << text;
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
    for (const auto& c : cases) EXPECT_EQ(messageOf("g.csv", c.text, {1}), c.message) << c.text;
    // Blanks around a quoted cell are no text after it.
    EXPECT_EQ(readText("g.csv", "x,g\n0, \"1.5\" \n")->values(1)[0], 1.5);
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
        LineSource zeros("/dev/zero", std::make_unique<CsvReader>("/dev/zero"));
        zeros.groupBy(-1);
        LineRows rows;
        zeros.next(rows);
        ADD_FAILURE() << "/dev/zero was read";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "cannot read '/dev/zero': line 1 is longer than 1 MiB, the limit for the header");
    }
}

// Empty cells and "nan" are gaps; a column of text names the lines, each
// line's rows together in order of first appearance; its cells are no
// numbers, the value column's are.
TEST(Csv, EmptyCellsAndNanAreGapsAndTextColumnsNameTheLines)
{
    const ScratchFolder folder;
    const std::string path = folder / "a.csv";
    std::ofstream(path) << "x,g\nL2,\nL1,nan\nL2,4\n";
    LineSource source(path);
    source.groupBy(0);
    std::vector<std::string> names;
    std::vector<double> values, v;
    std::vector<std::uint64_t> fileLines;
    LineRows rows;
    while (source.next(rows)) {
        names.push_back(rows.name);
        source.format().values(rows, 1, v);
        values.insert(values.end(), v.begin(), v.end());
        for (std::size_t k = 0; k < rows.size(); ++k) fileLines.push_back(rows.fileLine(k));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"L2", "L1"}));
    EXPECT_EQ(fileLines, (std::vector<std::uint64_t>{2, 4, 3}));
    ASSERT_EQ(values.size(), 3u);
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_EQ(values[1], 4.0);
    EXPECT_TRUE(std::isnan(values[2]));
    std::string scratch;
    EXPECT_FALSE(source.format().number("L2", scratch).has_value());
    EXPECT_EQ(source.format().number("4", scratch), 4.0);
}

// Lines indexed on several threads: the same lines, rows and values as on
// one, names met again in later blocks and quoted names included; of two
// bad cells in different lines, the first line's is named.
TEST(Csv, LinesIndexedOnThreadsAsOnOne)
{
    const ScratchFolder folder;
    std::string text = "line,g\n";
    const int rows = 200000;
    for (int r = 0; r < rows; ++r) {
        // Names that come back: the first block meets C, a later block B then C again.
        const char* name = r < 1000 ? "C" : r < 100000 ? "A" : r % 3 == 0 ? "B" : "C";
        // Some quoted: the cell is then unquoted into a scratch buffer.
        const std::string cell = r % 5 == 0 ? std::string("\"").append(name) + "\"" : std::string(name);
        text += cell + "," + std::to_string(r % 97) + (r % 7 == 0 ? ".5" : "") + "\n";
    }
    const auto linesOf = [&](const std::string& path, unsigned threads) {
        LineSource source(path);
        source.groupBy(0, threads);
        std::vector<std::pair<std::string, std::vector<double>>> lines;
        std::vector<double> v;
        for (std::size_t i = 0; i < source.lineCount().value_or(0); ++i) {
            LineRows rows;
            source.readLine(i, rows);
            source.format().values(rows, 1, v);
            lines.emplace_back(rows.name, v);
        }
        return lines;
    };
    const std::string path = folder / "a.csv";
    std::ofstream(path) << text;
    const auto one = linesOf(path, 1);
    EXPECT_EQ(one, linesOf(path, 4));
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[0].first, "C");
    EXPECT_EQ(one[1].first, "A");
    EXPECT_EQ(one[2].first, "B");
    EXPECT_EQ(one[0].second.size() + one[1].second.size() + one[2].second.size(), std::size_t(rows));

    std::string bad = text;
    auto spoil = [&](int row) {
        std::size_t at = 0;
        for (int r = 0; r <= row; ++r) at = bad.find('\n', at) + 1;
        bad.insert(bad.find(',', at) + 1, "x");
    };
    spoil(150000);  // line B
    spoil(70000);   // line A, before B
    const std::string spoiled = folder / "bad.csv";
    std::ofstream(spoiled) << bad;
    for (unsigned threads : {1u, 4u}) {
        InputOptions options;
        options.path = spoiled;
        options.column = "g";
        options.geometry.interval = 1.0;
        options.geometry.azimuth = 0.0;
        SurveyStream survey(options, threads);
        LineVisit visit;
        visit.threads = threads;
        try {
            survey.visitLines(visit);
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
    const std::string text = "x;g\n0;2,9968\n1;-1,5e-3\n";
    EXPECT_EQ(messageOf("a.csv", text, {1}),
              "cannot read 'a.csv': line 2, column 'g': '2,9968' is not a number (for numbers with a "
              "decimal comma, give `decimal=,`)");
    const auto t = readText("a.csv", text, ',');
    EXPECT_EQ(t->values(0), (std::vector<double>{0, 1}));
    EXPECT_EQ(t->values(1), (std::vector<double>{2.9968, -1.5e-3}));
    // A point among decimal commas is no number: it may be a thousands mark.
    EXPECT_THROW(readText("a.csv", "g;h\n1.000,5;2\n", ',')->values(0), InputError);
    // Where commas separate the fields they cannot be decimal marks.
    const ScratchFolder folder;
    const std::string commas = folder / "b.csv";
    std::ofstream(commas) << "g,h\n1,2\n3,4\n";
    InputOptions options;
    options.path = commas;
    options.decimal = ',';
    try {
        SurveyStream survey(options);
        FAIL() << "decimal commas between commas";
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read '" + commas +
                                             "' with `decimal=,`: its fields are separated by commas; decimal "
                                             "commas need ';' or tabs between fields");
    }
}
