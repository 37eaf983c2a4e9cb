// netCDF line data through the program: .nc read and written by transform
// and filter like the text formats, with the numbers of a run on the same
// survey as CSV, the same values on any number of threads, the input's
// description carried over (read back by the Python netCDF4 package) and a
// one-line error for a file that is no line dataset.
#include "ProgramRun.h"
#include "io/NetcdfLines.h"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using hosttest::runProgram;

constexpr int kLines = 9, kPoints = 300;
constexpr double kSpacing = 25.0;

// A smooth anomaly along each line (a buried 2-D cylinder's vertical field
// shape, moved along line by line), with one gap in the third line.
double field(int line, int point)
{
    const double x = point * kSpacing - 3000.0 - 150.0 * line, depth = 400.0 + 20.0 * line;
    return 120.0 * (depth * depth - x * x) / ((x * x + depth * depth) * (x * x + depth * depth)) * 1e4 + 30.0;
}
bool gapAt(int line, int point) { return line == 2 && point >= 100 && point < 104; }

void writeCsv(const std::filesystem::path& path)
{
    std::ofstream out(path);
    out << "line,x,y,mag\n";
    char text[64];
    for (int k = 0; k < kLines; ++k)
        for (int p = 0; p < kPoints; ++p) {
            out << 1010 + 10 * k << ',' << 500000 + p * kSpacing << ',' << 6100000 + 500 * k << ',';
            if (!gapAt(k, p)) {
                std::snprintf(text, sizeof text, "%.6f", field(k, p));
                out << text;
            }
            out << '\n';
        }
}

// The same survey as a netCDF line dataset with units, a fill value and a
// description of its own; the anomaly in doubles (magType 0) or another
// type, its values those a float holds where floatValues.
void writeNetcdf(const std::filesystem::path& path, int magType = 0, bool floatValues = false)
{
    brisandel::NetcdfLineWriter w(path.string(),
                                  {{"x", "m", "easting", -99999.0},
                                   {"y", "m", "northing", -99999.0},
                                   {"mag", "nT", "total-field anomaly", -99999.0, magType}},
                                  {{"title", "a test survey"}, {"history", "made by the test"}});
    char text[64];
    for (int k = 0; k < kLines; ++k) {
        std::vector<double> x, y, mag;
        for (int p = 0; p < kPoints; ++p) {
            x.push_back(500000 + p * kSpacing);
            y.push_back(6100000 + 500 * k);
            // As the CSV has it: six decimals (or what a float holds of them).
            std::snprintf(text, sizeof text, "%.6f", field(k, p));
            double value = std::strtod(text, nullptr);
            if (floatValues) value = static_cast<float>(value);
            mag.push_back(gapAt(k, p) ? std::nan("") : value);
        }
        const std::span<const double> columns[] = {x, y, mag};
        w.writeLine(std::to_string(1010 + 10 * k), columns);
    }
    w.close();
}

// A CSV file as its header's names and each column's cells.
std::map<std::string, std::vector<std::string>> readColumns(const std::filesystem::path& path, std::string& header)
{
    std::ifstream in(path);
    std::getline(in, header);
    std::vector<std::string> names;
    for (std::size_t at = 0;;) {
        const std::size_t comma = header.find(',', at);
        names.push_back(header.substr(at, comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    std::map<std::string, std::vector<std::string>> columns;
    for (std::string row; std::getline(in, row);) {
        std::size_t at = 0;
        for (const std::string& name : names) {
            const std::size_t comma = row.find(',', at);
            columns[name].push_back(row.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            at = comma == std::string::npos ? row.size() : comma + 1;
        }
    }
    return columns;
}

class NetcdfCli : public hosttest::ProgramFolderTest {
protected:
    NetcdfCli() : ProgramFolderTest("brisandel_netcdf_cli_") {}
    void run(const std::vector<std::string>& args)
    {
        const hosttest::Result r = runProgram(dir_, args);
        ASSERT_EQ(r.rc, 0) << r.err;
    }
};

// CSV to netCDF to CSV gives the numbers of the same two runs on CSV alone:
// the coordinates and values exactly, the first run's channel to the eight
// digits the CSV keeps, the second run's (made from the values) exactly.
TEST_F(NetcdfCli, ARoundTripThroughNetcdfGivesTheNumbersOfTheCsvRun)
{
    writeCsv(dir_ / "survey.csv");
    const std::vector<std::string> first{"-t", "continuation", "--height", "100", "-q"};
    const std::vector<std::string> second{"--column", "mag", "-t", "vertical-derivative", "-q"};
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    run(with({"transform", "survey.csv", "-o", "direct1.csv"}, first));
    run(with({"transform", "direct1.csv", "-o", "direct2.csv"}, second));
    run(with({"transform", "survey.csv", "-o", "via1.nc"}, first));
    run(with({"transform", "via1.nc", "-o", "via2.csv"}, second));

    std::string directHeader, viaHeader;
    auto direct = readColumns(dir_ / "direct2.csv", directHeader);
    auto via = readColumns(dir_ / "via2.csv", viaHeader);
    EXPECT_EQ(viaHeader, directHeader);
    ASSERT_EQ(direct["mag"].size(), std::size_t(kLines * kPoints));
    std::size_t gaps = 0;
    for (const auto& [name, cells] : direct) {
        ASSERT_EQ(via[name].size(), cells.size()) << name;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string& want = cells[i];
            const std::string& got = via[name][i];
            if (want.empty() || got.empty()) {
                EXPECT_EQ(got, want) << name << " row " << i;
                gaps += want.empty();
                continue;
            }
            const double a = std::stod(got), b = std::stod(want);
            if (name == "continued")
                EXPECT_NEAR(a, b, 1e-7 * std::fabs(b)) << "row " << i;
            else
                EXPECT_EQ(a, b) << name << " row " << i << ": " << got << " against " << want;
        }
    }
    EXPECT_GT(gaps, 0u);
}

// netCDF to netCDF on one and on eight threads: the same lines and the
// same values, bit for bit, for the transform and for the plug-in's filter.
class NetcdfCliThreads : public NetcdfCli, public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(NetcdfCliThreads, OneAndEightThreadsWriteTheSameValues)
{
    writeNetcdf(dir_ / "survey.nc");
    for (const char* threads : {"1", "2", "8"}) {
        std::vector<std::string> args{"--threads", threads};
        args.insert(args.end(), GetParam().begin(), GetParam().end());
        for (const char* a : {"survey.nc", "-q", "-o"}) args.push_back(a);
        args.push_back(std::string("out") + threads + ".nc");
        run(args);
    }
    const brisandel::NetcdfLineReader one((dir_ / "out1.nc").string());
    ASSERT_EQ(one.channels().size(), 4u);
    ASSERT_EQ(one.lineCount(), std::size_t(kLines));
    for (const char* threads : {"2", "8"}) {
        const brisandel::NetcdfLineReader more((dir_ / (std::string("out") + threads + ".nc")).string());
        ASSERT_EQ(more.channels().size(), 4u);
        ASSERT_EQ(more.lineCount(), std::size_t(kLines));
        std::vector<double> a, b;
        for (std::size_t k = 0; k < one.lineCount(); ++k) {
            EXPECT_EQ(more.lineName(k), one.lineName(k));
            for (std::size_t c = 0; c < one.channels().size(); ++c) {
                one.read(k, c, a);
                more.read(k, c, b);
                ASSERT_EQ(a.size(), b.size());
                EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0)
                    << one.channels()[c].name << " of line " << one.lineName(k) << " on " << threads << " threads";
            }
        }
    }
}

// A line split at a long gap is written once, whole, its gap empty: no
// line of no points beside it (the parts before the last wrote nothing, and
// that was once taken for a line).
TEST_F(NetcdfCli, ALineSplitAtALongGapIsWrittenOnce)
{
    writeNetcdf(dir_ / "survey.nc");
    run({"transform", "survey.nc", "-t", "continuation", "--height", "100", "--max-gap", "2", "--on-long-gap", "split",
         "-q", "-o", "out.nc"});
    const brisandel::NetcdfLineReader in((dir_ / "survey.nc").string()), out((dir_ / "out.nc").string());
    ASSERT_EQ(out.lineCount(), in.lineCount());
    for (std::size_t k = 0; k < out.lineCount(); ++k) {
        EXPECT_EQ(out.lineName(k), in.lineName(k));
        EXPECT_EQ(out.lineSize(k), in.lineSize(k));
    }
    std::vector<double> v;
    out.read(2, static_cast<std::size_t>(out.find("continued")), v);
    for (int p = 0; p < kPoints; ++p) EXPECT_EQ(std::isnan(v[static_cast<std::size_t>(p)]), gapAt(2, p)) << p;
}

// A survey in floats gives a result in floats, every variable in its own
// type: the values of the same run on the survey in doubles, rounded to
// float.
TEST_F(NetcdfCli, FloatsInGiveFloatsOut)
{
    writeNetcdf(dir_ / "floats.nc", NC_FLOAT, true);
    writeNetcdf(dir_ / "doubles.nc", 0, true);
    for (const char* name : {"floats", "doubles"})
        run({"transform", std::string(name) + ".nc", "-t", "continuation", "--height", "100", "-q", "-o",
             std::string(name) + "_out.nc"});
    int id = -1;
    ASSERT_EQ(nc_open((dir_ / "floats_out.nc").c_str(), NC_NOWRITE, &id), NC_NOERR);
    for (const auto& [name, type] : {std::pair{"x", NC_DOUBLE}, {"mag", NC_FLOAT}, {"continued", NC_FLOAT}}) {
        int var = -1;
        nc_type got = NC_NAT;
        ASSERT_EQ(nc_inq_varid(id, name, &var), NC_NOERR) << name;
        nc_inq_vartype(id, var, &got);
        EXPECT_EQ(got, type) << name;
    }
    nc_close(id);
    const brisandel::NetcdfLineReader floats((dir_ / "floats_out.nc").string()),
        doubles((dir_ / "doubles_out.nc").string());
    const long c = floats.find("continued");
    ASSERT_GE(c, 0);
    ASSERT_EQ(doubles.channels()[static_cast<std::size_t>(doubles.find("continued"))].type, NC_DOUBLE);
    std::vector<double> f, d;
    std::size_t gaps = 0;
    for (std::size_t k = 0; k < floats.lineCount(); ++k) {
        floats.read(k, static_cast<std::size_t>(c), f);
        doubles.read(k, static_cast<std::size_t>(doubles.find("continued")), d);
        ASSERT_EQ(f.size(), d.size());
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (std::isnan(d[i])) {
                EXPECT_TRUE(std::isnan(f[i])) << "line " << k << " point " << i;
                ++gaps;
                continue;
            }
            EXPECT_EQ(f[i], static_cast<float>(d[i])) << "line " << k << " point " << i;
        }
    }
    EXPECT_GT(gaps, 0u);
}

INSTANTIATE_TEST_SUITE_P(Commands, NetcdfCliThreads,
                         testing::Values(std::vector<std::string>{"transform", "-t", "continuation", "--height", "100"},
                                         std::vector<std::string>{"filter", "--igrf", "10,-30,0"}));

// The output keeps the input's variables, units, fill values and
// description, adds the new channel with its unit and the run to the
// history, as the Python netCDF4 package reads it; its values are those of
// the same run on the survey as CSV.
TEST_F(NetcdfCli, TheOutputReadsBackInPythonWithTheInputsDescription)
{
    writeNetcdf(dir_ / "survey.nc");
    writeCsv(dir_ / "survey.csv");
    run({"transform", "survey.nc", "-t", "continuation", "--height", "100", "-q", "-o", "out.nc"});
    run({"transform", "survey.csv", "-t", "continuation", "--height", "100", "-q", "-o", "direct.csv"});
    const std::string command = std::string("/usr/bin/python3 ") + BRISANDEL_NETCDF_CLI_CHECK + " " +
                                hosttest::shellQuote((dir_ / "out.nc").string()) + " " +
                                hosttest::shellQuote((dir_ / "direct.csv").string()) + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) said += buffer;
    EXPECT_EQ(pclose(p), 0) << said;
    EXPECT_EQ(said, "ok\n");
}

// An output whose extension names no format is written in the input's.
TEST_F(NetcdfCli, AnOutputOfAnotherExtensionIsNetcdfLikeTheInput)
{
    writeNetcdf(dir_ / "survey.nc");
    run({"transform", "survey.nc", "-t", "continuation", "--height", "100", "-q", "-o", "out.lines"});
    const brisandel::NetcdfLineReader out((dir_ / "out.lines").string());
    EXPECT_EQ(out.lineCount(), std::size_t(kLines));
    EXPECT_GE(out.find("continued"), 0);
}

// A file that is no netCDF line dataset: a one-line error naming it, and
// no output.
struct BadFile {
    const char* name;
    void (*make)(const std::string& path);
    const char* says;
};

void withoutLineVariables(const std::string& path)
{
    int id = -1, dim = -1, var = -1;
    ASSERT_EQ(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id), NC_NOERR);
    ASSERT_EQ(nc_def_dim(id, "point", 4, &dim), NC_NOERR);
    ASSERT_EQ(nc_def_var(id, "mag", NC_DOUBLE, 1, &dim, &var), NC_NOERR);
    ASSERT_EQ(nc_enddef(id), NC_NOERR);
    const double values[] = {1, 2, 3, 4};
    ASSERT_EQ(nc_put_var_double(id, var, values), NC_NOERR);
    ASSERT_EQ(nc_close(id), NC_NOERR);
}

void textFile(const std::string& path) { std::ofstream(path) << "x,y,mag\n1,2,3\n"; }

class NetcdfCliBadFile : public NetcdfCli, public testing::WithParamInterface<BadFile> {};

TEST_P(NetcdfCliBadFile, IsRefusedInOneLineNamingIt)
{
    GetParam().make((dir_ / "bad.nc").string());
    const hosttest::Result r =
        runProgram(dir_, {"transform", "bad.nc", "-t", "continuation", "--height", "100", "-o", "out.nc"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("'bad.nc'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.nc"));
}

INSTANTIATE_TEST_SUITE_P(Files, NetcdfCliBadFile,
                         testing::Values(BadFile{"NoLineVariables", withoutLineVariables, "line variable"},
                                         BadFile{"NotNetcdf", textFile, "as netCDF line data"}),
                         [](const testing::TestParamInfo<BadFile>& info) { return info.param.name; });

}  // namespace
