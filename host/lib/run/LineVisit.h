// Every line of a survey read and prepared as a streamed run prepares it
// (SurveyStream: the columns, geometry, gaps, resampling, long-gap parts,
// dummies, the skip policy), worked on by several threads and handed back
// in line order on the calling thread: for commands whose output is not the
// input's rows (spectra, window fits), with memory bounded by the lines in
// flight, not by the survey.
#pragma once

#include "Diagnostics.h"
#include "core/SurveyLine.h"
#include "io/LineFormat.h"

#include <any>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brisandel {

// One part of a line (the whole line unless it was split at long gaps) as
// prepared for one value column.
struct VisitedPart {
    // Its geometry; rows are indices into the line's rows (VisitedLine::
    // rows and values), empty ends trimmed.
    SurveyLine line;
    // Left out under BadLinePolicy::Skip: why (no geometry then).
    std::optional<std::string> skipped;
    // Kept aside under InputOptions::keepUnusableLines: one sample (no
    // geometry) or fewer than 2 values.
    bool unusable = false;
    bool usable() const { return !skipped && !unusable; }
};

struct VisitedLine {
    std::size_t index = 0;  // in the order of the lines' first rows
    LineRows rows;
    // Per column asked for (LineVisit::prepared, then LineVisit::read), its
    // values at the rows; NaN for gaps and the input's dummies.
    std::vector<std::vector<double>> values;
    // Per prepared column, its parts in order along the line.
    std::vector<std::vector<VisitedPart>> parts;
    // What the work made of the line, for deliver.
    std::any result;
};

struct LineVisit {
    // Value columns prepared each on its own (their parts and geometry may
    // differ); empty: the run's value column alone.
    std::vector<long> prepared;
    // Columns only read at the rows (coordinates, a second series).
    std::vector<long> read;
    unsigned threads = 1;
    // A first pass before the run proper: the warnings of long-gap splits
    // are left to that run.
    bool quiet = false;
    // Called on a worker thread for each line once prepared, several lines
    // at once; an exception fails the visit, as from this line.
    std::function<void(VisitedLine& line)> work;
    // Called on the calling thread for each line in order, as soon as its
    // work is done; the line's memory is reused afterwards.
    std::function<void(VisitedLine& line)> deliver;
};

}  // namespace brisandel
