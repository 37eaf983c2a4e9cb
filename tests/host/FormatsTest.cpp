// Survey line formats: the hand-made fixtures under data/ read as their
// definitions say, and every format written and read back gives the same
// values, gaps and comments.
#include "core/Errors.h"
#include "core/LineInput.h"
#include "ReadLines.h"
#include "StreamedSurvey.h"
#include "run/SurveyStream.h"
#include "ScratchFolder.h"
#include "io/Gdf2.h"
#include "io/LineFormat.h"
#include "io/Xyz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace brisandel;
using brisandel::testing_support::channelValues;
using brisandel::testing_support::expectSame;
using brisandel::testing_support::messageOf;
using brisandel::testing_support::readLines;
using brisandel::testing_support::ScratchFolder;
using brisandel::testing_support::writeLines;
namespace streamed = brisandel::testing_support;
namespace fs = std::filesystem;

namespace {

// NaN stands for a missing value, both in expected lists and in values handed to a writer. It
// compares unequal even to itself, so lists that may hold it go through expectSame; EXPECT_EQ on
// such vectors would fail although both sides have the same gap.
const double gap = std::nan("");

// The folder comes from a macro that must be defined when the test is compiled. The path is only
// joined, not checked, so a misspelt name shows up later, where the file is read.
std::string fixture(const char* name) { return std::string(BRISANDEL_TEST_DATA) + "/" + name; }

// Reads in binary so that the readers get the bytes as they stand, line endings included. A file
// that cannot be opened gives an empty string rather than an error here, so the failure appears in
// the checks on the lines read.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(XyzFormat, ReadsTheContractorsLayout)
{
    XyzReader reader("survey.xyz");
    const auto lines = readLines(reader, slurp(fixture("survey.xyz")));
    ASSERT_EQ(reader.channels().size(), 3u);
    EXPECT_EQ(reader.channels()[2].name, "MAG");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, "Line 1010");
    EXPECT_EQ(lines[1].name, "Tie 9010");
    EXPECT_EQ(lines[1].fileLine(0), 9u);
    expectSame(channelValues(reader, lines, 2), {101.5, gap, 103.25, 99.0, 98.5});
    std::vector<std::string_view> cells;
    std::string scratch;
    // Row 1 of the first line holds the dummy in MAG. As a number it is NaN, checked above; as a
    // cell it must be empty text, because a writer of another format copies cells and would
    // otherwise carry the '*' into its file.
    reader.cells(lines[0].row(1), cells, scratch);
    EXPECT_EQ(cells[2], "") << "a dummy is a gap to other formats";
}

TEST(XyzFormat, WritesAndReadsBackValuesDummiesAndComments)
{
    const std::string input = slurp(fixture("survey.xyz"));
    XyzReader reader("survey.xyz");
    const auto lines = readLines(reader, input);
    XyzWriter writer;
    writer.provenance = {"brisandel 1.0", "command: brisandel filter survey.xyz"};
    const std::vector<std::vector<double>> added{{0.5, gap, -1e-7}, {2, 3}};
    const std::string out = writeLines(writer, reader, lines, {"pm", "nT", std::nullopt}, added, "out.xyz");
    // The whole text is compared because layout matters as much as values: provenance comes first
    // as comments, the input's comments keep their places, and copied cells keep their padding and
    // digits. Only the names comment and the rows grow by the new column, where a gap is '*' and
    // -1e-7 is written -1e-07.
    EXPECT_EQ(out, "/ brisandel 1.0\n"
                   "/ command: brisandel filter survey.xyz\n"
                   "/ Hand-made fixture: a line and a tie, a dummy in MAG\n"
                   "/ X Y MAG  pm\n"
                   "Line 1010\n"
                   "  412300.0  6128400.0  101.5  0.5\n"
                   "  412350.0  6128400.0      *  *\n"
                   "  412400.0  6128400.0  103.25  -1e-07\n"
                   "/ the tie after a break\n"
                   "Tie 9010\n"
                   "  412300.0  6128500.0   99.0  2\n"
                   "  412300.0  6128550.0   98.5  3\n"
                   "/ end of survey\n");

    XyzReader back("out.xyz");
    const auto again = readLines(back, out);
    ASSERT_EQ(back.channels().size(), 4u);
    EXPECT_EQ(back.channels()[3].name, "pm");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].name, "Tie 9010");
    expectSame(channelValues(back, again, 2), channelValues(reader, lines, 2));
    expectSame(channelValues(back, again, 3), {0.5, gap, -1e-7, 2, 3});
    // A comment after the last row has no row to stand before, so it is kept apart from the
    // records placed in lines. Without this it would be lost when the file is written again.
    ASSERT_EQ(back.tailRecords().size(), 1u);
    EXPECT_EQ(back.tailRecords()[0].text, "/ end of survey");
    const auto beforeTie = back.records().placedIn(again[1]);
    ASSERT_EQ(beforeTie.size(), 2u);
    EXPECT_EQ(beforeTie[0].second.text, "/ the tie after a break");
    EXPECT_EQ(beforeTie[1].second.text, "Tie 9010");
    EXPECT_EQ(beforeTie[0].first, again[1].fileLine(0));
}

TEST(XyzFormat, WritesAnotherFormatsLinesWithHeadersAndDummies)
{
    CsvReader csv("a.csv");
    // The last argument makes channel 0 the line channel, so the rows fall into L1 with two rows
    // and L2 with one, which the added values {1, gap} and {3} must match.
    const auto lines = readLines(csv, "line,x,g,note\nL1,0,1.5,a b\nL1,10,,c\nL2,0,2,d\n", 0);
    XyzWriter writer;
    const std::string out = writeLines(writer, csv, lines, {"pm", "nT", std::nullopt}, {{1, gap}, {3}}, "o.xyz");
    // Blanks separate XYZ fields, so the text 'a b' is written a_b; left as it was, the row would
    // have one field too many. The empty cell and the added gap both become '*', since an empty
    // field could not be seen. The line column stays in the rows as well as giving the Line
    // headers.
    EXPECT_EQ(out, "/ line x g note pm\nLine L1\nL1 0 1.5 a_b 1\nL1 10 * c *\nLine L2\nL2 0 2 d 3\n");
}

// A line header's whole name, blanks and all; a plain header row whose
// first column is LINE stays the names.
TEST(XyzFormat, LineNamesOfSeveralWords)
{
    // In the first case a double blank and a tab inside the Tie header each come back as one
    // blank. In the last, no record names a line, so the single row belongs to one line with an
    // empty name.
    const struct {
        const char* text;
        std::vector<std::string> lines;
        std::vector<std::string> channels;
    } cases[] = {
        {"/ X Y G\nLine 1010 North\n1 2 3\n4 5 6\nTie  9010\tSouth end\n7 8 9\n",
         {"Line 1010 North", "Tie 9010 South end"},
         {"X", "Y", "G"}},
        {"/ X G\nLine 1\n1 2\nLine North Ridge\n3 4\n", {"Line 1", "Line North Ridge"}, {"X", "G"}},
        {"LINE X MAG\n10 2 3\n", {""}, {"LINE", "X", "MAG"}},
    };
    for (const auto& c : cases) {
        XyzReader reader("a.xyz");
        const auto lines = readLines(reader, c.text);
        std::vector<std::string> names, channels;
        for (const auto& l : lines) names.push_back(l.name);
        for (const auto& ch : reader.channels()) channels.push_back(ch.name);
        EXPECT_EQ(names, c.lines) << c.text;
        EXPECT_EQ(channels, c.channels) << c.text;
    }
}

TEST(XyzFormat, NamesTheFaults)
{
    const struct {
        const char* text;
        std::size_t channel;
        const char* message;
    } cases[] = {
        {"/ only a comment\n", 0, "cannot read 'a.xyz': it has no data rows"},
        {"/ x g\nLine 1\n1 2\n1 2 3\n", 0, "cannot read 'a.xyz': line 4 has 3 fields, the data before it 2"},
        {"/ x g\n1 two\n", 1, "cannot read 'a.xyz': line 2, column 'g': 'two' is not a number"},
        // A comment that does not name every column leaves them numbered.
        {"/ x\n1 2\n", 1, ""},
    };
    for (const auto& c : cases) {
        XyzReader reader("a.xyz");
        EXPECT_EQ(messageOf(reader, c.text, c.channel), c.message) << c.text;
    }
    // Generated names count from 1, so channel 1 is column2. The comment names one column of two,
    // and even that name is not used in part.
    XyzReader reader("a.xyz");
    readLines(reader, "/ x\n1 2\n");
    EXPECT_EQ(reader.channels()[1].name, "column2");
}

TEST(FortranFormats, ReadsEveryKindWithRepeatsAndRefusesTheRest)
{
    // The expected values are in the order kind, repeat, width, decimals: 3F7.2 is {'F', 3, 7, 2},
    // three numbers of 7 characters each. A repeat left out is 1. Lower case and surrounding
    // blanks are accepted, and the kind comes back in upper case.
    const struct {
        const char* text;
        FortranFormat format;
    } good[] = {{"I10", {'I', 1, 10, 0}},     {"f10.3", {'F', 1, 10, 3}}, {"E14.6", {'E', 1, 14, 6}},
                {"D20.12", {'D', 1, 20, 12}}, {"A4", {'A', 1, 4, 0}},     {"3F7.2", {'F', 3, 7, 2}},
                {" 12E9.2 ", {'E', 12, 9, 2}}};
    for (const auto& c : good) {
        const FortranFormat f = parseFortranFormat(c.text, "a.dfn");
        EXPECT_EQ(f.kind, c.format.kind) << c.text;
        EXPECT_EQ(f.repeat, c.format.repeat) << c.text;
        EXPECT_EQ(f.width, c.format.width) << c.text;
        EXPECT_EQ(f.decimals, c.format.decimals) << c.text;
    }
    // Each text breaks one rule: a part left out, an unknown letter, a zero repeat or width,
    // decimals on a text field, decimals that leave no room in the width, trailing characters, or
    // a width or repeat past its limit. The bounds matter because record widths are computed from
    // these numbers.
    for (const char* bad :
         {"", "F10", "X4", "F.3", "I0", "0F7.2", "A4.2", "F5.5", "F10.3x", "3", "F1001.2", "10001F5.1"})
        EXPECT_THROW(parseFortranFormat(bad, "a.dfn"), InputError) << bad;
    // Writing a format back leaves out a repeat of 1 and the decimals of an integer, so the result
    // is again a text that the parser accepts.
    EXPECT_EQ(formatText({'F', 3, 7, 2}), "3F7.2");
    EXPECT_EQ(formatText({'I', 1, 6, 0}), "I6");
}

TEST(Gdf2Format, ReadsTheDefinitionAndFixedWidthRecords)
{
    Gdf2Reader reader(fixture("survey.dat"));
    const auto& def = reader.definition();
    ASSERT_EQ(def.fields.size(), 8u);
    EXPECT_EQ(def.fields[4].longName, "Bouguer anomaly");
    EXPECT_EQ(reader.recordWidth(), 85u);
    // Eight fields give ten channels: six single ones at 0 to 5, EM's elements at 6 to 8 and the
    // text field at 9. Channel and field indexes therefore agree only up to EM, which is why later
    // checks use 8 for the last EM element and 9 for the text.
    ASSERT_EQ(reader.channels().size(), 10u);  // EM's three elements apart
    EXPECT_EQ(reader.channels()[6].name, "EM[1]");
    EXPECT_TRUE(reader.arrayElement(7));
    EXPECT_FALSE(reader.arrayElement(4));
    EXPECT_EQ(reader.channels()[4].unit, "mGal");
    EXPECT_EQ(reader.channels()[1].unit, "s");
    EXPECT_EQ(reader.channels()[5].unit, "m") << "UNITS= as UNIT=";

    // The line channel is found from the definition alone, before any data is read, and then
    // passed to readLines, which needs it to part the records into 1010 and 1020.
    const long lineChannel = findLineChannel(reader);
    EXPECT_EQ(lineChannel, 0);
    const auto lines = readLines(reader, slurp(fixture("survey.dat")), lineChannel);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].name, "1020");
    expectSame(channelValues(reader, lines, 4), {1.5018, gap, 1.6225, -0.25, -0.26});
    expectSame(channelValues(reader, lines, 2), {412300.0, 412350.0, gap, 412300.0, 412300.0});
    expectSame(channelValues(reader, lines, 5), {123.45, 124, 125, 130, 131});  // D exponents
    expectSame(channelValues(reader, lines, 8), {3, 3.1, 3.2, 0.7, -0.6});
    std::vector<std::string_view> cells;
    std::string scratch;
    reader.cells(lines[0].row(2), cells, scratch);
    EXPECT_EQ(cells[9], "X");
    EXPECT_EQ(cells[2], "") << "a NULL is a gap to other formats";
    ASSERT_EQ(reader.comments().size(), 1u);
}

TEST(Gdf2Format, WritesDataAndDefinitionThatReadBackTheSame)
{
    ScratchFolder dir;
    Gdf2Reader reader(fixture("survey.dat"));
    const auto lines = readLines(reader, slurp(fixture("survey.dat")), 0);
    Gdf2Writer writer;
    writer.provenance = {"brisandel 1.0", "command: brisandel filter survey.dat --type pseudo-magnetic"};
    const std::string outPath = dir / "out.dat";
    const std::string out =
        writeLines(writer, reader, lines, {"PM", "nT", std::nullopt}, {{0.1, gap, 1e-300}, {-7, 2.5}}, outPath);
    {
        // Only the data is saved here. The definition must already have been written beside
        // outPath by writeLines, since the reader below finds the fields through it. The temporary
        // stream closes at the end of the statement, so the file is complete before that.
        std::ofstream(outPath, std::ios::binary) << out;
    }
    Gdf2Reader back(outPath);
    EXPECT_EQ(back.definition().fields.back().unit, "nT");
    EXPECT_EQ(back.definition().fields[2].nullText, "-99999.9");
    const auto again = readLines(back, out, 0);
    ASSERT_EQ(again.size(), 2u);
    // Channels 0 to 8 are compared as numbers. Channel 9 is text and is checked through its cell
    // instead, which puts the added channel at 10.
    for (std::size_t c = 0; c < 9; ++c) expectSame(channelValues(back, again, c), channelValues(reader, lines, c));
    std::vector<std::string_view> cells;
    std::string scratch;
    back.cells(again[0].row(2), cells, scratch);
    EXPECT_EQ(cells[9], "X");
    expectSame(channelValues(back, again, 10), {0.1, gap, 1e-300, -7, 2.5});
    const auto comments = back.comments();
    // Two provenance records and the fixture's own comment make three, with the new ones first.
    ASSERT_EQ(comments.size(), 3u);
    EXPECT_EQ(comments[0], "COMM brisandel 1.0");
    EXPECT_EQ(comments[2], reader.comments()[0]);
}

TEST(Gdf2Format, WritesAnotherFormatNumbersExactlyAndTextInAFields)
{
    ScratchFolder dir;
    CsvReader csv("a.csv");
    const auto lines = readLines(csv, "line,x,g\nL1,0,0.1\nL1,10,\nL22,0,-3e-5\n", 0);
    Gdf2Writer writer;
    // Seventeen significant digits are enough to bring any double back unchanged; with fewer, 1.0
    // / 3 would differ after the round trip.
    writer.numbers.digits = 17;  // the added channel too, every digit
    const std::string outPath = dir / "o.dat";
    const std::string out = writeLines(writer, csv, lines, {"pm", "nT", std::nullopt}, {{1.0 / 3, gap}, {2}}, outPath);
    {
        std::ofstream(outPath, std::ios::binary) << out;
    }
    Gdf2Reader back(outPath);
    ASSERT_EQ(back.channels().size(), 4u);
    EXPECT_EQ(formatText(back.definition().fields[0].format), "A8");
    const auto again = readLines(back, out, 0);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].name, "L22");
    expectSame(channelValues(back, again, 2), {0.1, gap, -3e-5});
    expectSame(channelValues(back, again, 3), {1.0 / 3, gap, 2});
}

TEST(Gdf2Format, NamesTheFaults)
{
    ScratchFolder dir;
    try {
        // The constructor itself looks for the definition, exchanging the extension: none.dat
        // needs none.dfn. The error names that file, as it is the one the user has to supply.
        Gdf2Reader reader(dir / "none.dat");
        FAIL() << "a data file without its definition";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("none.dfn"), std::string::npos) << e.what();
    }
    const struct {
        const char* definition;
        const char* message;
    } cases[] = {
        {"DEFN 1 ST=RECD,RT=;G:F10\n", "cannot read 'a.dfn': 'F10' is no Iw, Fw.d, Ew.d, Dw.d or Aw format"},
        {"DEFN 1 ST=RECD,RT=\n", "cannot read 'a.dfn': line 1: a DEFN record without ';'"},
        {"DEFN 1 ST=RECD,RT=;G\n", "cannot read 'a.dfn': line 1: 'G' is no NAME:FORMAT field"},
        {"DEFN 1 ST=RECD,RT=;END DEFN\n", "cannot read 'a.dfn': it defines no data fields"},
    };
    for (const auto& c : cases) {
        try {
            parseGdf2Definition(c.definition, "a.dfn");
            ADD_FAILURE() << c.definition;
        } catch (const InputError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A definition already parsed can be handed over, so no file is needed. Fields are cut by
    // width: F5.1 takes the first five characters, F6.2 the next six, '  x.25', and the message
    // quotes them without the blanks.
    Gdf2Reader reader("a.dat", parseGdf2Definition("DEFN 1 ST=RECD,RT=;X:F5.1\nDEFN 2 ST=RECD,RT=;G:F6.2\n", "a.dfn"));
    EXPECT_EQ(messageOf(reader, "  1.0  x.25\n", 1), "cannot read 'a.dat': line 1, field 'G': 'x.25' is not a number");
}

TEST(LineFormats, ChosenByExtensionElseTheInputs)
{
    ScratchFolder dir;
    // The definition has to exist before formatReaderFor is asked for s.dat, because making an
    // ASEG-GDF2 reader reads it.
    std::ofstream(dir / "s.dfn") << "DEFN 1 ST=RECD,RT=;G:F6.2\n";
    const auto xyz = formatReaderFor("a.XYZ");
    EXPECT_STREQ(xyz->formatName(), "XYZ");
    EXPECT_STREQ(formatReaderFor(dir / "s.dat")->formatName(), "ASEG-GDF2");
    EXPECT_STREQ(formatReaderFor("-")->formatName(), "CSV");
    // No format claims .lines, so the writer follows the input's reader, here XYZ. The extensions
    // of the next checks are known and win over the input.
    EXPECT_NE(dynamic_cast<XyzWriter*>(formatWriterFor("out.lines", *xyz).get()), nullptr);
    // .txt is read back as delimited text: so it is written.
    EXPECT_NE(dynamic_cast<CsvWriter*>(formatWriterFor("out.txt", *xyz).get()), nullptr);
    EXPECT_NE(dynamic_cast<CsvWriter*>(formatWriterFor("out.csv", *xyz).get()), nullptr);
    EXPECT_NE(dynamic_cast<Gdf2Writer*>(formatWriterFor("out.dat", *xyz).get()), nullptr);
    // One format for each extension; an output of an extension no format
    // names is in the input's, and only ASEG-GDF2 writes a file beside it.
    std::vector<std::string> seen;
    // An extension listed twice would make the choice depend on the table's order. The seen list
    // holds strings, so the count compares text and not pointers.
    for (const LineFormatEntry& f : lineFormats())
        for (const char* e : f.extensions) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), e), 0) << e;
            seen.push_back(e);
        }
    EXPECT_STREQ(outputFormatOf("out.lines", "in.dat").name, "ASEG-GDF2");
    EXPECT_STREQ(outputFormatOf("out.CSV", "in.dat").name, "CSV");
    EXPECT_STREQ(outputFormatOf("-", "-").name, "CSV");
    EXPECT_NE(outputFormatOf("o.DAT", "in.csv").companionOfOutput, nullptr);
    EXPECT_EQ(outputFormatOf("o.xyz", "in.dat").companionOfOutput, nullptr);
}

TEST(LineFormats, NodataAndDecimalCommasInEveryReader)
{
    CsvReader csv("a.csv");
    // These markers apply on top of what a format itself treats as a gap, and they are compared as
    // numbers after the cell is read.
    csv.nodata = {-99999.0, 1e31};
    csv.decimal = ',';
    auto lines = readLines(csv, "x;g\n0;2,5\n1;-99999\n2;1e31\n3;-1,25e-3\n");
    expectSame(channelValues(csv, lines, 1), {2.5, gap, gap, -1.25e-3});
    CsvWriter writer;
    const std::string out = writeLines(writer, csv, lines, {"pm", "", std::nullopt}, {{0.5, gap, 1, -2.25}}, "o.csv");
    // Copied cells keep their text, so -99999 and 1e31 stay in the file although they were read as
    // gaps. Only the added column is formatted: with the input's decimal comma, and empty for a
    // gap.
    EXPECT_EQ(out, "x;g;pm\n0;2,5;0,5\n1;-99999;\n2;1e31;1\n3;-1,25e-3;-2,25\n");

    CsvReader plain("b.csv");
    lines = readLines(plain, "x;g\n0;2,9968\n");
    try {
        // Reading the lines succeeds, as the semicolon separates the fields either way; the number
        // fails only when the column's values are asked for. That is why only this call is inside
        // the try.
        channelValues(plain, lines, 1);
        FAIL() << "a decimal comma read without --decimal";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "cannot read 'b.csv': line 2, column 'g': '2,9968' is not a number (for numbers with a "
                               "decimal comma, give `decimal=,`)");
    }

    XyzReader xyz("a.xyz");
    xyz.nodata = {-99999.0};
    lines = readLines(xyz, "/ x g\n0 1\n1 -99999\n2 *\n");
    expectSame(channelValues(xyz, lines, 1), {1, gap, gap});

    // Two sources of gaps at once: -999.0 from the field's NULL and -99999.0 from nodata. Each
    // record is exactly 8 characters wide, as F8.1 demands.
    Gdf2Reader gdf("a.dat", parseGdf2Definition("DEFN 1 ST=RECD,RT=;G:F8.1:NULL=-999.0\n", "a.dfn"));
    gdf.nodata = {-99999.0};
    lines = readLines(gdf, "     1.0\n  -999.0\n-99999.0\n");
    expectSame(channelValues(gdf, lines, 0), {1, gap, gap});
}

// Decimal commas read (--decimal ,) stay numbers in every output format:
// XYZ writes the new column in the notation of the cells it copies (it once
// mixed 0,5 and 0.25 in a file), ASEG-GDF2 writes them as numbers (they
// became text fields).
TEST(LineFormats, DecimalCommasWrittenInEveryFormat)
{
    ScratchFolder dir;
    CsvReader csv("a.csv");
    csv.decimal = ',';
    const auto lines = readLines(csv, "x;g\n0;2,5\n1;-1,25e-3\n");
    XyzWriter xyz;
    const std::string text = writeLines(xyz, csv, lines, {"pm", "", std::nullopt}, {{0.25, -2.5}}, "o.xyz");
    EXPECT_NE(text.find("0 2,5 0,25\n1 -1,25e-3 -2,5\n"), std::string::npos) << text;

    Gdf2Writer gdf;
    const std::string outPath = dir / "o.dat";
    const std::string out = writeLines(gdf, csv, lines, {"pm", "", std::nullopt}, {{0.25, -2.5}}, outPath);
    {
        std::ofstream(outPath, std::ios::binary) << out;
    }
    Gdf2Reader back(outPath);
    // Channel 0 is x here, so the records with x 0 and x 1 fall into separate lines. The checks
    // are not affected, since channelValues joins the values of all lines in order.
    const auto again = readLines(back, out, 0);
    expectSame(channelValues(back, again, 0), {0, 1});
    expectSame(channelValues(back, again, 1), {2.5, -1.25e-3});
    expectSame(channelValues(back, again, 2), {0.25, -2.5});
}

// A survey run reads XYZ and ASEG-GDF2 through their readers: the
// format's dummies are gaps, Fortran's D exponents numbers, lines named by
// records keep their names, messages name the file's lines.
TEST(LineFormats, RunThroughTheirReaders)
{
    // Each line's name, its value column and its rows' lines in the file.
    struct Read {
        std::string valueName;
        std::vector<std::string> names;
        std::vector<double> values;
        std::vector<std::uint64_t> fileLines;
        std::vector<std::string> channels;
    };
    const auto read = [](const InputOptions& options) {
        SurveyStream survey(options);
        Read out;
        out.valueName = survey.valueName();
        for (const Channel& c : survey.format().channels()) out.channels.push_back(c.name);
        LineVisit visit;
        // What is needed from a visited line is copied into the result while it is being
        // delivered, as the line is only lent to the callback. Values and file lines of all survey
        // lines run on in one list, so an index counts rows across lines.
        visit.deliver = [&out](VisitedLine& line) {
            out.names.push_back(line.rows.name);
            out.values.insert(out.values.end(), line.values[0].begin(), line.values[0].end());
            for (std::size_t k = 0; k < line.rows.size(); ++k) out.fileLines.push_back(line.rows.fileLine(k));
        };
        survey.visitLines(visit);
        return out;
    };
    InputOptions options;
    options.path = fixture("survey.dat");
    options.column = "GRAV";
    try {
        // Without a given interval and azimuth the geometry must come from the coordinates, and
        // the third record's easting is NULL. The run has to stop and name the line and its place
        // in the file.
        read(options);
        ADD_FAILURE() << "a NULL easting";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("line '1010' has a missing coordinate on line 4 of the file"),
                  std::string::npos)
            << e.what();
    }
    // Both given over the coordinates, whatever they say (line 1020 runs north).
    options.geometry.interval = 50.0;
    // With interval and azimuth both given and forced, the empty easting no longer matters, and
    // the same options that failed above now run.
    options.geometry.azimuth = 90.0;
    options.geometry.force = true;
    Read in = read(options);
    ASSERT_EQ(in.names.size(), 2u);
    EXPECT_EQ(in.names[1], "1020");
    expectSame(in.values, {1.5018, gap, 1.6225, -0.25, -0.26});
    expectSame(streamed::channelOf(options.path, "DEM"), {123.45, 124, 125, 130, 131});
    EXPECT_NE(std::find(in.channels.begin(), in.channels.end(), "EM[2]"), in.channels.end());

    // Starts from fresh options, so that the column GRAV and the forced geometry do not carry
    // over. With no column named, the value column taken is MAG.
    options = InputOptions{};
    options.path = fixture("survey.xyz");
    in = read(options);
    EXPECT_EQ(in.valueName, "MAG");
    ASSERT_EQ(in.names.size(), 2u);
    EXPECT_EQ(in.names[1], "Tie 9010");
    expectSame(in.values, {101.5, gap, 103.25, 99, 98.5});
    ASSERT_EQ(in.fileLines.size(), 5u);
    EXPECT_EQ(in.fileLines[3], 9u);
}
