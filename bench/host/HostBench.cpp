// Survey benchmark: `brisandel filter` (also with a low-pass at a fixed
// cut-off and at the survey's), `brisandel transform` with three
// transforms (continuation, reduction to the pole, low-pass) and `brisandel
// poisson --solve-direction` on a generated survey of gravity and magnetic
// lines, each run as a child process for its wall time (the fastest of
// three runs) and peak memory; the streaming runs again on one thread;
// beside them the same continuation written with numpy and pandas
// (numpy_filter.py, one run) and GMT's grdfft continuing the survey as a
// netCDF grid, where those are installed; the same continuation from
// netCDF line data to netCDF line data; the continuation of 10^6 lines
// of 2 to 8 samples on the threads and on one; the continuation and the
// filter of one long line, for its memory per sample; and in the same run the same
// FFT work alone (on the threads, and on one beside numpy's rfft, multiply
// and irfft at the same length) and the same CSV reading and writing alone,
// in this process.
//
// Usage: host_bench [LINES [SAMPLES [THREADS [FOLDER]]]] (--help)
// The default is a small survey (200 lines of 4,096 samples) that runs in
// seconds; the full survey is host_bench 2000 4096, the large one (10^8
// samples, the streaming runs only) host_bench 25000 4096.
// Goals for filter and transform: within 1.25 x (FFT + CSV), peak memory
// within 3 x the input and flat with the survey's size; continuation at
// least 25 x faster than numpy and pandas and no slower than GMT; for
// poisson (two transforms per line, a regression per window and a row per
// window out): within 5 x filter's time.
#include "Bodies.h"
#include "io/LineFormat.h"
#include "io/LineSource.h"
#include "io/OutputFile.h"
#include "core/Fft.h"
#include "FilterSpectrum.h"
#include "io/Numbers.h"
#include "core/Pipeline.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace brisandel;

namespace {

// Surveys of more samples than this run the streaming commands only.
constexpr double kLargeSurvey = 2e7;
// Tiny lines: 500 per line of the survey, at most 10^6 (the full survey's).
constexpr int kTinyLinesPerLine = 500, kMostTinyLines = 1000000;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double gravityAt(double s, double centre)
{
    double d = s - centre;
    return 2 * 6.6726e-11 * 300 * M_PI * 150 * 150 * 400 / (d * d + 400 * 400) * 1e5 + 1e-5 * s;
}

// The total-field anomaly (nT) of the same cylinder magnetized by induction
// (0.005 CGS in 50,000 nT) in a field of declination 5 and inclination 60,
// on a line running north.
double magneticAt(double s, double centre)
{
    const bodies::Cylinder c{centre, 400.0, 150.0, 300.0, bodies::InducedMagnetization(0.005, 50000.0)};
    const bodies::PlaneDirection f = bodies::ProjectOntoLine(5.0, 60.0, 0.0);
    return bodies::TotalFieldAnomaly(c, f, f, s) + 50000.0;
}

void generate(const fs::path& file, int lines, int samples)
{
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) {
        std::perror("cannot write the survey");
        std::exit(1);
    }
    std::string b = "line,x,y,gravity_mgal,magnetic_nt\n";
    for (int l = 0; l < lines; ++l) {
        for (int j = 0; j < samples; ++j) {
            double s = 25.0 * j;
            b += std::to_string(1000 + l);
            b += ',';
            appendNumber(b, 500000.0 + 200.0 * l);
            b += ',';
            appendNumber(b, 6000000.0 + s);
            b += ',';
            appendNumber(b, std::round(gravityAt(s, 12.5 * samples + 3.0 * l) * 1e6) / 1e6);
            b += ',';
            appendNumber(b, std::round(magneticAt(s, 12.5 * samples + 3.0 * l) * 1e3) / 1e3);
            b += '\n';
        }
        if (b.size() > (1u << 20)) {
            std::fwrite(b.data(), 1, b.size(), f);
            b.clear();
        }
    }
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// A survey of many tiny lines: line l has 2 + l % 7 samples (2 to 8).
void generateTiny(const fs::path& file, int lines)
{
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) {
        std::perror("cannot write the survey of tiny lines");
        std::exit(1);
    }
    std::string b = "line,x,y,gravity_mgal\n";
    for (int l = 0; l < lines; ++l) {
        for (int j = 0; j < 2 + l % 7; ++j) {
            const double s = 25.0 * j;
            b += std::to_string(1000 + l);
            b += ',';
            appendNumber(b, 500000.0 + 200.0 * l);
            b += ',';
            appendNumber(b, 6000000.0 + s);
            b += ',';
            appendNumber(b, std::round(gravityAt(s, 50.0 + l % 5) * 1e6) / 1e6);
            b += '\n';
        }
        if (b.size() > (1u << 20)) {
            std::fwrite(b.data(), 1, b.size(), f);
            b.clear();
        }
    }
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// The same survey's gravity as a grid for GMT: one row per line, one column
// per sample, in netCDF's classic format (big-endian, a header and three
// variables: x and y coordinates and z). Written by hand so that the bench
// needs no netCDF library.
class BigEndian {
public:
    std::string bytes;
    void i32(std::int32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> s) & 0xff));
    }
    void f64(double v)
    {
        std::uint64_t u = 0;
        std::memcpy(&u, &v, 8);
        for (int s = 56; s >= 0; s -= 8) bytes.push_back(static_cast<char>((u >> s) & 0xff));
    }
    void f32(float v)
    {
        std::uint32_t u = 0;
        std::memcpy(&u, &v, 4);
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<char>((u >> s) & 0xff));
    }
    void name(const std::string& s)
    {
        i32(static_cast<std::int32_t>(s.size()));
        bytes += s;
        while (bytes.size() % 4) bytes.push_back('\0');
    }
};

void writeGrid(const fs::path& file, int lines, int samples)
{
    constexpr std::int32_t kDimension = 10, kVariable = 11, kFloat = 5, kDouble = 6;
    auto header = [&](std::int32_t xBegin, std::int32_t yBegin, std::int32_t zBegin) {
        BigEndian h;
        h.bytes = std::string("CDF\x01", 4);
        h.i32(0);  // no record variables
        h.i32(kDimension);
        h.i32(2);
        h.name("x");
        h.i32(samples);
        h.name("y");
        h.i32(lines);
        h.i32(0);  // no global attributes
        h.i32(0);
        h.i32(kVariable);
        h.i32(3);
        const struct {
            const char* name;
            std::vector<std::int32_t> dims;
            std::int32_t type, size, begin;
        } vars[] = {{"x", {0}, kDouble, samples * 8, xBegin},
                    {"y", {1}, kDouble, lines * 8, yBegin},
                    {"z", {1, 0}, kFloat, lines * samples * 4, zBegin}};
        for (const auto& v : vars) {
            h.name(v.name);
            h.i32(static_cast<std::int32_t>(v.dims.size()));
            for (std::int32_t d : v.dims) h.i32(d);
            h.i32(0);  // no attributes
            h.i32(0);
            h.i32(v.type);
            h.i32(v.size);
            h.i32(v.begin);
        }
        return h.bytes;
    };
    const auto size = static_cast<std::int32_t>(header(0, 0, 0).size());
    BigEndian b;
    b.bytes = header(size, size + samples * 8, size + samples * 8 + lines * 8);
    for (int j = 0; j < samples; ++j) b.f64(25.0 * j);
    for (int l = 0; l < lines; ++l) b.f64(500000.0 + 200.0 * l);
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) {
        std::perror("cannot write the grid");
        std::exit(1);
    }
    for (int l = 0; l < lines; ++l) {
        for (int j = 0; j < samples; ++j)
            b.f32(static_cast<float>(std::round(gravityAt(25.0 * j, 12.5 * samples + 3.0 * l) * 1e6) / 1e6));
        std::fwrite(b.bytes.data(), 1, b.bytes.size(), f);
        b.bytes.clear();
    }
    std::fclose(f);
}

struct ChildRun {
    double seconds = 0;
    long maxRssKb = 0;
    int status = -1;
    bool ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs a program (found on PATH unless the name has a slash) as a child, for
// its wall time and peak resident memory; quiet drops its standard output
// and error.
ChildRun runCommand(const std::vector<std::string>& args, bool quiet = false)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ChildRun r;
    r.seconds = now() - t0;
    r.maxRssKb = usage.ru_maxrss;
    r.status = status;
    return r;
}

// Other work on a shared machine only ever slows a run, so each command
// is timed over a few runs and the fastest kept (peak memory the largest),
// with `between` (removing its output) after each; one run on large surveys.
ChildRun fastestOf(int runs, const std::vector<std::string>& args, const std::function<void()>& between)
{
    ChildRun best;
    for (int i = 0; i < runs; ++i) {
        const ChildRun r = runCommand(args);
        between();
        if (!r.ok()) return r;
        const long rss = std::max(best.maxRssKb, r.maxRssKb);
        if (i == 0 || r.seconds < best.seconds) best = r;
        best.maxRssKb = rss;
    }
    return best;
}

// The first line a command prints, or "" when it cannot be run.
std::string firstLineOf(const std::string& command)
{
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return {};
    char text[256] = {};
    const bool got = std::fgets(text, sizeof text, p) != nullptr;
    const int status = ::pclose(p);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// A Python with numpy and pandas: python3 on PATH, else the system's.
std::string pythonWithPandas()
{
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (runCommand({python, BRISANDEL_NUMPY_SCRIPT, "--check"}, true).ok()) return python;
    return {};
}

struct Command {
    const char* label;
    std::vector<std::string> args;  // after the global options; input and output follow
    bool wholeSurvey = false;       // holds the survey in memory: skipped on large surveys
};

struct Row {
    std::string label;
    ChildRun run;
};

const char kUsage[] = "Usage: host_bench [LINES [SAMPLES [THREADS [FOLDER]]]]\n"
                      "Times brisandel filter, transform and poisson on a generated survey of LINES lines of SAMPLES\n"
                      "samples [200 4096], against the same FFT and CSV work alone, with THREADS threads [the\n"
                      "machine's cores, at most 8]; the files go to FOLDER, kept [a temporary folder, removed].\n"
                      "Beside them the same continuation with numpy and pandas and with GMT's grdfft, where\n"
                      "installed. The full survey is host_bench 2000 4096; host_bench 25000 4096 (10^8 samples)\n"
                      "runs the streaming commands only.\n";

// A whole number of at least 1, or the usage and exit 2: atoi would take
// "--help" or "x" as 0 and run a survey of no lines.
int countArgument(const char* text, const char* what)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < 1 || v > 1000000) {
        std::fprintf(stderr, "host_bench: %s '%s' is not a whole number from 1 to 1000000\n%s", what, text, kUsage);
        std::exit(2);
    }
    return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc > 5) {
        std::fprintf(stderr, "host_bench: too many arguments\n%s", kUsage);
        return 2;
    }
    const int lines = argc > 1 ? countArgument(argv[1], "LINES") : 200;
    const int samples = argc > 2 ? countArgument(argv[2], "SAMPLES") : 4096;
    unsigned hw = std::thread::hardware_concurrency();
    const unsigned threads =
        argc > 3 ? static_cast<unsigned>(countArgument(argv[3], "THREADS")) : std::min(hw ? hw : 1u, 8u);
    fs::path dir =
        argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path() / ("brisandel_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path in = dir / "survey.csv", out = dir / "survey_out.csv", csvOut = dir / "csv_only.csv";

    double t0 = now();
    generate(in, lines, samples);
    const double inputMb = static_cast<double>(fs::file_size(in)) / 1e6;
    const double total = static_cast<double>(lines) * samples;
    // Beyond this the commands and tools that hold the whole survey in
    // memory (pandas several times over) are left out: the large survey
    // measures the streaming runs.
    const bool large = total > kLargeSurvey;
    const int runs = large ? 1 : 3;
    std::printf("survey: %d lines x %d samples (%.3g samples), %.1f MB, generated in %.1f s; %u threads of %u cores\n",
                lines, samples, total, inputMb, now() - t0, threads, hw);

    const std::string height = "100";
    std::vector<Command> commands = {
        // The plug-in's pseudo-magnetic transform, in a profile of its own.
        {"filter",
         {"filter", "--column", "gravity_mgal", "--density", "300", "--susceptibility", "0.005", "--field-declination",
          "5", "--field-inclination", "60", "--field-intensity", "50000"}},
        // The same with a low-pass at a fixed cut-off, and at the survey's
        // median cut-off (a first pass over every line's spectrum).
        {"filter --lowpass 500",
         {"filter", "--column", "gravity_mgal", "--density", "300", "--susceptibility", "0.005", "--field-declination",
          "5", "--field-inclination", "60", "--field-intensity", "50000", "--lowpass", "500"}},
        {"filter --lowpass auto-survey",
         {"filter", "--column", "gravity_mgal", "--density", "300", "--susceptibility", "0.005", "--field-declination",
          "5", "--field-inclination", "60", "--field-intensity", "50000", "--lowpass", "auto-survey"}},
        {"transform continuation",
         {"transform", "--column", "gravity_mgal", "--type", "continuation", "--height", height}},
        {"transform reduce-to-pole",
         {"transform", "--column", "gravity_mgal", "--type", "reduce-to-pole", "--field-declination", "5",
          "--field-inclination", "60"},
         true},
        {"transform lowpass", {"transform", "--column", "gravity_mgal", "--type", "lowpass", "--cutoff", "1000"}, true},
        {"poisson --solve-direction",
         {"poisson", "--gravity", "gravity_mgal", "--magnetic", "magnetic_nt", "--window", "2000",
          "--field-declination", "5", "--field-inclination", "60", "--solve-direction"},
         true},
    };
    std::vector<Row> rows;
    std::size_t filterRow = 0, continuationRow = 0;
    std::optional<std::size_t> lowPassRow, surveyCutRow;
    for (const Command& c : commands) {
        if (large && c.wholeSurvey) continue;
        for (const unsigned t : {threads, 1u}) {
            // One thread as well for the two streaming runs: what the
            // parallel reading and writing gives.
            const bool streaming = c.label == std::string("filter") || c.label == std::string("transform continuation");
            if (t == 1 && (threads == 1 || !streaming || large)) continue;
            std::vector<std::string> args{BRISANDEL_EXE,     "-q",        "--threads",
                                          std::to_string(t), "--profile", (dir / "profile.ini").string()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.insert(args.end(), {in.string(), "-o", out.string()});
            ChildRun r = fastestOf(runs, args, [&] { fs::remove(out); });
            if (!r.ok()) {
                std::fprintf(stderr, "brisandel %s failed (status %d)\n", c.label, r.status);
                return 1;
            }
            if (t == threads && c.label == std::string("filter")) filterRow = rows.size();
            if (t == threads && c.label == std::string("filter --lowpass 500")) lowPassRow = rows.size();
            if (t == threads && c.label == std::string("filter --lowpass auto-survey")) surveyCutRow = rows.size();
            if (t == threads && c.label == std::string("transform continuation")) continuationRow = rows.size();
            rows.push_back({std::string("brisandel ") + c.label + (t == threads ? "" : ", 1 thread"), r});
        }
    }
    const ChildRun& ours = rows[continuationRow].run;

    // Tiny lines (2 to 8 samples; 10^6 beside the full survey) through the
    // continuation, on the threads and on one: threads must not make them
    // slower.
    std::optional<ChildRun> tinyThreads, tinyOne;
    if (!large && threads > 1) {
        const fs::path tiny = dir / "tiny.csv", tinyOut = dir / "tiny_out.csv";
        const int tinyLines = std::min(kMostTinyLines, kTinyLinesPerLine * lines);
        generateTiny(tiny, tinyLines);
        char tinyLabel[80];
        std::snprintf(tinyLabel, sizeof tinyLabel, "brisandel continuation, %.3g lines of 2-8 samples",
                      static_cast<double>(tinyLines));
        for (const unsigned t : {threads, 1u}) {
            std::vector<std::string> args{BRISANDEL_EXE, "-q",           "--threads", std::to_string(t), "transform",
                                          "--column",    "gravity_mgal", "--type",    "continuation",    "--height",
                                          height,        tiny.string(),  "-o",        tinyOut.string()};
            ChildRun r = fastestOf(runs, args, [&] { fs::remove(tinyOut); });
            if (!r.ok()) {
                std::fprintf(stderr, "brisandel on tiny lines failed (status %d)\n", r.status);
                return 1;
            }
            (t == 1 ? tinyOne : tinyThreads) = r;
            rows.push_back({std::string(tinyLabel) + (t == 1 ? ", 1 thread" : ""), r});
        }
        fs::remove(tiny);
    }

    // One long line (as many samples as the survey, at most 2^22) through
    // the continuation and the filter on the threads, once each: its peak
    // memory per sample.
    struct LongLine {
        std::string label;
        ChildRun run;
        double samples;
    };
    std::vector<LongLine> longLines;
    if (!large) {
        const fs::path one = dir / "long.csv", oneOut = dir / "long_out.csv";
        const int count = static_cast<int>(std::min(total, 4194304.0));
        generate(one, 1, count);
        for (const Command& c : commands) {
            if (c.label != std::string("filter") && c.label != std::string("transform continuation")) continue;
            std::vector<std::string> args{BRISANDEL_EXE,           "-q",        "--threads",
                                          std::to_string(threads), "--profile", (dir / "profile.ini").string()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.insert(args.end(), {one.string(), "-o", oneOut.string()});
            const ChildRun r = runCommand(args);
            fs::remove(oneOut);
            if (!r.ok()) {
                std::fprintf(stderr, "brisandel %s on one long line failed (status %d)\n", c.label, r.status);
                return 1;
            }
            char label[80];
            std::snprintf(label, sizeof label, "brisandel %s, one line of %d samples", c.label, count);
            rows.push_back({label, r});
            longLines.push_back({c.label, r, static_cast<double>(count)});
        }
        fs::remove(one);
    }

    // The same continuation with numpy and pandas, where they are installed.
    std::optional<ChildRun> numpy;
    const std::string python = pythonWithPandas();
    if (large) {
        std::printf("numpy and pandas: left out on a survey of over %.0e samples (pandas holds it whole)\n",
                    kLargeSurvey);
    } else if (python.empty()) {
        std::printf("numpy and pandas: not installed, skipped\n");
    } else {
        numpy = runCommand({python, BRISANDEL_NUMPY_SCRIPT, in.string(), out.string(), "gravity_mgal", height});
        fs::remove(out);
        if (!numpy->ok()) {
            std::fprintf(stderr, "numpy_filter.py failed (status %d)\n", numpy->status);
            return 1;
        }
        rows.push_back({"numpy + pandas continuation", *numpy});
    }

    // GMT's grdfft continuing the same survey as a netCDF grid, binary in
    // and out (the grid is written beforehand, untimed).
    std::optional<ChildRun> gmt;
    const std::string gmtVersion = firstLineOf("gmt --version");
    if (gmtVersion.empty()) {
        std::printf("GMT: not installed, grdfft skipped\n");
    } else {
        const fs::path grid = dir / "survey.nc", gridOut = dir / "survey_out.nc";
        writeGrid(grid, lines, samples);
        gmt = fastestOf(runs, {"gmt", "grdfft", grid.string(), "-C" + height, "-G" + gridOut.string()},
                        [&] { fs::remove(gridOut); });
        fs::remove(grid);
        if (!gmt->ok()) {
            std::fprintf(stderr, "gmt grdfft failed (status %d)\n", gmt->status);
            return 1;
        }
        rows.push_back({"GMT " + gmtVersion + " grdfft -C" + height + " (netCDF)", *gmt});
    }

    // The same continuation from netCDF line data to netCDF line data,
    // streamed line by line: the survey made a line dataset by the program
    // itself beforehand (untimed), then continued on the threads and on one.
    std::optional<ChildRun> netcdfThreads, netcdfOne;
    {
        const fs::path lines = dir / "survey_lines.nc", linesOut = dir / "survey_lines_out.nc";
        const ChildRun made = runCommand({BRISANDEL_EXE, "-q", "--profile", (dir / "profile.ini").string(), "transform",
                                          "--column", "gravity_mgal", "--type", "continuation", "--height", height,
                                          in.string(), "-o", lines.string()});
        if (!made.ok()) {
            std::printf("netCDF line data: not written (status %d; built without libnetcdf?), skipped\n", made.status);
        } else {
            for (const unsigned t : {threads, 1u}) {
                if (t == 1 && (threads == 1 || large)) continue;
                std::vector<std::string> args{BRISANDEL_EXE,
                                              "-q",
                                              "--threads",
                                              std::to_string(t),
                                              "--profile",
                                              (dir / "profile.ini").string(),
                                              "transform",
                                              "--column",
                                              "gravity_mgal",
                                              "--type",
                                              "continuation",
                                              "--height",
                                              height,
                                              "--name",
                                              "continued_again",
                                              lines.string(),
                                              "-o",
                                              linesOut.string()};
                ChildRun r = fastestOf(runs, args, [&] { fs::remove(linesOut); });
                if (!r.ok()) {
                    std::fprintf(stderr, "brisandel on netCDF line data failed (status %d)\n", r.status);
                    return 1;
                }
                (t == 1 ? netcdfOne : netcdfThreads) = r;
                rows.push_back(
                    {std::string("brisandel continuation, netCDF to netCDF") + (t == 1 ? ", 1 thread" : ""), r});
            }
            fs::remove(lines);
        }
    }

    double fftSeconds = 0, csvSeconds = 0;
    if (!large) {
        // CSV alone: read line by line, parse the columns the commands
        // parse, write the rows back with one more channel, through the
        // readers and writers a run uses, on one thread.
        t0 = now();
        {
            LineSource source(in.string());
            source.groupBy(findLineChannel(source.format()));
            const FormatReader& format = source.format();
            const std::unique_ptr<FormatWriter> writer = formatWriterFor(csvOut.string(), format);
            OutputFile out(csvOut.string());
            out.write(writer->begin(format, {"pseudomag_nt", "nT", std::nullopt}));
            LineRows rows;
            std::vector<double> gravity, x, y;
            const std::size_t channels[] = {3, 1, 2};
            std::vector<double>* const into[] = {&gravity, &x, &y};
            std::string text;
            while (source.next(rows)) {
                format.values(rows, channels, into);
                text.clear();
                writer->formatLine(format, rows, gravity, text);
                out.write(text);
                out.maybeFlush();
            }
            out.write(writer->end(csvOut.string()));
            out.commit();
        }
        csvSeconds = now() - t0;
        fs::remove(csvOut);
    }

    // FFT work alone: the same lines through the same pipeline (trend,
    // mirror, padding, FFTs on the same threads), scaled by 1/n only.
    t0 = now();
    {
        FftPlans plans;
        PipelineOptions options;
        options.threads = threads;
        // One slot per line: the sink runs on several threads at once.
        std::vector<double> first(static_cast<std::size_t>(lines));
        runPipeline(
            static_cast<std::size_t>(lines),
            [&](std::size_t l) {
                std::vector<double> v(static_cast<std::size_t>(samples));
                for (int j = 0; j < samples; ++j) v[j] = gravityAt(25.0 * j, 12.5 * samples + 3.0 * l);
                return v;
            },
            [](std::size_t, SpectrumBin* bins, std::int32_t n) {
                for (std::int32_t j = 0; j < n; ++j) {
                    bins[j].re /= n;
                    bins[j].im /= n;
                }
            },
            [&](std::size_t l, std::vector<double>&& v) { first[l] = v[0]; }, options, plans);
        double checksum = 0;
        for (double v : first) checksum += v;
        if (std::isnan(checksum)) std::puts("");
    }
    fftSeconds = now() - t0;

    // The same FFT work on one thread, beside numpy's rfft, a multiply and
    // irfft at the same padded length, on as many lines.
    double fftOneSeconds = 0;
    std::optional<double> numpyFft;
    {
        t0 = now();
        FftPlans plans;
        PipelineOptions options;
        std::vector<double> line(static_cast<std::size_t>(samples));
        for (int j = 0; j < samples; ++j) line[j] = gravityAt(25.0 * j, 12.5 * samples);
        std::size_t padded = 0;
        runPipeline(
            static_cast<std::size_t>(lines), [&](std::size_t) { return line; },
            [&](std::size_t, SpectrumBin* bins, std::int32_t n) {
                padded = static_cast<std::size_t>(n);
                for (std::int32_t j = 0; j < n; ++j) {
                    bins[j].re /= n;
                    bins[j].im /= n;
                }
            },
            [](std::size_t, std::vector<double>&&) {}, options, plans);
        fftOneSeconds = now() - t0;
        if (!python.empty()) {
            const std::string script =
                "import numpy as np, time\n"
                "n, lines = " +
                std::to_string(padded) + ", " + std::to_string(lines) +
                "\n"
                "x = np.random.default_rng(1).normal(size=n); f = np.exp(-np.arange(n // 2 + 1) / n)\n"
                "t = time.perf_counter()\n"
                "for _ in range(lines): y = np.fft.irfft(np.fft.rfft(x) * f, n)\n"
                "print(time.perf_counter() - t)\n";
            const fs::path py = dir / "numpy_fft.py";
            std::ofstream(py) << script;
            const std::string got = firstLineOf(python + " " + py.string());
            if (!got.empty()) numpyFft = std::atof(got.c_str());
            fs::remove(py);
        }
    }

    std::printf("FFT work alone  %.2f s\n", fftSeconds);
    std::printf("FFT work alone, 1 thread  %.2f s", fftOneSeconds);
    if (numpyFft)
        std::printf("; numpy rfft * factor * irfft at the same length %.2f s: %.2f x numpy (goal: <= 1.2)", *numpyFft,
                    fftOneSeconds / *numpyFft);
    std::printf("\n");
    if (!large) std::printf("CSV I/O alone   %.2f s\n", csvSeconds);
    const double sum = fftSeconds + csvSeconds;
    std::printf("%-50s %8s %12s %10s %9s\n", "run", "seconds", "/ (FFT+CSV)", "peak MB", "/ input");
    for (const Row& r : rows) {
        const double peakMb = static_cast<double>(r.run.maxRssKb) / 1e3;
        const bool ownRun = r.label.rfind("brisandel ", 0) == 0;
        std::printf("%-50s %8.2f ", r.label.c_str(), r.run.seconds);
        if (ownRun && !large)
            std::printf("%12.2f", r.run.seconds / sum);
        else
            std::printf("%12s", "");
        std::printf(" %10.1f %9.2f\n", peakMb, peakMb / inputMb);
    }
    if (!large) {
        for (const Row& r : rows)
            if (r.label == "brisandel poisson --solve-direction")
                std::printf("poisson --solve-direction / filter: %.2f\n", r.run.seconds / rows[filterRow].run.seconds);
    }
    if (numpy) {
        std::printf("numpy + pandas / brisandel continuation: %.1f x (goal: at least 25 x)\n",
                    numpy->seconds / ours.seconds);
        std::printf("numpy + pandas / brisandel filter: %.1f x (goal: at least 30 x on 8 threads)\n",
                    numpy->seconds / rows[filterRow].run.seconds);
    }
    if (gmt)
        std::printf("brisandel continuation / GMT grdfft: %.2f (goal: at most 0.8 on two cores, 0.5 on 8)\n",
                    ours.seconds / gmt->seconds);
    if (gmt && netcdfThreads)
        std::printf("brisandel continuation netCDF to netCDF / GMT grdfft: %.2f (goal: at most 0.4 on two cores)\n",
                    netcdfThreads->seconds / gmt->seconds);
    for (const Row& r : rows)
        if (r.label == "brisandel transform continuation, 1 thread")
            std::printf("continuation, 1 thread / %u threads: %.2f x (goal: at least 5 x on 8)\n", threads,
                        r.run.seconds / ours.seconds);
    std::printf("filter / continuation: %.2f (goal: at most 1)\n", rows[filterRow].run.seconds / ours.seconds);
    if (lowPassRow)
        std::printf("filter --lowpass 500 / filter: %.2f (goal: at most 1.2)\n",
                    rows[*lowPassRow].run.seconds / rows[filterRow].run.seconds);
    if (surveyCutRow)
        std::printf("filter --lowpass auto-survey / filter: %.2f (goal: at most 2)\n",
                    rows[*surveyCutRow].run.seconds / rows[filterRow].run.seconds);
    for (const LongLine& l : longLines)
        std::printf("%s, one line of %.0f samples: %.0f bytes a sample at its peak (goal: at most 150)\n",
                    l.label.c_str(), l.samples, static_cast<double>(l.run.maxRssKb) * 1024.0 / l.samples);
    if (tinyThreads && tinyOne)
        std::printf("tiny lines, 1 thread / %u threads: %.2f x (goal: at least 1)\n", threads,
                    tinyOne->seconds / tinyThreads->seconds);
    std::printf("goals: filter and transform <= 1.25 x (FFT + CSV), peak memory <= 3 x the input and under 300 MB "
                "at any size; poisson <= 5 x filter\n");
    if (argc <= 4) fs::remove_all(dir);
    return 0;
}
