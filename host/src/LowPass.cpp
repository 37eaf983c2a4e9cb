/*
 * Turns the text of a low-pass option into a cut-off wavelength for each line, and each wavelength
 * into a Butterworth kernel factor. Parsing gives a request; planning resolves it against the
 * prepared lines, either by taking the fixed value or by estimating from each line's power
 * spectrum, and can merge the estimates into one. The plan's wavelengths and factors are indexed
 * like input.lines, and a line left without a wavelength gets no factor.
 */
#include "LowPass.h"

#include "Errors.h"
#include "HostMath.h"
#include "io/Numbers.h"

#include <cmath>

namespace brisandel {

LowPassRequest parseLowPass(const std::string& text, const char* option)
{
    LowPassRequest r;
    if (text == "auto") {
        r.mode = LowPassRequest::Mode::PerLine;
    } else if (text == "auto-survey") {
        r.mode = LowPassRequest::Mode::Survey;
    } else {
        // Zero and negative numbers are refused along with infinities and NaN, because the
        // wavelength later becomes a divisor.
        auto v = parseNumber(text);
        if (!v || !std::isfinite(*v) || !(*v > 0.0))
            throw InputError(std::string(option) + ": '" + text +
                             "' is not a positive wavelength, 'auto' or 'auto-survey'");
        r.mode = LowPassRequest::Mode::Fixed;
        r.wavelength = *v;
    }
    return r;
}

// A wavelength of 100 gives a cut-off of 2*pi/100, about 0.063 radians per unit.
KernelSettings butterworthLowPass(double wavelength, double order)
{
    KernelSettings k;
    k.code = ButterworthLowPass;
    // Wavenumbers are in radians per distance unit.
    k.butterworthCutoff = kTwoPi / wavelength;
    k.butterworthOrder = order;
    return k;
}

LowPassPlan planLowPass(const PreparedInput& input, const LowPassRequest& request, const char* option)
{
    const std::size_t lines = input.lines.size();
    LowPassPlan plan;
    plan.wavelength.assign(lines, std::nullopt);
    plan.factor.assign(lines, std::nullopt);
    if (request.mode == LowPassRequest::Mode::Off) return plan;
    if (request.mode == LowPassRequest::Mode::Fixed) {
        for (std::size_t i = 0; i < lines; ++i) {
            const ProfileLine& line = input.lines[i];
            // The limit itself passes: at an interval of 10 a cut-off of 20 is accepted and 19
            // throws.
            if (request.wavelength < 2.0 * line.interval)
                throw InputError(std::string(option) + ": a cut-off of " + formatNumber(request.wavelength) +
                                 " is shorter than two sample intervals of " + lineLabel(line) + " (" +
                                 formatNumber(2.0 * line.interval) + ")");
            plan.wavelength[i] = request.wavelength;
        }
    } else {
        for (std::size_t i = 0; i < lines; ++i) {
            const ProfileLine& line = input.lines[i];
            const std::vector<double> v = lineSamples(line, input.values, input.table.source);
            // A line under four samples still gets an entry, so that estimates stays in step with
            // input.lines.
            plan.estimates.push_back(v.size() >= 4 ? estimateCutoff(powerSpectrum(v, line.interval)) : NoiseCutoff{});
            if (v.size() < 4) plan.estimates.back().reason = "the line is too short for a spectrum";
            plan.wavelength[i] = plan.estimates.back().wavelength;
        }
        if (request.mode == LowPassRequest::Mode::Survey) {
            // Replaces the per-line choices made above. A survey cut-off of 50 becomes 60 on a
            // line with an interval of 30; without a survey value no line is filtered.
            plan.survey = surveyCutoff(plan.estimates);
            // The survey's cut-off holds where a line's spacing allows it.
            for (std::size_t i = 0; i < lines; ++i)
                plan.wavelength[i] = plan.survey
                                         ? std::optional<double>(std::max(*plan.survey, 2.0 * input.lines[i].interval))
                                         : std::nullopt;
        }
    }
    for (std::size_t i = 0; i < lines; ++i)
        if (plan.wavelength[i]) plan.factor[i] = butterworthLowPass(*plan.wavelength[i], request.order);
    return plan;
}

}  // namespace brisandel
