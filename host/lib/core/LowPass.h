// The low-pass a run adds in the same spectrum pass as its transform: at a
// fixed cut-off wavelength, at one chosen from each line's own spectrum, or
// at one chosen for the whole survey (analysis/LinePower.h tells how).
#pragma once

#include "KernelCall.h"
#include "LineInput.h"
#include "analysis/LinePower.h"

#include <optional>
#include <string>
#include <vector>

namespace brisandel {

struct LowPassRequest {
    enum class Mode { Off, Fixed, PerLine, Survey };
    Mode mode = Mode::Off;
    double wavelength = 0.0;  // Mode::Fixed: the cut-off (the lines' distance unit)
    double order = 4.0;       // the Butterworth order, > 0
};

// "auto" (each line its own), "auto-survey" (one for all lines) or a
// positive wavelength; throws InputError naming the option.
LowPassRequest parseLowPass(const std::string& text, const char* option);

// The Butterworth low-pass factor at a cut-off wavelength.
KernelSettings butterworthLowPass(double wavelength, double order);

// A line's own low-pass in a run streamed line by line: at the fixed
// cut-off (refused, naming the option, where it is shorter than two of the
// line's sample intervals), at the cut-off from the line's own samples
// (PerLine), or at the survey's (Survey; from a first pass over every
// line: unset when no line showed a noise floor), with the note said of
// the line (PerLine only).
struct LineLowPass {
    std::optional<KernelSettings> factor;
    std::string note;
    std::optional<double> wavelength;  // the cut-off, when there is one
};
LineLowPass lineLowPass(const LowPassRequest& request, const SurveyLine& line, const std::vector<double>& samples,
                        std::optional<double> survey, const char* option);

// A line's own cut-off from its samples (gaps filled, trend removed), as
// the first pass finds it.
NoiseCutoff lineCutoff(const std::vector<double>& samples, double interval);

// The note of the survey's cut-off, from the lines' own.
std::string surveyCutoffNote(std::optional<double> survey, std::size_t lines);

}  // namespace brisandel
