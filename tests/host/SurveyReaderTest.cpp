// The survey as every command and face opens it (SurveyReader) and its
// output (SurveyWriter): the format by the registry, by extension or by
// name, and an output that never replaces its input.
#include "core/Errors.h"
#include "io/SurveyReader.h"
#include "io/SurveyWriter.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace brisandel;
using brisandel::testing_support::ScratchFolder;

namespace {

std::string fixture(const char* name) { return std::string(BRISANDEL_TEST_DATA) + "/" + name; }

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lineNames(const SurveyReader& r)
{
    std::vector<std::string> names;
    for (std::size_t k = 0; k < r.lineCount().value_or(0); ++k) names.emplace_back(r.lineName(k));
    return names;
}

// A format named reads a file whatever its extension, as its extension
// would have it read; a name no format has is refused with those there are.
TEST(SurveyReader, FormatByNameReadsAsByExtension)
{
    const ScratchFolder folder;
    const std::string renamed = folder / "survey.log";
    std::filesystem::copy_file(fixture("survey.xyz"), renamed);

    InputOptions byExtension;
    byExtension.path = fixture("survey.xyz");
    byExtension.column = "MAG";
    const SurveyReader expected(byExtension, 1);

    InputOptions byName = byExtension;
    byName.path = renamed;
    const SurveyReader named(byName, 1, nullptr, "xyz");
    EXPECT_STREQ(named.format().formatName(), "XYZ");
    EXPECT_EQ(named.valueName(), "MAG");
    EXPECT_EQ(named.xColumn(), expected.xColumn());
    EXPECT_EQ(named.yColumn(), expected.yColumn());
    EXPECT_EQ(lineNames(named), lineNames(expected));
    EXPECT_EQ(lineNames(named), (std::vector<std::string>{"Line 1010", "Tie 9010"}));

    // Without the name, the unknown extension is delimited text.
    EXPECT_STREQ(SurveyReader::readerFor(byName)->formatName(), "CSV");
    try {
        SurveyReader::readerFor(byName, "shapefile");
        FAIL() << "no error";
    } catch (const InputError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("'shapefile'"), std::string::npos) << text;
        EXPECT_NE(text.find("'XYZ'"), std::string::npos) << text;
        EXPECT_NE(text.find("'ASEG-GDF2'"), std::string::npos) << text;
    }
}

// An output that is the input (by another name, through a link) is refused
// before anything is written, and the input keeps its bytes.
TEST(SurveyWriter, NeverReplacesItsInput)
{
    const ScratchFolder folder;
    const std::string input = folder / "survey.xyz";
    const std::string link = folder / "link.xyz";
    std::filesystem::copy_file(fixture("survey.xyz"), input);
    std::filesystem::create_symlink(input, link);
    const std::string before = bytesOf(input);

    InputOptions options;
    options.path = input;
    options.column = "MAG";
    const SurveyReader reader(options, 1);
    for (const std::string& output : {input, link})
        EXPECT_THROW(SurveyWriter(output, reader, NumberFormat{}, "", reader.valueColumn()), InputError) << output;
    EXPECT_EQ(bytesOf(input), before);

    // Elsewhere it writes the rows in the output's format.
    const std::string out = folder / "out.csv";
    SurveyWriter writer(out, reader, NumberFormat{}, "", reader.valueColumn());
    writer.begin({"copy", "nT", std::nullopt});
    writer.finish();
    EXPECT_EQ(bytesOf(out).rfind("line,X,Y,MAG,copy\n", 0), 0u) << bytesOf(out);
}

// A reader whose format carries more than its rows gives the writer of
// an output in its own format; any other output's writer is the
// registry's.
class OwnWriter : public CsvWriter {};
class CarryingReader : public CsvReader {
public:
    CarryingReader() : CsvReader("carried.csv") {}
    std::unique_ptr<FormatWriter> ownFormatWriter() const override { return std::make_unique<OwnWriter>(); }
};

TEST(FormatRegistry, AnOutputInTheInputsFormatTakesItsOwnWriter)
{
    const CarryingReader input;
    const struct {
        const char* output;
        bool own;
    } cases[] = {{"out.csv", true},  {"out.CSV", true},  {"out", true},     {"-", true},
                 {"out.txt", false}, {"out.xyz", false}, {"out.dat", false}};
    for (const auto& c : cases) {
        const std::unique_ptr<FormatWriter> w = formatWriterFor(c.output, input);
        EXPECT_EQ(dynamic_cast<const OwnWriter*>(w.get()) != nullptr, c.own) << c.output;
    }
    // Without the hook, the same outputs take the registry's writers.
    const CsvReader plain("plain.csv");
    for (const auto& c : cases)
        EXPECT_EQ(dynamic_cast<const OwnWriter*>(formatWriterFor(c.output, plain).get()), nullptr) << c.output;
}

}  // namespace
