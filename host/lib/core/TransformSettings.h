// The kernel's fifteen transforms in the user's terms: their names, the
// inputs each reads, and the conversion of those inputs into the kernel's
// arguments; shared by every host that calls the kernel directly.
#pragma once

#include "KernelCall.h"
#include "LineInput.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brisandel {

struct TransformInfo {
    const char* name;            // the readable name users type
    TransformType code;          // the kernel's code (the induced variant for 41/51)
    std::int32_t arbitraryCode;  // the code with --mag-type arbitrary; 0 when the same
    const char* inputs;          // options the code reads, for --list
    const char* unit;            // output unit, for --list
    const char* channel;         // default output column
};

const std::vector<TransformInfo>& transformTable();

// A name or a code number; throws InputError naming --type. Sets code to
// the kernel code, taking --mag-type arbitrary (or a code 42/52) into account.
struct ResolvedTransform {
    const TransformInfo* info = nullptr;
    TransformType code = Continuation;
    bool arbitrary = false;
};
ResolvedTransform resolveTransform(std::string_view type, bool arbitrary);

// What the user gave, in the user's terms.
struct TransformInputs {
    std::optional<double> height, order, cutoff, top, bottom;
    std::optional<double> fieldDeclination, fieldInclination, fieldIntensity;
    std::optional<double> magDeclination, magInclination, auxDeclination, auxInclination;
    std::optional<double> density, susceptibility;
};

// The conversions: continuation height (positive up) to depthTop minus
// continuationBase; cut-off wavelength to wavenumber 2 pi / wavelength;
// susceptibility (CGS) to magnetization k F / 100 A/m. Throws InputError for
// a missing or meaningless input of the chosen code.
KernelSettings kernelSettings(const ResolvedTransform& transform, const TransformInputs& inputs);

// Smallest |theta| of the field (and magnetization) directions on a line of
// this azimuth; theta = V.z + i sign(k) V.x is where reduction to the pole
// and pseudo-gravity divide.
double smallestTheta(const KernelSettings& settings, double lineAzimuth);

// Whether the step amplifies short wavelengths without bound (downward
// continuation, a derivative of order 1 or more, the pseudo-magnetic
// transform): then a large gain is worth a warning.
bool amplifiesShortWavelengths(const KernelSettings& settings);
// The largest gain, without a low-pass, above which every face warns that
// noise becomes most of the result.
inline constexpr double kGainWarning = 1000.0;

// Throws InputError naming --max-gain unless it is unset or positive.
void checkMaxGain(std::optional<double> maxGain);

// The unit of a value column: the one given (--unit), else the suffix of its
// name when it is a known unit ("bouguer_mgal": "mgal"), else "".
std::string columnUnit(const std::string& columnName, const std::string& given);

// The output column's name for a transform of a column in this unit: the
// table's channel, with the unit where the transform keeps the input's
// ("continued_mgal") or divides it by metres ("vertical_derivative_mgal_per_m").
std::string transformChannel(const TransformInfo& info, const KernelSettings& settings, const std::string& unit);

// The output's unit for a transform of values in this unit (as written,
// "nT"): the same where the transform keeps it, per metre (UDUNITS' "nT/m",
// "nT m-2") for derivatives; "" where unknown (unit "", or a transform into
// another quantity).
std::string transformUnit(const TransformInfo& info, const KernelSettings& settings, const std::string& unit);

// Whether the transform divides by theta, so that a field nearly horizontal
// in the line's plane amplifies it.
bool dividesByTheta(TransformType code);
// How many factors theta the transform divides by (the components 1, the
// reductions and pseudo-gravity 2): its gain grows as 1 / theta^power.
int thetaPower(TransformType code);

// Multiplies the spectrum by the code's factor, capped at maxGain in
// magnitude (phase kept) when maxGain is set, and divides by n.
void applyTransform(const KernelSettings& settings, SpectrumBin* bins, std::int32_t n, double sampleInterval,
                    double lineAzimuth, std::optional<double> maxGain);

// A chain: the product of the factors, in the order given, applied in one
// pass; maxGain caps the product. One element is applyTransform. With
// largestGain, the largest magnitude the product (capped, in the output's
// unit per the input's) gives any bin is stored there.
void applyTransforms(std::span<const KernelSettings> chain, SpectrumBin* bins, std::int32_t n, double sampleInterval,
                     double lineAzimuth, std::optional<double> maxGain, double* largestGain = nullptr);

// The largest magnitude of the bins, NaN left out (0 for none).
double largestMagnitude(const SpectrumBin* bins, std::int32_t n);
// The largest |out[j] / in[j]| over the bins where in[j] is not zero (its
// square at least DBL_MIN): a factor's gain read off one spectrum it was
// applied to. 0 when every bin of in is zero.
double largestRatio(const SpectrumBin* out, const SpectrumBin* in, std::int32_t n);

// What the chain makes of the straight line m + s i taken out before the
// transform (i in samples): gain (m + s i) + slopePerInterval s / interval.
// The slope's part comes from the derivatives along the line the factors
// hold (a first derivative, a magnetic layer), so it depends on the line's
// azimuth where they have a direction. The pseudo-magnetic transform takes
// a straight line to zero, as the plug-in's filter does.
struct TrendRule {
    double gain = 1.0;
    double slopePerInterval = 0.0;
};
TrendRule chainTrend(std::span<const KernelSettings> chain, std::optional<double> maxGain, double lineAzimuth = 0.0);

// The chain for lines from anywhere (a streamed survey): sets what it needs in pipeline; lineAt(i) is line i's
// geometry, asked for on worker threads. The largest gain of any bin goes
// to *largestGain (unless null) as lines are done. chain and largestGain
// must outlive the operation.
// lineFactorOf, when set, gives a line's own factor after the chain (a
// low-pass from its spectrum; unset: none), as ChainRun::lineAfter does.
LineOperation
transformOperation(std::span<const KernelSettings> chain, std::optional<double> maxGain, PipelineOptions& pipeline,
                   std::function<const SurveyLine&(std::size_t)> lineAt, double* largestGain = nullptr,
                   std::function<const std::optional<KernelSettings>&(const SurveyLine&)> lineFactorOf = {});

}  // namespace brisandel
