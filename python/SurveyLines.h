// A survey held in memory as columns (a DataFrame's, an xarray Dataset's, a
// ragged array's) made ready for the host's pipeline by the command-line
// host's own rules: which columns are the line, the coordinates and the
// value, each line's interval, azimuth and resampling, the gap rules; and
// the runs over it (a chain of kernel transforms, the plug-in's filter, the
// automatic low-pass) as `transform` and `filter` run them on a table.
//
// Nothing here prints: warnings are collected for the caller to raise in
// its own way (Python's warnings).
#pragma once

#include "core/LineInput.h"
#include "core/LowPass.h"
#include "plugin_host/PluginHost.h"
#include "run/SurveyRun.h"
#include "core/TransformSettings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brisandel::python {

// Table columns (indices into the header; -1 when absent) that a run uses.
struct ColumnChoice {
    long value = -1, line = -1, x = -1, y = -1;
    bool geographic = false;  // x and y are longitude and latitude
};

// The columns a run on a table with this header would use, found as
// a survey run finds them (the names in options, else the usual names,
// case-insensitive); numeric: per column, whether it holds numbers. Throws
// InputError.
ColumnChoice chooseColumns(const std::vector<std::string>& header, const std::vector<bool>& numeric,
                           const InputOptions& options, const std::string& source);

// Columns already read as numbers, one entry per row.
struct SurveyColumns {
    std::string source;     // for messages, as a file's name would be
    std::string valueName;  // the value column's name
    std::vector<double> values;
    std::optional<std::vector<double>> x, y;  // both or neither
    bool geographic = false;
    // Per row, the line's index into lineNames (first appearance order);
    // unset: one line.
    std::optional<std::vector<std::uint32_t>> lineIds;
    std::vector<std::string> lineNames;
};

// The checks of the columns made before any line is: rows at all, no more
// than 2^32, no infinite values; options.nodata made gaps (NaN) in the value
// and coordinate columns. Throws InputError. The lines themselves (their
// geometry, gap parts, the lines left out) are made by the survey run.
void checkColumns(SurveyColumns& columns, const InputOptions& options);

// The same of ragged arrays' values (one flat array, line i: offsets[i] ..
// offsets[i + 1]), each line with its interval and azimuth.
void checkRagged(const std::vector<double>& values, const std::vector<std::size_t>& offsets,
                 const std::vector<double>& intervals, const std::vector<double>& azimuths,
                 const InputOptions& options);

// The automatic low-pass of a run: off, fixed, per line or for the survey;
// with a survey cut-off already known (from a first pass over the whole
// survey, elsewhere), that one in place of the median of these lines'.
struct LowPassChoice {
    LowPassRequest request;
    std::optional<double> knownSurveyCutoff;
};

// A survey held as columns, read by the survey run as it reads a file's
// lines: its lines' rows in order of first appearance, each row's text its
// index into the columns (4 bytes), numbered for messages as a CSV file's
// data rows are (from 2).
struct ColumnLines {
    std::string source;
    std::string valueName;
    std::vector<LineRows> lines;
};
// The rows grouped by line: lineIds per row (unset: one line), each line
// named by lineNames.
ColumnLines columnLines(const std::string& source, const std::string& valueName,
                        const std::vector<std::uint32_t>* lineIds, const std::vector<std::string>& lineNames,
                        std::size_t rows);
// Ragged arrays' lines (line i: rows offsets[i] .. offsets[i + 1]), named by
// their index when there are several, rows numbered from 0 in messages.
ColumnLines raggedLines(const std::vector<std::size_t>& offsets);

// The columns a survey run over ColumnLines reads: the value, and x and y
// (longitude and latitude when geographic) or none; the run reads them
// where they are (they outlive it).
struct ColumnValues {
    const std::vector<double>* values = nullptr;
    const std::vector<double>* x = nullptr;
    const std::vector<double>* y = nullptr;
    bool geographic = false;
    // A second value column, read beside the first (spectrum's B).
    const std::vector<double>* second = nullptr;
    std::string secondName;
};

// A line (a part of one) as the run made it, for the line table.
struct RunLine {
    std::string name;
    std::size_t part = 0;
    std::size_t firstRow = 0;  // its first row with a value, in the columns
    std::size_t samples = 0;   // rows from its first to its last value
    double interval = 0.0, azimuth = 0.0;
    bool resampled = false;
};

struct RunOutcome {
    std::vector<double> values;  // per row, NaN at gaps and rows of no line
    double largestGain = 0.0;
    std::vector<RunLine> lines;  // the lines run, in order
    // The lines left out (BadLinePolicy::Skip): label and reason, in order.
    std::vector<std::pair<std::string, std::string>> skipped;
    std::vector<std::optional<double>> lineCutoffs;  // the per-line low-pass's, in lines' order
    std::vector<std::string> warnings;
    std::vector<std::string> notes;  // the run's own (a survey run's)
    std::optional<double> cutoff;    // the survey's, fixed or found (a survey run's)
};

// Each line's (part's) own automatic cut-off, in order, as the streamed
// run's first pass finds it for auto-survey (lines it would skip left out).
struct LineCutoff {
    SurveyLine line;  // its name and part
    NoiseCutoff cutoff;
};
std::vector<LineCutoff> lineCutoffs(const ColumnLines& lines, const ColumnValues& columns, const InputOptions& options,
                                    unsigned threads);

// `transform` (no plug-in) or `filter` (plugin set) over ColumnLines by the
// survey run, as the commands run them: lines read, prepared and transformed
// as the CLI's, the result per row (NaN at gaps and rows of no line), the
// lines run and left out, the run's warnings and notes, each line's own
// cut-off (per line, in order). options: the gap rules and geometry of the
// lines; onLineGeometry: a check of each line once its geometry is known
// (on a worker thread; throw InputError to stop the run), or unset.
RunOutcome runSurvey(const ColumnLines& lines, const ColumnValues& columns, const InputOptions& options,
                     SurveyRunSettings settings,
                     const std::function<void(const SurveyLine& line)>& onLineGeometry = {});

// A survey's columns for a run through the survey run, with the gap rules
// and geometry its lines were made with.
struct SurveySource {
    const ColumnLines* lines = nullptr;
    ColumnValues columns;
    InputOptions options;
};

// `transform`'s run of source's lines through the survey run: the chain,
// each line's low-pass after it, the warnings of a field nearly horizontal
// in a line's plane, of a large gain and of results that came out infinite
// (a line with none left fails with InputError); a Butterworth cut-off
// shorter than two of a line's intervals fails with InputError.
RunOutcome runChain(const std::vector<KernelSettings>& chain, const std::vector<ResolvedTransform>& steps,
                    std::optional<double> maxGain, const LowPassChoice& lowPass, PipelineOptions pipeline,
                    const SurveySource& source);

// `filter`'s run through the plug-in, on the thread that made host.
RunOutcome runPlugin(PluginHost& host, const PanelSettings& settings, const LowPassChoice& lowPass,
                     PipelineOptions pipeline, const SurveySource& source);

// The output column `transform` names for this chain and low-pass, from the
// value column's unit; `filter`'s is pseudomag_nt with the low-pass suffix.
std::string chainChannel(const std::vector<ResolvedTransform>& steps, const std::vector<KernelSettings>& chain,
                         const LowPassRequest& lowPass, const std::string& valueName);
std::string filterChannel(const LowPassRequest& lowPass);

}  // namespace brisandel::python

namespace brisandel::python {

// `spectrum`'s table: per line (part) and wavenumber, the power spectrum of
// a column, or of two the cross-spectrum; labels as the command's table
// has them. notes: each part's noise floor and cut-off, as the command
// prints them, and the parts skipped.
struct SpectrumTable {
    std::vector<std::string> names;  // the columns after "line"
    std::vector<std::string> labels;
    std::vector<std::vector<double>> columns;
    std::vector<std::string> notes;
    // The lines' own: split at long gaps, left out.
    std::vector<std::string> warnings;
};
// Made through the streamed run's line preparation, as the command makes
// it (lines, parts and labels as its table's), of columns' value or with
// columns.second its cross-spectrum.
SpectrumTable spectrumTable(const ColumnLines& lines, const ColumnValues& columns, const InputOptions& options,
                            std::size_t band, BadLinePolicy onBadLine, unsigned threads);

}  // namespace brisandel::python

#include "analysis/Poisson.h"
#include "analysis/PoissonWindows.h"

namespace brisandel::python {

// `poisson`'s windows over the lines of the gravity (made with
// keepUnusableLines) and the magnetic column (per row, its gaps NaN), as the
// command fits them and with its columns: per window centre, in the order of
// the lines' first rows, the line's name, the distance, x and y at the
// centre (with coordinates), the numeric columns named as the command names
// them (empty cells NaN) and the status.
struct PoissonRequest {
    PoissonDirections directions;
    bool solveDirection = false;
    bool trend = false;
    std::optional<double> step;  // unset: each line's interval
    double window = 0.0;
    double minCorrelation = 0.7;
    std::optional<double> minAmplitude;  // nT; unset: from each window's misfit and the line's noise
    std::optional<double> frameAzimuth;  // degrees; unset: the lines' principal direction
};
struct PoissonTable {
    std::vector<std::string> line;
    std::vector<double> distance, x, y;
    std::vector<std::string> names;
    std::vector<std::vector<double>> columns;
    std::vector<std::string> status;
    PoissonTally tally;
    double frameAzimuth = 0.0;
    std::vector<std::string> notes;  // the command's summary
    // The lines' own (split at long gaps, left out), then the gain's
    // without a low-pass.
    std::vector<std::string> warnings;
    double largestGain = NAN;  // nT per mGal at the fitted ratio; NaN: nothing fitted
};
// Fitted through the streamed run's line preparation and the library's
// one-line analysis, as the command fits them (columns.second: the
// magnetic column, its gaps NaN); a first pass over the lines where the
// frame of a solved direction or the survey's cut-off needs every line.
PoissonTable poissonTable(const ColumnLines& lines, const ColumnValues& columns, const InputOptions& options,
                          const PoissonRequest& request, const LowPassChoice& lowPass, PipelineOptions pipeline);

}  // namespace brisandel::python
