// netCDF line data written and read through libnetcdf: every channel, fill
// value and line name comes back, from this reader and from the Python
// netCDF4 package as an independent one; archives' other layout (a line
// number per point) reads into the same lines.
#include "core/Errors.h"
#include "ScratchFolder.h"
#include "io/NetcdfFormat.h"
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

// Lines read together, as a worker takes a run of them: the same values as
// each line read alone, where the lines' points follow one another in the
// file and where the line index jumps about (line 4's points lie before
// line 3's).
TEST(NetcdfLines, LinesReadTogetherAreTheLinesReadAlone)
{
    testing_support::ScratchFolder dir;
    const std::string path = dir / "ragged.nc";
    const long long first[] = {0, 3, 8, 6}, count[] = {3, 3, 2, 2};
    int id = -1, points = -1, lines = -1, f = -1, c = -1, v = -1;
    ASSERT_EQ(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id), NC_NOERR);
    nc_def_dim(id, "point", 10, &points);
    nc_def_dim(id, "line", 4, &lines);
    nc_def_var(id, "line_index", NC_INT64, 1, &lines, &f);
    nc_def_var(id, "line_count", NC_INT64, 1, &lines, &c);
    nc_put_att_text(id, c, "sample_dimension", 5, "point");
    nc_def_var(id, "grav", NC_DOUBLE, 1, &points, &v);
    const double fill = -1.0;
    nc_put_att_double(id, v, "_FillValue", NC_DOUBLE, 1, &fill);
    nc_enddef(id);
    nc_put_var_longlong(id, f, first);
    nc_put_var_longlong(id, c, count);
    std::vector<double> values;
    for (int j = 0; j < 10; ++j) values.push_back(j == 4 ? fill : 1.5 * j);
    nc_put_var_double(id, v, values.data());
    ASSERT_EQ(nc_close(id), NC_NOERR);

    NetcdfLineReader r(path);
    ASSERT_EQ(r.lineCount(), 4u);
    for (std::size_t from = 0; from < 4; ++from)
        for (std::size_t to = from + 1; to <= 4; ++to) {
            std::vector<double> want, line, got;
            for (std::size_t k = from; k < to; ++k) {
                r.read(k, 0, line);
                want.insert(want.end(), line.begin(), line.end());
            }
            r.read(from, to, 0, got);
            expectSame(got, want, "lines " + std::to_string(from) + " to " + std::to_string(to));
        }
    std::vector<double> all;
    r.read(0, 4, 0, all);
    expectSame(all, {0.0, 1.5, 3.0, 4.5, std::nan(""), 7.5, 12.0, 13.5, 9.0, 10.5}, "every line");
}

// Each channel is written in the type it is given (a float channel in
// floats, a short one in shorts, doubles by default), with its fill value;
// a value beyond a float channel's range is written as a gap.
TEST(NetcdfLines, EachChannelKeepsItsType)
{
    testing_support::ScratchFolder dir;
    const std::string path = dir / "types.nc";
    {
        NetcdfLineWriter w(
            path,
            {{"x", "m", "", -99999.0}, {"grav", "mGal", "", -99999.0, NC_FLOAT}, {"flag", "", "", -1.0, NC_SHORT}});
        const std::vector<double> x{1.0, 2.0, 3.0}, grav{0.25, std::nan(""), 1e39}, flag{3.0, std::nan(""), 7.0};
        const std::span<const double> columns[] = {x, grav, flag};
        w.writeLine("1", columns);
        w.close();
    }
    int id = -1;
    ASSERT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR);
    const struct {
        const char* name;
        nc_type type;
    } want[] = {{"x", NC_DOUBLE}, {"grav", NC_FLOAT}, {"flag", NC_SHORT}};
    for (const auto& w : want) {
        int var = -1;
        nc_type type = NC_NAT;
        ASSERT_EQ(nc_inq_varid(id, w.name, &var), NC_NOERR) << w.name;
        nc_inq_vartype(id, var, &type);
        EXPECT_EQ(type, w.type) << w.name;
    }
    nc_close(id);
    NetcdfLineReader r(path);
    ASSERT_EQ(r.channels().size(), 3u);
    EXPECT_EQ(r.channels()[1].type, NC_FLOAT);
    std::vector<double> v;
    r.read(0, 1, v);
    expectSame(v, {0.25, std::nan(""), std::nan("")}, "grav");
    r.read(0, 2, v);
    expectSame(v, {3.0, std::nan(""), 7.0}, "flag");
}

// Lines asked for one after another on one thread are read ahead: each
// still comes back as read alone, from two readers taking turns on the
// thread, and from a reader opened where another was.
TEST(NetcdfLines, LinesReadAheadAreTheLinesReadAlone)
{
    testing_support::ScratchFolder dir;
    std::vector<Line> a = survey(), b = survey();
    for (Line& line : b)
        for (double& v : line.values[2]) v += 1000.0;
    writeSurvey(dir / "a.nc", a);
    writeSurvey(dir / "b.nc", b);
    auto expectLines = [](const NetcdfReader& reader, const std::vector<Line>& want, std::size_t k) {
        LineRows rows;
        reader.readLine(k, rows);
        EXPECT_EQ(rows.name, want[k].name);
        std::vector<double> v;
        for (std::size_t c = 0; c < kChannels.size(); ++c) {
            reader.values(rows, c, v);
            expectSame(v, want[k].values[c], want[k].name + " channel " + std::to_string(c));
        }
    };
    {
        const NetcdfReader ra(dir / "a.nc"), rb(dir / "b.nc");
        for (std::size_t k = 0; k < a.size(); ++k) {
            expectLines(ra, a, k);
            expectLines(rb, b, k);
        }
        // Back to the start, then a run of lines at once.
        expectLines(ra, a, 0);
        std::vector<LineRows> rows(a.size());
        ra.readLines(1, a.size(), [&rows](std::size_t k) -> LineRows& { return rows[k]; });
        for (std::size_t k = 1; k < a.size(); ++k) EXPECT_EQ(rows[k].size(), a[k].values[0].size());
    }
    for (int again = 0; again < 2; ++again) {
        const NetcdfReader r(dir / (again ? "b.nc" : "a.nc"));
        for (std::size_t k = 0; k < a.size(); ++k) expectLines(r, again ? b : a, k);
    }
}

// The line names of a ragged array as other writers store them: strings,
// characters padded with NULs or blanks, numbers.
TEST(NetcdfLines, LineNamesAreReadAsStringsCharactersOrNumbers)
{
    testing_support::ScratchFolder dir;
    enum class Kind { Strings, Characters, Numbers };
    const struct {
        const char* file;
        Kind kind;
    } cases[] = {{"strings.nc", Kind::Strings}, {"characters.nc", Kind::Characters}, {"numbers.nc", Kind::Numbers}};
    for (const auto& c : cases) {
        const std::string path = dir / c.file;
        int id = -1, points = -1, lines = -1, width = -1, count = -1, names = -1, v = -1;
        ASSERT_EQ(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id), NC_NOERR);
        nc_def_dim(id, "point", 3, &points);
        nc_def_dim(id, "line", 2, &lines);
        nc_def_dim(id, "name_strlen", 6, &width);
        nc_def_var(id, "line_count", NC_INT, 1, &lines, &count);
        nc_put_att_text(id, count, "sample_dimension", 5, "point");
        const int charDims[] = {lines, width};
        if (c.kind == Kind::Strings) nc_def_var(id, "line", NC_STRING, 1, &lines, &names);
        if (c.kind == Kind::Characters) nc_def_var(id, "line", NC_CHAR, 2, charDims, &names);
        if (c.kind == Kind::Numbers) nc_def_var(id, "line", NC_INT, 1, &lines, &names);
        nc_def_var(id, "grav", NC_DOUBLE, 1, &points, &v);
        nc_enddef(id);
        const int counts[] = {2, 1};
        nc_put_var_int(id, count, counts);
        const double values[] = {1, 2, 3};
        nc_put_var_double(id, v, values);
        if (c.kind == Kind::Strings) {
            const char* text[] = {"L10", "T2 x"};
            nc_put_var_string(id, names, text);
        } else if (c.kind == Kind::Characters) {
            const char text[12] = {'L', '1', '0', '\0', '\0', '\0', 'T', '2', ' ', 'x', ' ', ' '};
            nc_put_var_text(id, names, text);
        } else {
            const int numbers[] = {10, 2};
            nc_put_var_int(id, names, numbers);
        }
        ASSERT_EQ(nc_close(id), NC_NOERR) << c.file;
        const NetcdfLineReader r(path);
        ASSERT_EQ(r.lineCount(), 2u) << c.file;
        EXPECT_EQ(r.lineName(0), c.kind == Kind::Numbers ? "10" : "L10") << c.file;
        EXPECT_EQ(r.lineName(1), c.kind == Kind::Numbers ? "2" : "T2 x") << c.file;
        EXPECT_EQ(r.lineSize(0), 2u) << c.file;
    }
}
