// One survey line's spectra as `spectrum` makes them from a line the
// streamed run prepared (SurveyStream::visitLines), for every face: the
// power spectrum of each part of a column, or two columns' cross-spectrum
// over the stretches both have, with each part's noise floor and cut-off.
#pragma once

#include "run/Diagnostics.h"
#include "core/LineInput.h"
#include "run/LineVisit.h"
#include "LinePower.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brisandel {

// The stretches of each line that both columns have, as pairs of lines on
// the same rows: a long gap in one column splits the line there for both.
// A line with no such stretch comes back with an empty B.
std::vector<std::pair<SurveyLine, SurveyLine>> sharedParts(const std::vector<SurveyLine>& a,
                                                           const std::vector<SurveyLine>& b);

struct LineSpectra {
    struct Part {
        SurveyLine line;
        PowerSpectrum spectrum;              // one column's
        std::optional<CrossSpectrum> cross;  // two columns'
        NoiseCutoff cut;
        bool skipped = false;  // no stretch shared with the second column
    };
    std::vector<Part> parts;
    // Each part's noise floor and cut-off (notes), the parts skipped
    // (warnings), in order.
    std::vector<Diagnostic> notes;
};

// The line's spectra: of prepared column 0, or with two (nameB: column 1's
// name) their cross-spectrum; band wavenumbers averaged per estimate.
// Throws InputError (a part of fewer than 4 samples; one without a shared
// stretch under BadLinePolicy::Fail).
LineSpectra lineSpectra(const VisitedLine& line, bool two, const std::string& nameB, const std::string& source,
                        std::size_t band, BadLinePolicy onBadLine);

// A part's label in the table: the line's name (its count among the parts
// written when unnamed), "_partK" for a part of a split line.
std::string spectrumLabel(const SurveyLine& line, std::size_t count);

}  // namespace brisandel
