// Delimited text beyond CSV: columns between blanks, '#' comments, tables
// without a header row and GMT's multi-segment tables, through the line
// reader and a run's lines, written back and read again.
#include "core/Errors.h"
#include "core/LineInput.h"
#include "ReadLines.h"
#include "ScratchFolder.h"
#include "StreamedSurvey.h"
#include "run/SurveyStream.h"
#include "core/LowPass.h"
#include "core/TransformSettings.h"
#include "io/Csv.h"
#include "io/Delimited.h"
#include "io/Gdf2.h"
#include "io/LineFormat.h"
#include "io/Xyz.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace brisandel;
using brisandel::testing_support::channelValues;
using brisandel::testing_support::expectSame;
using brisandel::testing_support::readLines;
using brisandel::testing_support::ScratchFolder;
using brisandel::testing_support::streamSurvey;
using brisandel::testing_support::writeLines;

namespace {

const double gap = std::nan("");

std::string slurp(const char* name)
{
    std::ifstream in(std::string(BRISANDEL_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lineNames(const std::vector<LineRows>& lines)
{
    std::vector<std::string> names;
    for (const auto& l : lines) names.push_back(l.name);
    return names;
}

std::vector<std::string> names(const FormatReader& reader)
{
    std::vector<std::string> out;
    for (const auto& c : reader.channels()) out.push_back(c.name);
    return out;
}

// The lines a run groups the file into, by name.
std::vector<std::string> runLineNames(const char* file)
{
    InputOptions options;
    options.column = "grav";
    options.nodata = {-99999};
    std::vector<std::string> out;
    for (const auto& line : streamSurvey(std::string(BRISANDEL_TEST_DATA) + "/" + file, options).lines)
        out.push_back(line.name);
    return out;
}

struct Fixture {
    const char* file;
    long lineChannel;
    std::vector<std::string> channels, lines;
    std::vector<double> grav;
    std::size_t gravChannel;
};

class DelimitedFixture : public testing::TestWithParam<Fixture> {};

TEST_P(DelimitedFixture, ReadsAsWrittenAndBackTheSameWithTheAddedChannel)
{
    const Fixture& f = GetParam();
    const std::string text = slurp(f.file);
    CsvReader reader(f.file);
    reader.nodata = {-99999};
    const auto lines = readLines(reader, text, f.lineChannel);
    EXPECT_EQ(reader.delimiter(), kBlanks);
    EXPECT_EQ(names(reader), f.channels);
    EXPECT_EQ(lineNames(lines), f.lines);
    expectSame(channelValues(reader, lines, f.gravChannel), f.grav);

    // A run groups the file into the same lines.
    EXPECT_EQ(runLineNames(f.file), f.lines);

    // Written in the input's format and read back: every record in place,
    // the rows as read, the added channel named where the others are.
    std::vector<std::vector<double>> added;
    std::vector<double> all;
    for (const auto& line : lines) {
        added.emplace_back();
        for (std::size_t r = 0; r < line.size(); ++r) {
            added.back().push_back(r == 1 ? gap : 0.25 * static_cast<double>(all.size()));
            all.push_back(added.back().back());
        }
    }
    CsvWriter writer;
    const std::string out = writeLines(writer, reader, lines, {"pm", "nT", std::nullopt}, added, "out.txt");
    CsvReader back("out.txt");
    back.nodata = {-99999};
    const auto again = readLines(back, out, f.lineChannel);
    std::vector<std::string> withAdded = f.channels;
    withAdded.push_back("pm");
    EXPECT_EQ(names(back), withAdded);
    EXPECT_EQ(lineNames(again), f.lines);
    expectSame(channelValues(back, again, f.gravChannel), f.grav);
    expectSame(channelValues(back, again, f.channels.size()), all);
    // Every input record but blank ones, in order; a comment amid a line's
    // rows goes before them.
    auto records = [](const std::string& s) {
        std::vector<std::string> kept;
        std::istringstream in(s);
        for (std::string r; std::getline(in, r);)
            if (commentRecord(r) || segmentRecord(r)) kept.push_back(r);
        return kept;
    };
    std::vector<std::string> want = records(text);
    for (auto& r : want)
        if (r == "# x y grav") r += " pm";
    EXPECT_EQ(records(out), want);

    // A run's file (the lines through a transform, written in order) holds
    // the same records and rows.
    const ScratchFolder folder;
    const std::string path = folder / "delimited_out.txt";
    InputOptions options;
    options.path = std::string(BRISANDEL_TEST_DATA) + "/" + f.file;
    options.column = "grav";
    options.nodata = {-99999};
    SurveyStream survey(options);
    PipelineOptions pipeline;
    const KernelSettings step = butterworthLowPass(100.0, 4.0);
    survey.run(transformOperation(std::span(&step, 1), std::nullopt, pipeline,
                                  [&survey](std::size_t i) -> const SurveyLine& { return survey.line(i); }),
               pipeline, {"pm", "nT", std::nullopt}, path);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream whole;
    whole << in.rdbuf();
    CsvReader reread("out.txt");
    const auto rows = readLines(reread, whole.str(), f.lineChannel);
    EXPECT_EQ(names(reread), withAdded);
    std::size_t count = 0;
    for (const auto& line : rows) count += line.size();
    EXPECT_EQ(count, all.size());
    EXPECT_EQ(records(whole.str()), want);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DelimitedFixture,
                         testing::Values(Fixture{"survey_blanks.txt",
                                                 0,
                                                 {"line", "x", "y", "grav"},
                                                 {"1010", "9010"},
                                                 {101.5, gap, 103.25, gap, 98.5, 97.75},
                                                 3},
                                         Fixture{"survey.gmt",
                                                 -1,
                                                 {"x", "y", "grav"},
                                                 {"1010", "9010", "Tie 9020", "segment 4"},
                                                 {101.5, gap, 103.25, 99.0, 98.5, 97.0, 96.5, 95.0, 94.5},
                                                 2}),
                         [](const auto& info) { return info.index == 0 ? std::string("Blanks") : std::string("Gmt"); });

TEST(Delimited, SegmentHeadersNameTheirLines)
{
    const struct {
        const char* record;
        const char* name;
    } cases[] = {
        {"> 1010", "1010"},
        {">1010", "1010"},
        {"  > -L1010", "1010"},
        {"> -Z12.5 -L1010 -W1p", "1010"},
        {"> -L\"Tie 9010\" -Z3", "Tie 9010"},
        {"> -Z3 -W1p 2020 tie", "2020"},
        {"> -5", "-5"},
        {"> -Z3", "segment 7"},
        {">", "segment 7"},
        {"> -L", "segment 7"},
    };
    for (const auto& c : cases) EXPECT_EQ(segmentName(c.record, 7), c.name) << c.record;
}

TEST(Delimited, DelimiterAndHeaderFromTheFirstRow)
{
    const struct {
        const char* text;
        char decimal;
        char delimiter;
        std::vector<std::string> names;
        std::vector<double> second;  // the second column
    } cases[] = {
        // Blanks of any run; quotes hold a blank.
        {"x   \"grav x\"\n 1   2 \n3\t4\n", '.', kBlanks, {"x", "grav x"}, {2, 4}},
        // No header: numbered, or named by the last comment with a name for
        // each column (GMT writes its command after the names); a comment of
        // another count names nothing.
        {"1 2\n3 4\n", '.', kBlanks, {"column1", "column2"}, {2, 4}},
        {"# x\tg\n# Command : gmt gmtconvert a.txt -h1\n1\t2\n", '.', '\t', {"x", "g"}, {2}},
        {"# x y z\n1 2\n", '.', kBlanks, {"column1", "column2"}, {2}},
        // Tabs separate cells, empty ones too, unless only blanks make
        // numbers of a first row.
        {"1\t\t3\n4\t5\t6\n", '.', '\t', {"column1", "column2", "column3"}, {gap, 5}},
        {"0\t7  1.5\n1 8\t2\n", '.', kBlanks, {"column1", "column2", "column3"}, {7, 8}},
        {"# x g\n# note\n1 2\n", '.', kBlanks, {"x", "g"}, {2}},
        {"# x g\n1 2\n", '.', kBlanks, {"x", "g"}, {2}},
        {"#x,g\n1,2\n3,\n", '.', ',', {"x", "g"}, {2, gap}},
        // Decimal commas between blanks and between semicolons.
        {"1,5 2,5\n3 -4,25\n", ',', kBlanks, {"column1", "column2"}, {2.5, -4.25}},
        {"x;g\n1;2,5\n", ',', ';', {"x", "g"}, {2.5}},
        // Commas still come first: a comma-separated table.
        {"x, y\n1, 2\n", '.', ',', {"x", "y"}, {2}},
    };
    for (const auto& c : cases) {
        CsvReader reader("a.txt");
        reader.decimal = c.decimal;
        const auto lines = readLines(reader, c.text);
        EXPECT_EQ(reader.delimiter(), c.delimiter) << c.text;
        EXPECT_EQ(names(reader), c.names) << c.text;
        expectSame(channelValues(reader, lines, 1), c.second);
        // A GMT table named .xyz the same, where blanks separate its cells.
        if (c.delimiter == ',' || c.decimal == ',' || c.text[0] != '#') continue;
        XyzReader xyz("a.xyz");
        readLines(xyz, c.text);
        EXPECT_EQ(names(xyz), c.names) << c.text;
    }
}

TEST(Delimited, NamesTheFaults)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"# only a comment\n", "cannot read 'a.txt': it has comments only, no header or data rows"},
        {"1 2\n3 4 5\n", "cannot read 'a.txt': line 2 has 3 columns, the first row has 2"},
        {"x g\n1 \"2\"3\n", "cannot read 'a.txt': line 2, column 'g': text after the closing quote"},
    };
    for (const auto& c : cases) {
        try {
            CsvReader reader("a.txt");
            readLines(reader, c.text);
            ADD_FAILURE() << c.text;
        } catch (const InputError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Delimited, OtherFormatsAndDelimitersKeepLinesAndNames)
{
    // XYZ lines named by header records: into CSV with a line column.
    XyzReader xyz("a.xyz");
    const auto lines = readLines(xyz, "/ x g\nLine 10\n0 1.5\n1 *\nTie 20\n0 3\n");
    CsvWriter csv(',');
    const std::string out = writeLines(csv, xyz, lines, {"pm", "", std::nullopt}, {{1, gap}, {2}}, "o.csv");
    EXPECT_EQ(out, "line,x,g,pm\nLine 10,0,1.5,1\nLine 10,1,,\nTie 20,0,3,2\n");
    CsvReader back("o.csv");
    EXPECT_EQ(lineNames(readLines(back, out, 0)), (std::vector<std::string>{"Line 10", "Tie 20"}));

    // GMT's records in a file named .xyz, and back into XYZ from CSV: the
    // same line names.
    XyzReader gmtXyz("g.xyz");
    const auto tracks = readLines(gmtXyz, "# x g\n> -L10\n0 1\n> Line 20\n0 2\n");
    EXPECT_EQ(names(gmtXyz), (std::vector<std::string>{"x", "g"}));
    EXPECT_EQ(lineNames(tracks), (std::vector<std::string>{"10", "Line"}));
    XyzWriter toXyz;
    CsvReader csvBack("o.csv");
    const std::string xyzOut =
        writeLines(toXyz, csvBack, readLines(csvBack, out, 0), {"pm2", "", std::nullopt}, {{1, 2}, {3}}, "o.xyz");
    XyzReader xyzBack("o.xyz");
    EXPECT_EQ(lineNames(readLines(xyzBack, xyzOut)), (std::vector<std::string>{"Line 10", "Tie 20"})) << xyzOut;

    // XYZ and GMT lines into ASEG-GDF2: a LINE channel of their names; a
    // channel that names the lines stays text as written.
    for (const char* text : {"/ x g\nLine 10\n0 1.5\n1 *\nTie 20\n0 3\n", "# x g\n> Line_10\n0 1.5\n1 NaN\n> 20\n0 3\n",
                             "line,x,g\n10,0,1.5\n10,1,\n20,0,3\n"}) {
        const bool isXyz = text[0] == '/';
        XyzReader xyzIn("a.xyz");
        CsvReader csvIn("a.txt");
        FormatReader& in = isXyz ? static_cast<FormatReader&>(xyzIn) : csvIn;
        const bool lineColumn = text[0] == 'l';
        const auto read = readLines(in, text, lineColumn ? 0 : -1);
        const ScratchFolder folder;
        const std::filesystem::path dat = folder / "lines.dat";
        Gdf2Writer gdf;
        const std::string data = writeLines(gdf, in, read, {"PM", "", std::nullopt}, {{1, gap}, {2}}, dat.string());
        std::ofstream(dat, std::ios::binary) << data;
        Gdf2Reader gdfBack(dat.string());
        const auto back = readLines(gdfBack, data, findLineChannel(gdfBack));
        EXPECT_EQ(lineNames(back), lineNames(read)) << data;
        expectSame(channelValues(gdfBack, back, static_cast<std::size_t>(gdfBack.find("PM"))), {1, gap, 2});
    }

    // A GMT table into commas: segments and comments kept, the names
    // comment written with the new delimiter; gaps between blanks as NaN.
    CsvReader gmt("a.gmt");
    const auto segments = readLines(gmt, "# x g\n> 1\n0 NaN\n> 2\n0 3\n");
    CsvWriter commas(',');
    EXPECT_EQ(writeLines(commas, gmt, segments, {"pm", "", std::nullopt}, {{gap}, {2}}, "o.csv"),
              "# x,g,pm\n> 1\n0,NaN,\n> 2\n0,3,2\n");
    CsvWriter blanks;
    EXPECT_EQ(writeLines(blanks, gmt, segments, {"pm", "", std::nullopt}, {{gap}, {2}}, "o.gmt"),
              "# x g pm\n> 1\n0 NaN NaN\n> 2\n0 3 2\n");

    // And a header row's table between blanks from CSV: empty cells as NaN,
    // blanks quoted.
    CsvReader plain("p.csv");
    const auto rows = readLines(plain, "x,note\n0,\n1,a b\n");
    CsvWriter same;
    EXPECT_EQ(writeLines(same, plain, rows, {"pm", "", std::nullopt}, {{gap, 1}}, "o.txt"), "x,note,pm\n0,,\n1,a b,1\n")
        << "the input's delimiter where none is asked";
    CsvWriter toBlanks(kBlanks);
    EXPECT_EQ(writeLines(toBlanks, plain, rows, {"pm", "", std::nullopt}, {{gap, 1}}, "o.txt"),
              "x note pm\n0 NaN NaN\n1 \"a b\" 1\n");
}

}  // namespace

namespace {

// The one writer of delimited cells: quoted where the cell holds its
// delimiter, a quote or a line end, and nowhere else.
TEST(Delimited, CellsQuotedWhereReadingWouldSplitThem)
{
    const struct {
        const char* text;
        char delimiter;
        const char* written;
    } cases[] = {
        {"1.50", ',', "1.50"},
        {"a,b", ',', "\"a,b\""},
        {"a;b", ',', "a;b"},
        {"a;b", ';', "\"a;b\""},
        {"a\tb", '\t', "\"a\tb\""},
        {"a b", kBlanks, "\"a b\""},
        {"a\tb", kBlanks, "\"a\tb\""},
        {"say \"x\"", ',', "\"say \"\"x\"\"\""},
        {"a\nb", ',', "\"a\nb\""},
        {"a\rb", ';', "\"a\rb\""},
        {"", ',', ""},
    };
    for (const auto& c : cases) {
        std::string out;
        appendDelimitedCell(out, c.text, c.delimiter);
        EXPECT_EQ(out, c.written) << c.text;
        // And read back as the one cell it was.
        if (c.text[0] == '\0' || std::string_view(c.text).find_first_of("\r\n") != std::string_view::npos) continue;
        std::vector<std::string_view> cells;
        std::string scratch;
        scratch.reserve(out.size());
        splitRow(out, c.delimiter, cells, scratch);
        ASSERT_EQ(cells.size(), 1u) << out;
        EXPECT_EQ(cells[0], c.text);
    }
}

}  // namespace
