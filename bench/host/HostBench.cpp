// Survey benchmark: `brisandel filter`, `brisandel transform` with three
// transforms (continuation, reduction to the pole, low-pass) and `brisandel
// poisson --solve-direction` on a generated survey of gravity and magnetic
// lines, each run as a child process for its wall time and peak memory,
// and in the same run the same FFT work alone and the same CSV reading and
// writing alone, in this process.
//
// Usage: host_bench [LINES [SAMPLES [THREADS [FOLDER]]]] (--help)
// The default is a small survey (200 lines of 4,096 samples) that runs in
// seconds; the full survey is host_bench 2000 4096.
// Goals for filter and transform: within 1.25 x (FFT + CSV), peak memory
// within 3 x the input; for poisson (two transforms per line, a regression
// per window and a row per window out): within 5 x filter's time.
#include "Bodies.h"
#include "io/Csv.h"
#include "Fft.h"
#include "FilterSpectrum.h"
#include "io/Numbers.h"
#include "Pipeline.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace brisandel;

namespace {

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

struct ChildRun {
    double seconds = 0;
    long maxRssKb = 0;
    int status = -1;
};

ChildRun runCommand(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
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

struct Command {
    const char* label;
    std::vector<std::string> args;  // after the global options; input and output follow
};

const char kUsage[] = "Usage: host_bench [LINES [SAMPLES [THREADS [FOLDER]]]]\n"
                      "Times brisandel filter, transform and poisson on a generated survey of LINES lines of SAMPLES\n"
                      "samples [200 4096], against the same FFT and CSV work alone, with THREADS threads [the\n"
                      "machine's cores, at most 8]; the files go to FOLDER, kept [a temporary folder, removed].\n"
                      "The full survey is host_bench 2000 4096.\n";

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
    std::printf("survey: %d lines x %d samples, %.1f MB, generated in %.1f s; %u threads\n", lines, samples, inputMb,
                now() - t0, threads);

    const std::vector<std::string> field = {"--field-declination", "5", "--field-inclination", "60"};
    std::vector<Command> commands = {
        // The plug-in's pseudo-magnetic transform, in a profile of its own.
        {"filter",
         {"filter", "--column", "gravity_mgal", "--density", "300", "--susceptibility", "0.005", "--field-declination",
          "5", "--field-inclination", "60", "--field-intensity", "50000"}},
        {"transform continuation",
         {"transform", "--column", "gravity_mgal", "--type", "continuation", "--height", "100"}},
        {"transform reduce-to-pole",
         {"transform", "--column", "gravity_mgal", "--type", "reduce-to-pole", "--field-declination", "5",
          "--field-inclination", "60"}},
        {"transform lowpass", {"transform", "--column", "gravity_mgal", "--type", "lowpass", "--cutoff", "1000"}},
        {"poisson --solve-direction",
         {"poisson", "--gravity", "gravity_mgal", "--magnetic", "magnetic_nt", "--window", "2000",
          "--field-declination", "5", "--field-inclination", "60", "--solve-direction"}},
    };
    std::vector<ChildRun> runs;
    for (const Command& c : commands) {
        std::vector<std::string> args{BRISANDEL_EXE,           "-q",        "--threads",
                                      std::to_string(threads), "--profile", (dir / "profile.ini").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {in.string(), "-o", out.string()});
        ChildRun r = runCommand(args);
        if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
            std::fprintf(stderr, "brisandel %s failed (status %d)\n", c.label, r.status);
            return 1;
        }
        fs::remove(out);
        runs.push_back(r);
    }

    // CSV alone: read, parse the columns the commands parse, write the
    // table back with one more column.
    t0 = now();
    {
        CsvTable table = readCsv(in.string());
        Columns cols = readColumns(table, {{3, true}, {1, true}, {2, true}, {0, false}});
        writeCsvWithColumn(table, "pseudomag_nt", cols.numbers[0], csvOut.string());
    }
    const double csvSeconds = now() - t0;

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
    const double fftSeconds = now() - t0;

    const double sum = fftSeconds + csvSeconds;
    std::printf("FFT work alone  %.2f s\n", fftSeconds);
    std::printf("CSV I/O alone   %.2f s\n", csvSeconds);
    std::printf("%-26s %8s %12s %10s %9s\n", "command", "seconds", "/ (FFT+CSV)", "peak MB", "/ input");
    for (std::size_t c = 0; c < commands.size(); ++c) {
        const double peakMb = static_cast<double>(runs[c].maxRssKb) / 1e3;
        std::printf("%-26s %8.2f %12.2f %10.1f %9.2f\n", commands[c].label, runs[c].seconds, runs[c].seconds / sum,
                    peakMb, peakMb / inputMb);
    }
    std::printf("poisson --solve-direction / filter: %.2f\n", runs.back().seconds / runs.front().seconds);
    std::printf("goals: filter and transform <= 1.25 x (FFT + CSV), peak memory <= 3 x the input; "
                "poisson <= 5 x filter\n");
    if (argc <= 4) fs::remove_all(dir);
    return 0;
}
