// netCDF line data written and read through libnetcdf: every channel, fill
// value and line name comes back, from this reader and from the Python
// netCDF4 package as an independent one; archives' other layout (a line
// number per point) reads into the same lines.
#include "Errors.h"
#include "ScratchFolder.h"
#include "io/NetcdfLines.h"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace brisandel;

namespace {

struct Line {
    std::string name;
    std::vector<std::vector<double>> values;  // per channel
};

const std::vector<NetcdfChannel> kChannels = {
    {"x", "m", "easting", -99999.0},
    {"y", "m", "northing", -99999.0},
    {"gravity", "mGal", "Bouguer anomaly", -99999.0},
    {"magnetic", "nT", "", 1e30},
};

std::vector<Line> survey()
{
    const double nan = std::nan("");
    std::vector<Line> lines;
    const char* names[] = {"1010", "L20 east", "3"};
    const std::size_t sizes[] = {70000, 1, 5};  // across a chunk, a line of one point
    for (std::size_t l = 0; l < 3; ++l) {
        Line line{names[l], std::vector<std::vector<double>>(kChannels.size())};
        for (std::size_t j = 0; j < sizes[l]; ++j) {
            const double s = 25.0 * static_cast<double>(j);
            line.values[0].push_back(500000.0 + s);
            line.values[1].push_back(6e6 + 200.0 * static_cast<double>(l));
            line.values[2].push_back(j % 97 == 5 ? nan : std::sin(s / 3000.0) + 0.1 * static_cast<double>(l));
            line.values[3].push_back(j == 0 && l == 2 ? nan : 50000.0 + std::cos(s / 700.0));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void writeSurvey(const std::string& path, const std::vector<Line>& lines)
{
    NetcdfLineWriter w(path, kChannels, {{"title", "a test survey"}, {"history", "written by a test"}});
    for (const Line& line : lines) {
        std::vector<std::span<const double>> spans(line.values.begin(), line.values.end());
        w.writeLine(line.name, spans);
    }
    w.close();
}

void expectSame(const std::vector<double>& got, const std::vector<double>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t j = 0; j < got.size(); ++j) {
        if (std::isnan(want[j]))
            ASSERT_TRUE(std::isnan(got[j])) << what << " " << j;
        else
            ASSERT_EQ(got[j], want[j]) << what << " " << j;
    }
}

}  // namespace

TEST(NetcdfLines, EveryChannelFillValueAndLineNameComesBack)
{
    testing_support::ScratchFolder dir;
    const std::string path = dir / "survey.nc";
    const auto lines = survey();
    writeSurvey(path, lines);

    NetcdfLineReader r(path);
    ASSERT_EQ(r.channels().size(), kChannels.size());
    for (std::size_t c = 0; c < kChannels.size(); ++c) {
        EXPECT_EQ(r.channels()[c].name, kChannels[c].name);
        EXPECT_EQ(r.channels()[c].units, kChannels[c].units);
        EXPECT_EQ(r.channels()[c].longName, kChannels[c].longName);
        EXPECT_EQ(r.channels()[c].fill, kChannels[c].fill);
    }
    ASSERT_EQ(r.lineCount(), lines.size());
    std::vector<double> v;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(r.lineName(k), lines[k].name);
        EXPECT_EQ(r.lineSize(k), lines[k].values[0].size());
        for (std::size_t c = 0; c < kChannels.size(); ++c) {
            r.read(k, c, v);
            expectSame(v, lines[k].values[c], lines[k].name + " " + kChannels[c].name);
        }
    }
}

// The file as another program sees it: the Python netCDF4 package reads the
// names, the ragged array, every channel with its units and fill value (as
// masked points) and the conventions' attributes, and compares them with
// what the test wrote beside it as text.
TEST(NetcdfLines, ThePythonNetcdf4PackageReadsWhatWasWritten)
{
    testing_support::ScratchFolder dir;
    const std::string path = dir / "survey.nc", expected = dir / "expected.txt";
    const auto lines = survey();
    writeSurvey(path, lines);
    {
        std::ofstream out(expected);
        out.precision(17);
        for (const NetcdfChannel& c : kChannels) out << "channel " << c.name << " " << c.units << " " << c.fill << "\n";
        for (const Line& line : lines) {
            out << "line " << line.values[0].size() << " " << line.name << "\n";
            for (std::size_t c = 0; c < kChannels.size(); ++c) {
                for (double v : line.values[c]) {
                    if (std::isnan(v))
                        out << "nan ";
                    else
                        out << v << " ";
                }
                out << "\n";
            }
        }
    }
    const std::string command =
        std::string("/usr/bin/python3 ") + BRISANDEL_NETCDF_CHECK + " '" + path + "' '" + expected + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) said += buffer;
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "ok\n");
}

// Lines told apart by a line number per point (a classic-format file, float
// channel with its own fill value): each change of the number starts a line;
// a line whose points lie apart is refused, and so is a file with no lines.
TEST(NetcdfLines, ALineNumberPerPointGivesTheSameLines)
{
    testing_support::ScratchFolder dir;
    auto make = [&](const char* name, const std::vector<int>& lineOfPoint, bool withLine) {
        const std::string path = dir / name;
        int id = -1, dim = -1, lineVar = -1, g = -1;
        EXPECT_EQ(nc_create(path.c_str(), NC_CLOBBER, &id), NC_NOERR);
        nc_def_dim(id, "index", lineOfPoint.size(), &dim);
        if (withLine) nc_def_var(id, "line", NC_INT, 1, &dim, &lineVar);
        nc_def_var(id, "grav", NC_FLOAT, 1, &dim, &g);
        const float fill = -9999.0f;
        nc_put_att_float(id, g, "_FillValue", NC_FLOAT, 1, &fill);
        nc_put_att_text(id, g, "units", 4, "mGal");
        nc_enddef(id);
        std::vector<float> values;
        for (std::size_t j = 0; j < lineOfPoint.size(); ++j) values.push_back(j == 2 ? fill : 0.5f * float(j));
        if (withLine) nc_put_var_int(id, lineVar, lineOfPoint.data());
        nc_put_var_float(id, g, values.data());
        nc_close(id);
        return path;
    };
    NetcdfLineReader r(make("numbers.nc", {7, 7, 7, 9, 9, 12}, true));
    ASSERT_EQ(r.lineCount(), 3u);
    EXPECT_EQ(r.lineName(0), "7");
    EXPECT_EQ(r.lineName(2), "12");
    EXPECT_EQ(r.lineSize(1), 2u);
    ASSERT_EQ(r.channels().size(), 1u);
    EXPECT_EQ(r.channels()[0].units, "mGal");
    std::vector<double> v;
    r.read(0, 0, v);
    expectSame(v, {0.0, 0.5, std::nan("")}, "line 7");
    r.read(1, 0, v);
    expectSame(v, {1.5, 2.0}, "line 9");

    const struct {
        const char* file;
        std::vector<int> lines;
        bool withLine;
        const char* message;
    } refused[] = {
        {"apart.nc", {7, 7, 9, 7}, true, "the points of line '7' are apart (point 4)"},
        {"none.nc", {1, 2}, false, "neither a line count variable with a sample_dimension attribute nor a line"},
    };
    for (const auto& c : refused) {
        const std::string path = make(c.file, c.lines, c.withLine);
        try {
            NetcdfLineReader bad(path);
            ADD_FAILURE() << c.file << ": no error";
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}
