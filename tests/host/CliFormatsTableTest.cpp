// Every command against every input format and every output format it may
// write, on 1 and 8 threads: the bytes are the same on either, and the
// numbers are the same whatever the formats.
#include "ProgramRun.h"
#include "io/Numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using hosttest::Result;
using hosttest::slurp;

namespace {

// Three lines of 300 stations 20 m apart, running north: the gravity (mGal)
// and a magnetic anomaly (nT) of one buried cylinder, a little noise.
constexpr int kLines = 3, kStations = 300;
// The peak of about 2 mGal sits where d is 0, at station 150 on the first line, and each further
// line shifts it two stations north. At 500 m from the peak, 25 stations away, d * d / 250000 is 1
// and the value falls to half. The sine term depends on both j and l, so no two lines carry the
// same ripple.
double gravity(int l, int j)
{
    const double d = 20.0 * j - 3000.0 - 40.0 * l;
    return 2.0 / (1.0 + d * d / 250000.0) + 1e-3 * std::sin(1.7 * j + l);
}
double magnetic(int l, int j)
{
    const double d = 20.0 * j - 3000.0 - 40.0 * l;
    return 150.0 * (250000.0 - d * d) / ((250000.0 + d * d) * (1.0 + d * d / 250000.0)) + 0.05 * std::cos(2.3 * j);
}
// Pads on the left with blanks up to width, as a fixed-width record needs: fixed(500000, 9, 1)
// gives " 500000.0". A number longer than width is not cut, so the widths chosen by the caller
// have to be large enough or the columns of the record shift.
std::string fixed(double v, int width, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, v);
    return text;
}
double x(int l) { return 500000.0 + 500.0 * l; }
double y(int j) { return 6000000.0 + 20.0 * j; }

// The survey in one format, numbers written the same way in each.
std::map<std::string, std::string> surveyFiles()
{
    // The delimited formats name their columns in a header or comment row, since the commands pick
    // columns by name. The fixed-width records in dat have no header at all; their names come from
    // the dfn text below.
    std::string csv = "line,x,y,g,m\n", xyz = "/ survey\n/ x y g m\n", gmt = "# survey\n# x y g m\n",
                txt = "line x y g m\n", dat;
    for (int l = 0; l < kLines; ++l) {
        // Lines are named 1010, 1020 and 1030. csv, txt and dat repeat the name in every record,
        // while xyz and gmt write it once in a record that opens the line.
        const std::string name = std::to_string(1010 + 10 * l);
        xyz += "Line " + name + "\n";
        gmt += "> -L" + name + "\n";
        for (int j = 0; j < kStations; ++j) {
            // Each number is turned into text once and every format reuses that text, so a
            // difference between two runs cannot come from rounding here. The values stay narrower
            // than their widths, which leaves at least one leading blank to separate neighbouring
            // columns in dat.
            const std::string xs = fixed(x(l), 9, 1), ys = fixed(y(j), 10, 1), g = fixed(gravity(l, j), 10, 6),
                              m = fixed(magnetic(l, j), 10, 4);
            auto trim = [](const std::string& s) { return s.substr(s.find_first_not_of(' ')); };
            csv += name + "," + trim(xs) + "," + trim(ys) + "," + trim(g) + "," + trim(m) + "\n";
            xyz += xs + " " + ys + " " + g + " " + m + "\n";
            gmt += trim(xs) + " " + trim(ys) + " " + trim(g) + " " + trim(m) + "\n";
            txt += name + "  " + trim(xs) + "  " + trim(ys) + "  " + trim(g) + "  " + trim(m) + "\n";
            // The widths 6, 9, 10, 10 and 10 must match I6, F9.1, F10.1, F10.6 and F10.4 in the
            // definitions below; changing one side alone makes the reader cut the 45-character
            // record in the wrong places.
            dat += fixed(1010 + 10 * l, 6, 0) + xs + ys + g + m + "\n";
        }
    }
    // The columns are named in capitals here while the commands ask for g and m, so the dat runs
    // also need names to match whatever their case.
    const std::string dfn = "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A76\n"
                            "DEFN 1 ST=RECD,RT=;LINE:I6\n"
                            "DEFN 2 ST=RECD,RT=;X:F9.1:UNIT=m\n"
                            "DEFN 3 ST=RECD,RT=;Y:F10.1:UNIT=m\n"
                            "DEFN 4 ST=RECD,RT=;G:F10.6:UNIT=mGal\n"
                            "DEFN 5 ST=RECD,RT=;M:F10.4:UNIT=nT\n"
                            "DEFN 6 ST=RECD,RT=;END DEFN\n";
    return {{"csv", csv}, {"xyz", xyz}, {"gmt", gmt}, {"txt", txt}, {"dat", dat}, {"dfn", dfn}};
}

// The last cell of every data record: the added column (or the table's last).
std::vector<std::string> lastCells(const std::string& text)
{
    std::vector<std::string> cells;
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);) {
        const bool lineRecord = row.rfind("Line ", 0) == 0 && row.find_first_of(",\t ", 5) == std::string::npos;
        if (row.empty() || row[0] == '#' || row[0] == '/' || row[0] == '>' || lineRecord || row.rfind("COMM", 0) == 0)
            continue;
        // Trailing blanks are skipped before the last separator is looked for. A row ending in a
        // comma gives an empty cell, which is kept as a missing value. A row with no separator
        // gives npos for start, and the unsigned wrap makes start + 1 zero and end - start the
        // whole length, so the entire row is the cell.
        const std::size_t end = row.find_last_not_of(' ');
        const std::size_t start = row.find_last_of(", \t", end);
        std::string cell = row.substr(start + 1, end - start);
        // A header row ends in a name; a data row in a number, an empty cell or a dummy.
        if (!cell.empty() && cell != "*" && cell != "NaN" && !brisandel::parseNumber(cell)) continue;
        cells.push_back(std::move(cell));
    }
    return cells;
}

// Cells that do not parse, such as an empty one or "*", become NaN instead of being left out.
// Element k therefore still belongs to data row k, and the missing-value marks of different
// formats compare as equal.
std::vector<double> numbers(const std::vector<std::string>& cells)
{
    std::vector<double> v;
    for (const std::string& c : cells) v.push_back(brisandel::parseNumber(c).value_or(std::nan("")));
    return v;
}

// One row of the test table. args starts with the subcommand, which the test also inspects to
// choose the inputs; the general options go before args, the input name and -o after. label only
// appears in failure messages, and outputs holds file extensions.
struct Command {
    const char* label;
    std::vector<std::string> args;  // after the input
    std::vector<const char*> outputs;
};

class CliFormatsTable : public hosttest::ProgramFolderTest {
protected:
    CliFormatsTable() : ProgramFolderTest("brisandel_table_") {}
};

TEST_F(CliFormatsTable, EveryCommandReadsEveryFormatAndWritesTheSameBytesOnAnyThreads)
{
    // Binary mode keeps the line ends as "\n" on every platform. Each temporary stream closes at
    // the end of its statement, so the files are complete before the program runs. The definitions
    // land in in.dfn, beside in.dat and with the same stem.
    for (const auto& [ext, text] : surveyFiles()) std::ofstream(dir_ / ("in." + ext), std::ios::binary) << text;
    const std::vector<std::string> field = {"--field-declination", "5", "--field-inclination", "60"};
    const std::vector<std::string> rock = {"--density",         "300",  "--susceptibility", "0.005",
                                           "--field-intensity", "50000"};
    // Takes its first list by value and returns the extended copy, so field and rock stay
    // unchanged and can be shared by several commands.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Command> commands = {
        {"filter", with(with({"filter", "--column", "g"}, field), rock), {"csv", "xyz", "dat"}},
        {"filter --lowpass 500",
         with(with({"filter", "--column", "g", "--lowpass", "500"}, field), rock),
         {"csv", "xyz", "dat"}},
        {"filter --lowpass auto-survey",
         with(with({"filter", "--column", "g", "--lowpass", "auto-survey"}, field), rock),
         {"csv", "xyz", "dat"}},
        {"transform", {"transform", "--column", "g", "-t", "continuation", "--height", "100"}, {"csv", "xyz", "dat"}},
        {"transform --lowpass auto",
         {"transform", "--column", "g", "-t", "vertical-derivative", "--lowpass", "auto"},
         {"csv", "xyz", "dat"}},
        {"spectrum", {"spectrum", "--column", "g"}, {"csv"}},
        {"poisson",
         with({"poisson", "--gravity", "g", "--magnetic", "m", "--window", "1000", "--solve-direction"}, field),
         {"csv"}},
    };
    // netCDF input, made from the CSV (with one more column) by the program.
    {
        // Has to follow the writing of in.csv and come before the loop that reads in.nc. The extra
        // column does no harm, because the later commands select g and m by name.
        const Result r = hosttest::runProgram(
            dir_, {"-q", "transform", "--column", "g", "-t", "continuation", "--height", "1", "in.csv", "-o", "in.nc"});
        ASSERT_EQ(r.rc, 0) << r.err;
    }
    for (const Command& c : commands) {
        // spectrum and poisson read the lines as filter does: every format.
        std::vector<const char*> inputs = {"csv", "xyz", "dat", "gmt", "txt"};
        if (c.args[0] == "spectrum" || c.args[0] == "poisson") inputs.push_back("nc");
        // The numbers of the CSV run, for every other format.
        std::vector<double> reference;
        for (const char* in : inputs) {
            for (const char* out : c.outputs) {
                std::string first;
                for (const char* threads : {"1", "8"}) {
                    // The thread count is part of the name, so the two results of a pair are
                    // separate files; the next input format overwrites them, which is why the
                    // bytes are read back straight after each run.
                    const std::string output = std::string("out_") + threads + "." + out;
                    std::vector<std::string> args = {"-q", "--threads", threads, "--profile", "p.ini"};
                    args.insert(args.end(), c.args.begin(), c.args.end());
                    args.insert(args.end(), {std::string("in.") + in, "-o", output});
                    const Result r = hosttest::runProgram(dir_, args);
                    ASSERT_EQ(r.rc, 0) << c.label << " " << in << " -> " << out << ": " << r.err;
                    const std::string bytes = slurp(dir_ / output);
                    if (first.empty())
                        first = bytes;
                    else
                        EXPECT_EQ(bytes, first) << c.label << " " << in << " -> " << out << ": 1 and 8 threads";
                }
                const std::vector<double> got = numbers(lastCells(first));
                // The first combination has nothing to be compared with and only sets the
                // reference. Demanding at least three values, one per survey line, keeps the later
                // comparisons from passing on an empty list.
                if (reference.empty()) {
                    reference = got;
                    ASSERT_GE(reference.size(), std::size_t(kLines)) << c.label;
                    continue;
                }
                // Stops the test on a mismatch, since the loop below indexes both vectors with the
                // same k. The first 300 characters of the output show which rows were taken or
                // dropped.
                ASSERT_EQ(got.size(), reference.size()) << c.label << " " << in << " -> " << out << ":\n"
                                                        << first.substr(0, 300);
                // NaN needs its own branch because it is never near anything, itself included. A
                // number in the reference against NaN in got fails the tolerance check for the
                // same reason. The tolerance is absolute for small values and relative for large
                // ones: 1.5e-6 around 0.5, about 1.5e-4 around 150.
                for (std::size_t k = 0; k < got.size(); ++k) {
                    if (std::isnan(reference[k])) {
                        EXPECT_TRUE(std::isnan(got[k])) << c.label << " " << in << " -> " << out << " row " << k;
                        continue;
                    }
                    // Text formats carry the same digits; the ASEG-GDF2
                    // writer's fixed widths may round further.
                    EXPECT_NEAR(got[k], reference[k], 1e-6 * (1.0 + std::fabs(reference[k])))
                        << c.label << " " << in << " -> " << out << " row " << k;
                }
            }
        }
    }
}

// spectrum and poisson read standard input as it comes, a line at a time in
// order on any number of threads: the same bytes as from the file. A run
// that needs every line first cannot read a stream twice, and says so.
TEST_F(CliFormatsTable, SpectrumAndPoissonReadAStreamAsTheFile)
{
    std::ofstream(dir_ / "in.csv", std::ios::binary) << surveyFiles().at("csv");
    const std::vector<std::vector<std::string>> commands = {
        {"spectrum", "--column", "g", "--column", "m"},
        {"poisson", "--gravity", "g", "--magnetic", "m", "--window", "1000", "--solve-direction", "--direction-frame",
         "0", "--field-declination", "5", "--field-inclination", "60"},
    };
    for (const auto& command : commands) {
        // Builds the same command line for both kinds of input, so that only the thread count, the
        // input name and the output name differ between the runs compared.
        auto args = [&](const char* threads, const std::string& input, const std::string& output) {
            std::vector<std::string> a = {"-q", "--threads", threads};
            a.insert(a.end(), command.begin(), command.end());
            a.insert(a.end(), {input, "-o", output});
            return a;
        };
        // The 8-thread run from the file is the one reference for both stream runs, so the
        // 1-thread stream is checked across thread counts as well as across kinds of input.
        const Result file = hosttest::runProgram(dir_, args("8", "in.csv", "file.csv"));
        ASSERT_EQ(file.rc, 0) << command[0] << ": " << file.err;
        for (const char* threads : {"1", "8"}) {
            // The input "-" stands for standard input, and the last argument names the file that
            // feeds it, the same in.csv the reference run opened by name.
            const Result r = hosttest::runProgram(dir_, args(threads, "-", "stream.csv"), "C", "2025-01-01",
                                                  (dir_ / "in.csv").string());
            ASSERT_EQ(r.rc, 0) << command[0] << " " << threads << ": " << r.err;
            EXPECT_EQ(slurp(dir_ / "stream.csv"), slurp(dir_ / "file.csv")) << command[0] << " " << threads;
        }
    }
    // The poisson command from above without --direction-frame. It must end with code 2, name the
    // missing option in its message and leave no output file behind.
    const Result twice = hosttest::runProgram(dir_,
                                              {"-q", "poisson", "--gravity", "g", "--magnetic", "m", "--window", "1000",
                                               "--solve-direction", "--field-declination", "5", "--field-inclination",
                                               "60", "-", "-o", "twice.csv"},
                                              "C", "2025-01-01", (dir_ / "in.csv").string());
    EXPECT_EQ(twice.rc, 2) << twice.err;
    EXPECT_NE(twice.err.find("a stream is read once"), std::string::npos) << twice.err;
    EXPECT_NE(twice.err.find("--direction-frame"), std::string::npos) << twice.err;
    EXPECT_FALSE(fs::exists(dir_ / "twice.csv"));
}

// Input cells go out as they were written, in every text format the output
// takes and through every run that adds a column: "20.0" stays "20.0", not
// "20". (An ASEG-GDF2 input's records go out whole; another format written as
// ASEG-GDF2 gets that format's fixed-width numbers.)
TEST_F(CliFormatsTable, InputCellsGoOutAsWritten)
{
    // One line of 40 stations, each number written one way or another.
    constexpr int kCount = 40;
    std::vector<std::vector<std::string>> cells;  // per row: x, y, g as written
    for (int j = 0; j < kCount; ++j) {
        // The peak of 2 falls on station 20, where d is 0, and half of it 200 m to either side.
        const double d = 20.0 * j - 400.0;
        const double g = 2.0 / (1.0 + d * d / 40000.0);
        char gx[32], gg[32];
        // Spellings alternate so that rewriting the numbers in any single style would change some
        // of them: two decimals for even j, one for odd, and an exponent for g at every third
        // station. Row 0 is "0.00", "0.00", "4.0000E-01"; row 1 is "20.0", "0.0", "0.433839".
        std::snprintf(gx, sizeof gx, j % 2 ? "%.1f" : "%.2f", 20.0 * j);
        std::snprintf(gg, sizeof gg, j % 3 ? "%.6f" : "%.4E", g);
        cells.push_back({gx, j % 2 ? "0.0" : "0.00", gg});
    }
    std::string csv = "line,x,y,g\n", xyz = "/ x y g\nLine 7\n", txt = "line x y g\n", dat;
    for (const auto& row : cells) {
        csv += "7," + row[0] + "," + row[1] + "," + row[2] + "\n";
        xyz += row[0] + " " + row[1] + " " + row[2] + "\n";
        txt += "7 " + row[0] + " " + row[1] + " " + row[2] + "\n";
        char record[64];
        // The cells are placed as strings, padded but not reformatted, so "20.0" stays as it is
        // even under F10.2. The widths 4, 10, 10 and 14 must agree with I4, F10.2, F10.2 and E14.6
        // in the definitions; the 38 characters fit the buffer.
        std::snprintf(record, sizeof record, "%4d%10s%10s%14s", 7, row[0].c_str(), row[1].c_str(), row[2].c_str());
        dat += record;
        dat += "\n";
    }
    const std::map<std::string, std::string> files{
        {"csv", csv},
        {"xyz", xyz},
        {"txt", txt},
        {"dat", dat},
        {"dfn", "DEFN 1 ST=RECD,RT=;LINE:I4\nDEFN 2 ST=RECD,RT=;X:F10.2\nDEFN 3 ST=RECD,RT=;Y:F10.2\n"
                "DEFN 4 ST=RECD,RT=;G:E14.6\nDEFN 5 ST=RECD,RT=;END DEFN\n"}};
    for (const auto& [ext, text] : files) std::ofstream(dir_ / ("in." + ext), std::ios::binary) << text;
    const std::vector<std::vector<std::string>> commands = {
        {"transform", "--column", "g", "-t", "continuation", "--height", "10"},
        {"filter", "--column", "g", "--lowpass", "500", "--density", "300", "--susceptibility", "0.005",
         "--field-declination", "5", "--field-inclination", "60", "--field-intensity", "50000"},
    };
    for (const auto& command : commands) {
        for (const char* in : {"csv", "xyz", "txt", "dat"}) {
            // The fixed-width output is added for the dat input alone, because only there are the
            // input records expected to come through unchanged.
            std::vector<const char*> outputs{"csv", "xyz", "txt"};
            if (std::string(in) == "dat") outputs.push_back("dat");
            for (const char* out : outputs) {
                const std::string output = std::string("cells.") + out;
                std::vector<std::string> args = {"-q", "--profile", "p.ini"};
                args.insert(args.end(), command.begin(), command.end());
                args.insert(args.end(), {std::string("in.") + in, "-o", output});
                const Result r = hosttest::runProgram(dir_, args);
                ASSERT_EQ(r.rc, 0) << command[0] << " " << in << " -> " << out << ": " << r.err;
                // The data rows in order, each holding its input cells as
                // written, as whole cells.
                std::istringstream lines(slurp(dir_ / output));
                std::size_t row = 0;
                // The bound on row keeps cells[row] valid. Rows are matched purely by order, so a
                // lost or reordered data row shows up as missing cells or as a short count at the
                // end.
                for (std::string text; std::getline(lines, text) && row < cells.size();) {
                    std::vector<std::string> got;
                    std::string cell;
                    // The added comma flushes the last cell, which would otherwise be lost. Empty
                    // pieces are dropped, so a run of padding blanks counts as one separator, and
                    // quotes are treated as separators too.
                    for (char c : text + ",") {
                        if (c == ',' || c == ' ' || c == '"') {
                            if (!cell.empty()) got.push_back(cell);
                            cell.clear();
                        } else {
                            cell += c;
                        }
                    }
                    if (got.size() < 4 || !brisandel::parseNumber(got.back())) continue;
                    // Whole cells are compared as text, so neither "20" nor "20.00" satisfies
                    // "20.0". The position within the row is not checked, since the formats differ
                    // in whether a line column comes first.
                    for (const std::string& want : cells[row])
                        EXPECT_NE(std::find(got.begin(), got.end(), want), got.end())
                            << command[0] << " " << in << " -> " << out << ": row " << row << " '" << text
                            << "' lacks '" << want << "'";
                    ++row;
                }
                // Without this count, an output whose rows were all skipped above would pass with
                // nothing compared.
                EXPECT_EQ(row, cells.size()) << command[0] << " " << in << " -> " << out;
            }
        }
    }
}

}  // namespace
