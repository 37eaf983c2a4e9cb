/*
 * Turns a low-pass request into Butterworth kernel settings for one line. The option text is
 * parsed into a mode; the cut-off wavelength then comes from the request, from the line's own
 * power spectrum or from a survey value the caller passes in. It travels as an optional, which
 * stays unset when the line is not to be low-passed.
 */
#include "LowPass.h"

#include "Errors.h"
#include "HostMath.h"
#include "io/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brisandel {

LowPassRequest parseLowPass(const std::string& text, const char* option)
{
    LowPassRequest r;
    if (text == "auto") {
        r.mode = LowPassRequest::Mode::PerLine;
    } else if (text == "auto-survey") {
        r.mode = LowPassRequest::Mode::Survey;
    } else {
        auto v = parseNumber(text);
        // Zero, negative, infinite and NaN values are refused here, because the wavelength later
        // divides 2 pi.
        if (!v || !std::isfinite(*v) || !(*v > 0.0))
            throw InputError(std::string(option) + ": '" + text +
                             "' is not a positive wavelength, 'auto' or 'auto-survey'");
        r.mode = LowPassRequest::Mode::Fixed;
        r.wavelength = *v;
    }
    return r;
}

KernelSettings butterworthLowPass(double wavelength, double order)
{
    KernelSettings k;
    k.code = ButterworthLowPass;
    // Wavenumbers are in radians per distance unit.
    k.butterworthCutoff = kTwoPi / wavelength;
    k.butterworthOrder = order;
    return k;
}

NoiseCutoff lineCutoff(const std::vector<double>& samples, double interval)
{
    // With fewer than 4 samples no spectrum is computed; the reason set below ends up in the
    // PerLine note.
    if (samples.size() >= 4) return estimateCutoff(powerSpectrum(samples, interval));
    NoiseCutoff c;
    c.reason = "the line is too short for a spectrum";
    return c;
}

namespace {

void requireTwoIntervals(double wavelength, const SurveyLine& line, const char* option)
{
    // Two intervals are the shortest wavelength that sampling can represent (Nyquist): at an
    // interval of 25, a cut-off of 49 is refused and 50 passes.
    if (wavelength < 2.0 * line.interval)
        throw InputError(std::string(option) + ": a cut-off of " + formatNumber(wavelength) +
                         " is shorter than two sample intervals of " + lineLabel(line) + " (" +
                         formatNumber(2.0 * line.interval) + ")");
}

// 6 significant digits, as the notes give numbers.
std::string noteNumber(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

}  // namespace

LineLowPass lineLowPass(const LowPassRequest& request, const SurveyLine& line, const std::vector<double>& samples,
                        std::optional<double> survey, const char* option)
{
    LineLowPass l;
    std::optional<double> wavelength;
    switch (request.mode) {
    case LowPassRequest::Mode::Off: return l;
    case LowPassRequest::Mode::Fixed:
        requireTwoIntervals(request.wavelength, line, option);
        wavelength = request.wavelength;
        break;
    case LowPassRequest::Mode::PerLine: {
        const NoiseCutoff e = lineCutoff(samples, line.interval);
        wavelength = e.wavelength;
        l.note = lineLabel(line) + ": " +
                 (wavelength ? "low-pass cut-off " + noteNumber(*wavelength) + " (noise floor " +
                                   noteNumber(e.noiseFloor) + " squared units per rad/m)"
                             : "no low-pass: " + e.reason);
        break;
    }
    // A coarsely sampled line gets a longer cut-off here, where Fixed would throw: a survey value
    // of 60 becomes 80 at an interval of 40 and stays 60 at 25.
    case LowPassRequest::Mode::Survey:
        // The survey's cut-off holds where a line's spacing allows it.
        if (survey) wavelength = std::max(*survey, 2.0 * line.interval);
        break;
    }
    // Without a wavelength the factor stays unset as well, so the two are either both present or
    // both absent.
    if (wavelength) l.factor = butterworthLowPass(*wavelength, request.order);
    l.wavelength = wavelength;
    return l;
}

std::string surveyCutoffNote(std::optional<double> survey, std::size_t lines)
{
    return survey ? "low-pass cut-off for the survey: " + noteNumber(*survey) + " (median of the lines' own, " +
                        std::to_string(lines) + " lines)"
                  : "no low-pass: no line shows a noise floor";
}

}  // namespace brisandel
