// One run of the command over a profile file: choosing the columns, the
// lines and their geometry, the pipeline with a per-line spectral operation,
// and the output table.
#pragma once

#include "Csv.h"
#include "Pipeline.h"
#include "Profile.h"

#include <functional>
#include <string>
#include <vector>

namespace brisandel {

struct InputOptions {
    std::string path;
    std::string column;      // value column; empty: the first numeric one after the coordinates
    std::string lineColumn;  // empty: "line" when present
    std::string xColumn;     // empty: x or easting when present
    std::string yColumn;     // empty: y or northing when present
    GeometryOptions geometry;
};

struct PreparedInput {
    CsvTable table;
    std::string valueName;
    std::vector<double> values;  // per row; NaN for gaps
    std::vector<ProfileLine> lines;
};

// Reads and checks everything before any work: throws InputError.
PreparedInput prepareInput(const InputOptions& options);
PreparedInput prepareInput(CsvTable table, const InputOptions& options);

// Called on the calling thread, in line order, for each line's spectrum.
using LineOperation = std::function<void(const ProfileLine& line, SpectrumBin* bins, std::int32_t n)>;

// The filtered value of every row (NaN where the input had a gap).
std::vector<double> filterLines(const PreparedInput& input, const LineOperation& operation,
                                const PipelineOptions& options);

// The output file for an input when no -o is given: beside the input, the
// channel's name added to the stem; standard output for standard input.
std::string defaultOutputPath(const std::string& input, const std::string& channel);

// Fails early for an output that could not be written, or that is the input.
void checkOutputPath(const std::string& input, const std::string& output, const CsvTable* table,
                     const std::string& channel);

// Progress on standard error when it is a terminal.
class Progress {
public:
    Progress(bool enabled, std::string what);
    void update(std::size_t done, std::size_t total);
    void finish();
    ~Progress();

private:
    bool enabled_;
    bool shown_ = false;
    std::string what_;
    double lastTime_ = -1.0;
};

bool progressWanted(bool quiet, std::size_t lineCount);

}  // namespace brisandel
