// `brisandel transform`: any of the kernel's fifteen transforms, called
// directly (not through the plug-in), with each code's inputs in the user's
// terms.
#pragma once

#include "Commands.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace brisandel {

struct TransformInfo {
    const char* name;            // the readable name users type
    std::int32_t code;           // the kernel's type code (induced variant for 41/51)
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
    std::int32_t code = 0;
    bool arbitrary = false;
};
ResolvedTransform resolveTransform(std::string_view type, bool arbitrary);

// Everything a kernel run needs besides the spectrum and the line's own
// interval and azimuth, in the kernel's terms.
struct KernelSettings {
    std::int32_t code = 0;
    std::int32_t magMode = 1;
    double fieldDeclination = 0, fieldInclination = 90, fieldIntensity = 50000;
    double magDeclination = 0, magInclination = 90;
    double auxDeclination = 0, auxInclination = 0;
    double continuationBase = 0, depthTop = 0, depthBottom = 0;
    double derivativeOrder = 1, butterworthOrder = 0, butterworthCutoff = 0;
    double density = 0, magnetization = 0;
    // The kernel's output times this is in the command's unit.
    double outputScale = 1.0;
};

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

// Throws InputError naming --max-gain unless it is unset or positive.
void checkMaxGain(std::optional<double> maxGain);

// Multiplies the spectrum by the code's factor, capped at maxGain in
// magnitude (phase kept) when maxGain is set.
void applyTransform(const KernelSettings& settings, SpectrumBin* bins, std::int32_t n, double sampleInterval,
                    double lineAzimuth, std::optional<double> maxGain);

// A chain: the product of the factors, in the order given, applied in one
// pass; maxGain caps the product. One element is applyTransform.
void applyTransforms(std::span<const KernelSettings> chain, SpectrumBin* bins, std::int32_t n, double sampleInterval,
                     double lineAzimuth, std::optional<double> maxGain);

// What the chain makes of the straight line m + s i taken out before the
// transform (i in samples): gain (m + s i) + slopePerInterval s / interval.
struct TrendRule {
    double gain = 1.0;
    double slopePerInterval = 0.0;
};
TrendRule chainTrend(std::span<const KernelSettings> chain, std::optional<double> maxGain);

// Every line of the input through the chain, as `transform` runs it: the
// kernel on the pipeline's workers, the trend put back by chainTrend. The
// pipeline's padding, threads and progress are the caller's.
std::vector<double> transformLines(const PreparedInput& input, std::span<const KernelSettings> chain,
                                   std::optional<double> maxGain, PipelineOptions pipeline);

class TransformCommand {
public:
    using ProfileOptionAdder =
        std::function<void(InputOptions&, std::string&, PadOptions&, std::string&, std::string&, const std::string&)>;
    void addOptions(CLI::App* cmd, const ProfileOptionAdder& addProfileOptions);
    int run(const GlobalOptions& global);

private:
    InputOptions input_;
    std::string output_, plot_, name_, type_, magType_;
    PadOptions pad_;
    TransformInputs inputs_;
    std::optional<double> maxGain_;
    bool list_ = false;
};

}  // namespace brisandel
