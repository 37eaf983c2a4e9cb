// A Poisson analysis line by line: the magnetic column through the
// gravity's low-pass, and the window table: the windows' centres and
// coordinates, their fits, depth scales, statuses and fixed-frame
// directions, and the table's columns. The command line and the Python
// module both make their tables with these, so the two give the same
// values.
#pragma once

#include "core/LineInput.h"
#include "run/LineVisit.h"
#include "core/LowPass.h"
#include "core/Pipeline.h"
#include "core/SurveyLine.h"
#include "Poisson.h"
#include "SpilledValues.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brisandel {

// One line's windows, ready to write.
struct LineWindows {
    const SurveyLine* line = nullptr;
    std::vector<double> centres;  // distance along the line from its first station
    std::vector<double> x, y;     // at the centres; empty without coordinates
    std::vector<PoissonFit> fits;
    std::vector<double> depthScales;  // per window, the gravity anomaly's half-width
    std::vector<double> frame;        // per window, the direction seen toward the frame azimuth
    std::vector<WindowStatus> status;
};

// How the windows are fitted and judged.
struct PoissonWindowOptions {
    double window = 0.0;
    std::optional<double> step;  // unset: each line's interval
    std::string stepText;        // the step as given, for messages
    bool solveDirection = false;
    bool trend = false;
    double minCorrelation = 0.7;
    double minAmplitude = NAN;  // nT; NaN: from each window's misfit and the line's noise
    double frameAzimuth = 0.0;  // degrees; only with the direction
};

// The series the fits take, per row of the table (all the same size).
// magnetic is the line as fitted (low-passed with the gravity's anomaly when
// that is), measured as read (its noise level); first and second the unit
// pseudo-magnetic anomalies (second only with the direction); gravity the
// gravity column (the depth scales); x and y null without coordinates.
struct PoissonSeries {
    const std::vector<double>* magnetic = nullptr;
    const std::vector<double>* measured = nullptr;
    const std::vector<double>* first = nullptr;
    const std::vector<double>* second = nullptr;
    const std::vector<double>* gravity = nullptr;
    const std::vector<double>* x = nullptr;
    const std::vector<double>* y = nullptr;
};

// A column's values at a line's rows.
std::vector<double> atRows(const SurveyLine& line, const std::vector<double>& values);

// A line's windows. A line left out of the transform (transformed false)
// gets its centres and empty windows; a line of one sample one empty window
// at it. Throws InputError where the step would make far more windows than
// the line has samples.
LineWindows fitLineWindows(const SurveyLine& line, bool transformed, const PoissonSeries& series,
                           const PoissonWindowOptions& options);

// One survey line's analysis as a run that meets the lines one at a time
// (SurveyStream::visitLines) makes it, on the calling thread: each part
// of the gravity (parts: as prepared for it; rows index the line's rows)
// through the unit pseudo-magnetic transform with its directions and
// low-pass, the magnetic line through the same low-pass, the windows
// fitted.
class FftPlans;
struct PoissonLineSettings {
    PoissonWindowOptions windows;
    PipelineOptions pipeline;  // its pad; one line runs on the calling thread
    LowPassRequest lowPass;
    std::optional<double> surveyCutoff;  // LowPassRequest::Mode::Survey: from a first pass
    std::string source;                  // for messages
};
struct PoissonLineFit {
    std::vector<SurveyLine> lines;              // the parts in the table (skipped ones are not)
    std::vector<bool> transformed;              // per part: false for one kept aside (too few values)
    std::vector<LineWindows> windows;           // per part; each points into lines
    std::vector<double> magnetic;               // per row of the line: as fitted (low-passed with the gravity)
    std::vector<double> first, second;          // per row: the unit anomalies (see unitPseudoMagneticLines)
    std::vector<PoissonDirections> directions;  // per transformed part
    std::vector<std::string> lowPassNotes;      // LowPassRequest::Mode::PerLine: per transformed part
    std::vector<double> cutoffs;                // PerLine: the cut-offs found
    double unitGain = 0.0;                      // the largest largestUnitGain of the parts
};
// directions(k): the k-th transformed part's. x and y null without
// coordinates. Throws InputError as fitLineWindows and the low-pass do.
PoissonLineFit poissonLine(const std::vector<VisitedPart>& parts, const std::vector<double>& gravity,
                           const std::vector<double>& magnetic, const std::vector<double>* x,
                           const std::vector<double>* y,
                           const std::function<PoissonDirections(std::size_t)>& directions,
                           const PoissonLineSettings& settings, FftPlans& plans);

// The table's columns after the line, the distance and the coordinates.
enum class PoissonColumn {
    Ratio,
    RatioError,
    Intercept,
    Correlation,
    Direction,
    DirectionError,
    ApparentInclination,
    Trend,
    Misfit,
    MagneticRange,
    PseudoRange,
    Samples,
    DepthScale,
    WindowShort,
    Status,
};

std::vector<PoissonColumn> poissonColumns(bool direction, bool trend);

const char* poissonColumnName(PoissonColumn column);

// Window c's value in a column, NaN where the table leaves the cell empty:
// the samples only of a fitted window, the depth scale where it is finite,
// window_short 1 or 0 where the depth scale is known. Status has no number
// (NaN): its text is statusName's.
double poissonCell(const LineWindows& windows, std::size_t c, PoissonColumn column, double window);

// The windows' counts over the lines: all, fitted, counted as fits, too
// small in amplitude, fits in short windows, fits with a negative ratio;
// and the |ratio| of the fits (in a temporary file: one per window) and of
// the best-correlated fitted window.
struct PoissonTally {
    std::size_t total = 0, fitted = 0, good = 0, small = 0, shortWindows = 0, negative = 0;
    SpilledValues fitRatios;
    double bestCorrelation = -1.0, bestRatio = NAN;
    void add(const LineWindows& windows, double window);
};

// The pseudo-magnetic transform's largest gain for a body of the fits'
// median |ratio| (where none fits, the best-correlated window's: noise in
// the pseudo-magnetic anomaly pulls a ratio down, so this is low if
// anything), nT per mGal: how much of the gravity's noise at the shortest
// wavelengths reaches the fitted anomaly. Over the lines, each with its
// directions and low-pass (null: none). NaN where no window is fitted.
struct PoissonGain {
    double gain = NAN;
    double ratio = NAN;     // the ratio it is for, A m^2/kg
    bool fromFits = false;  // the fits' median, not the best-correlated window's
    // What the gain is of, for the warning.
    std::string subject() const;
};
// From the largest unit gain over the lines (largestUnitGain of each, with
// its directions and low-pass), for a run that meets the lines one at a time.
PoissonGain poissonGain(double unitGain, const PoissonTally& tally);

// The run's notes: how many windows fit and why the others do not, how many
// fits lie in short windows, the frame of the apparent inclination (with the
// direction), and with the magnetization taken along the field (induced) a
// hint where fits have negative ratios.
std::vector<std::string> poissonSummary(const PoissonTally& tally, const PoissonWindowOptions& options, bool induced);

}  // namespace brisandel
