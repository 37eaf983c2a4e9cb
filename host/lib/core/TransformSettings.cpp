#include "TransformSettings.h"

#include "Errors.h"
#include "HostMath.h"
#include "io/Numbers.h"

#include <memory>
#include <mutex>
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <span>
#include <stdexcept>

namespace brisandel {

const std::vector<TransformInfo>& transformTable()
{
    static const std::vector<TransformInfo> table = {
        {"continuation", Continuation, 0, "`height` (m, positive up)", "input's unit", "continued"},
        {"along-line-derivative", AlongLineDerivative, 0, "`order` [1]", "input's unit per m^order",
         "along_line_derivative"},
        {"vertical-derivative", VerticalDerivative, 0, "`order` [1]", "input's unit per m^order",
         "vertical_derivative"},
        {"horizontal-component", HorizontalComponent, 0, "field direction", "nT (from a total-field anomaly in nT)",
         "horizontal_component_nt"},
        {"vertical-component", VerticalComponent, 0, "field direction", "nT (from a total-field anomaly in nT)",
         "vertical_component_nt"},
        {"reduce-to-pole", ReduceToPoleInduced, ReduceToPoleArbitrary,
         "field direction; magnetization direction with `mag_type=arbitrary`", "nT", "reduced_to_pole_nt"},
        {"reduce-to-equator", ReduceToEquatorInduced, ReduceToEquatorArbitrary,
         "field direction; `aux_declination`, `aux_inclination` (the equatorial field); magnetization "
         "direction with `mag_type=arbitrary`",
         "nT", "reduced_to_equator_nt"},
        {"pseudo-gravity", PseudoGravity, 0,
         "field direction and intensity, `density` (kg/m^3), `susceptibility` (CGS)", "mGal (from nT)",
         "pseudo_gravity_mgal"},
        {"pseudo-magnetic", PseudoMagnetic, 0,
         "field direction and intensity, `density` (kg/m^3), `susceptibility` (CGS)", "nT (from mGal)", "pseudomag_nt"},
        {"magnetic-layer", MagneticLayer, 0, "field and magnetization directions, `top`, `bottom` (m, positive down)",
         "nT (from a magnetization profile in A/m)", "magnetic_layer_nt"},
        {"gravity-layer", GravityLayer, 0, "`top`, `bottom` (m, positive down)",
         "mGal (from a density contrast in kg/m^3)", "gravity_layer_mgal"},
        {"lowpass", ButterworthLowPass, 0, "`cutoff` (wavelength, m), `order` [4]", "input's unit", "lowpass"},
        {"highpass", ButterworthHighPass, 0, "`cutoff` (wavelength, m), `order` [4]", "input's unit", "highpass"},
    };
    return table;
}

ResolvedTransform resolveTransform(std::string_view type, bool arbitrary)
{
    ResolvedTransform r;
    auto number = parseNumber(type);
    for (const auto& t : transformTable()) {
        bool byName = type == t.name;
        bool byCode =
            number && (*number == static_cast<double>(t.code) || (t.arbitraryCode && *number == t.arbitraryCode));
        if (!byName && !byCode) continue;
        r.info = &t;
        r.arbitrary = arbitrary || (byCode && t.arbitraryCode && *number == t.arbitraryCode);
        r.code = r.arbitrary && t.arbitraryCode ? static_cast<TransformType>(t.arbitraryCode) : t.code;
        return r;
    }
    std::string names;
    for (const auto& t : transformTable()) {
        if (!names.empty()) names += ", ";
        names += t.name;
    }
    throw InputError("`type`: '" + std::string(type) + "' is no transform; the transforms are " + names);
}

namespace {

double need(const std::optional<double>& v, const char* option, const char* name)
{
    if (!v) throw InputError(std::string(name) + " needs " + option);
    return *v;
}

}  // namespace

KernelSettings kernelSettings(const ResolvedTransform& t, const TransformInputs& in)
{
    KernelSettings k;
    k.code = t.code;
    k.magMode = t.arbitrary ? 2 : 1;
    const char* name = t.info->name;
    // Taken silently, a magnetization direction would be ignored.
    if (!t.arbitrary && (in.magDeclination || in.magInclination))
        throw InputError("`mag_declination` and `mag_inclination` need `mag_type=arbitrary`");
    // Directions default to a vertical field (the pole), which leaves every
    // directional code harmless until the user says otherwise.
    k.fieldDeclination = in.fieldDeclination.value_or(0.0);
    k.fieldInclination = in.fieldInclination.value_or(90.0);
    k.fieldIntensity = in.fieldIntensity.value_or(50000.0);
    k.magDeclination = in.magDeclination.value_or(k.fieldDeclination);
    k.magInclination = in.magInclination.value_or(k.fieldInclination);
    k.auxDeclination = in.auxDeclination.value_or(k.fieldDeclination);
    k.auxInclination = in.auxInclination.value_or(0.0);
    switch (t.code) {
    case Continuation:
        // The kernel continues by e^(|k| h) with h = depthTop - continuationBase
        // (depths positive down); a height up is a negative h.
        k.continuationBase = 0.0;
        k.depthTop = -need(in.height, "`height`", name);
        break;
    case AlongLineDerivative:
    case VerticalDerivative:
        k.derivativeOrder = in.order.value_or(1.0);
        // A negative order integrates: its factor is infinite at k = 0, and
        // every value comes out NaN.
        if (k.derivativeOrder < 0.0)
            throw InputError("`order`: " + std::string(name) + " of order " + formatNumber(k.derivativeOrder) +
                             " makes every value NaN; the order must be 0 or more");
        break;
    case HorizontalComponent:
    case VerticalComponent:
    case ReduceToPoleInduced:
    case ReduceToPoleArbitrary:
    case ReduceToEquatorInduced:
    case ReduceToEquatorArbitrary:
        if (!in.fieldDeclination || !in.fieldInclination)
            throw InputError(std::string(name) + " needs `field_declination` and `field_inclination`");
        if (t.arbitrary && (!in.magDeclination || !in.magInclination))
            throw InputError(std::string(name) +
                             " with `mag_type=arbitrary` needs `mag_declination` and `mag_inclination`");
        break;
    case PseudoGravity:
    case PseudoMagnetic: {
        if (!in.fieldDeclination || !in.fieldInclination)
            throw InputError(std::string(name) + " needs `field_declination` and `field_inclination`");
        double f = need(in.fieldIntensity, "`field_intensity`", name);
        double s = need(in.susceptibility, "`susceptibility`", name);
        k.density = need(in.density, "`density`", name);
        if (k.density == 0.0 || s == 0.0 || f == 0.0)
            throw InputError(std::string(name) + " needs a non-zero `density`, `susceptibility` and `field_intensity`");
        // Induced magnetization of a CGS susceptibility k in a field of F nT:
        // J = 4 pi k H with H = F 1e-9 / mu0, which is k F / 100 A/m.
        k.magnetization = s * f / 100.0;
        break;
    }
    case MagneticLayer:
    case GravityLayer: {
        // The kernel's layer factor for code 71 carries no mu0 / 4 pi: for a
        // magnetization in A/m its output times 1e-7 T m/A is tesla, so times
        // 100 it is nT.
        if (t.code == MagneticLayer) k.outputScale = 1e-7 * 1e9;
        k.depthTop = need(in.top, "`top`", name);
        k.depthBottom = need(in.bottom, "`bottom`", name);
        if (!(k.depthBottom > k.depthTop)) throw InputError(std::string(name) + " needs `bottom` below `top`");
        if (t.code == MagneticLayer && k.depthTop < 0.0)
            throw InputError(std::string(name) + " needs `top` at or below 0");
        break;
    }
    case ButterworthLowPass:
    case ButterworthHighPass: {
        double wavelength = need(in.cutoff, "`cutoff`", name);
        if (!(wavelength > 0.0)) throw InputError("`cutoff` must be a positive wavelength");
        // Wavenumbers are in radians per distance unit.
        k.butterworthCutoff = kTwoPi / wavelength;
        k.butterworthOrder = in.order.value_or(4.0);
        // An order of 0 passes everything by half, a negative one turns the
        // filter into its opposite.
        if (!(k.butterworthOrder > 0.0))
            throw InputError("`order`: the Butterworth order of " + std::string(name) + " must be positive, not " +
                             formatNumber(k.butterworthOrder));
        break;
    }
    }
    return k;
}

bool amplifiesShortWavelengths(const KernelSettings& k)
{
    switch (k.code) {
    case Continuation: return k.depthTop - k.continuationBase > 0.0;
    case AlongLineDerivative:
    case VerticalDerivative: return k.derivativeOrder >= 1.0;
    case PseudoMagnetic: return true;
    default: return false;
    }
}

double smallestTheta(const KernelSettings& k, double lineAzimuth)
{
    auto theta = [&](double d, double i) {
        ProfileDirection v = ProjectDirection(d, i, lineAzimuth);
        return std::hypot(v.x, v.z);
    };
    double t = theta(k.fieldDeclination, k.fieldInclination);
    // With its own direction the magnetization's theta divides too: in the
    // reduction to the pole and, in this kernel, in pseudo-gravity.
    if (k.magMode == 2 &&
        (k.code == ReduceToPoleArbitrary || k.code == ReduceToEquatorArbitrary || k.code == PseudoGravity))
        t = std::min(t, theta(k.magDeclination, k.magInclination));
    return t;
}

std::string columnUnit(const std::string& columnName, const std::string& given)
{
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    if (!given.empty()) {
        std::string u = lower(given);
        // "A/m" and "mGal/m" as a column name can carry them.
        for (std::size_t at; (at = u.find('/')) != std::string::npos;) u.replace(at, 1, "_per_");
        return u;
    }
    static const char* const units[] = {"mgal", "ugal", "gu", "nt", "pt", "am", "m", "ft"};
    const std::size_t at = columnName.find_last_of("_ ");
    if (at == std::string::npos) return {};
    const std::string suffix = lower(columnName.substr(at + 1));
    for (const char* u : units)
        if (suffix == u) return suffix;
    return {};
}

std::string transformChannel(const TransformInfo& info, const KernelSettings& settings, const std::string& unit)
{
    std::string channel = info.channel;
    if (unit.empty()) return channel;
    switch (settings.code) {
    case Continuation:
    case ButterworthLowPass:
    case ButterworthHighPass: return channel + "_" + unit;
    case AlongLineDerivative:
    case VerticalDerivative: {
        if (settings.derivativeOrder == 0.0) return channel + "_" + unit;
        std::string per = channel + "_" + unit + "_per_m";
        return settings.derivativeOrder == 1.0 ? per : per + formatNumber(settings.derivativeOrder);
    }
    default: return channel;
    }
}

std::string transformUnit(const TransformInfo& info, const KernelSettings& settings, const std::string& unit)
{
    (void)info;
    if (unit.empty()) return {};
    switch (settings.code) {
    case Continuation:
    case ButterworthLowPass:
    case ButterworthHighPass:
    case HorizontalComponent:
    case VerticalComponent:
    case ReduceToPoleInduced:
    case ReduceToPoleArbitrary:
    case ReduceToEquatorInduced:
    case ReduceToEquatorArbitrary: return unit;
    case AlongLineDerivative:
    case VerticalDerivative:
        if (settings.derivativeOrder == 0.0) return unit;
        if (settings.derivativeOrder == 1.0) return unit + "/m";
        return unit + " m-" + formatNumber(settings.derivativeOrder);
    default: return {};
    }
}

bool dividesByTheta(TransformType code) { return thetaPower(code) > 0; }

int thetaPower(TransformType code)
{
    switch (code) {
    case HorizontalComponent:
    case VerticalComponent: return 1;
    case PseudoGravity:
    case ReduceToPoleInduced:
    case ReduceToPoleArbitrary:
    case ReduceToEquatorInduced:
    case ReduceToEquatorArbitrary: return 2;
    default: return 0;
    }
}

namespace {

// The factor at zero wavenumber, in the command's unit: what becomes of a
// constant (0 when the kernel leaves it undefined or complex).
double zeroGain(const KernelSettings& k)
{
    const SpectrumBin zero = zeroWavenumberFactor(k);
    return std::isfinite(zero.re) && zero.im == 0.0 ? zero.re * k.outputScale : 0.0;
}

// The kernel's factor (i k)^0 is 1 at every k but 0, where it gives 0; the
// zeroth derivative is the identity there too, or the padded line's mean
// would be lost.
void runFactor(const KernelSettings& k, SpectrumBin* bins, std::int32_t n, double sampleInterval, double lineAzimuth)
{
    const SpectrumBin zero = bins[0];
    callKernel(k, bins, bins, n, sampleInterval, lineAzimuth);
    if (k.code == AlongLineDerivative && k.derivativeOrder == 0.0) bins[0] = zero;
}

// What the factor makes of a straight line's slope b (per metre) besides
// its zero-wavenumber gain: a factor whose imaginary part is c k near k = 0
// holds c times the derivative along the line, which turns b s into the
// constant c b (the magnetic layer's factor 2 pi theta_F theta_M D has
// c = 2 pi (F.x M.z + F.z M.x) (bottom - top): a magnetization growing
// along the line gives a uniform field). Found from the
// factor at two tiny wavenumbers; where Im F / k is not the same at both (a
// Hilbert-like sign(k) part, a power of k other than 1), a straight line
// has no transform of its own, and 0 is returned.
double slopeCoefficient(const KernelSettings& k, double lineAzimuth)
{
    // A straight line in gravity is taken for a regional: its pseudo-magnetic
    // part, a constant, is left out like the base level of a magnetic survey,
    // as the plug-in's filter leaves it out.
    if (k.code == PseudoMagnetic) return 0.0;
    // Eight bins whose wavenumber step is epsilon: bins 1 and 2 hold
    // epsilon and 2 epsilon.
    constexpr double epsilon = 1e-7;  // rad/m: a wavelength of 60,000 km
    constexpr std::int32_t n = 8;
    std::vector<SpectrumBin> f(static_cast<std::size_t>(n), SpectrumBin{1.0, 0.0});
    callKernel(k, f.data(), f.data(), n, kTwoPi / (n * epsilon), lineAzimuth);
    const double c1 = f[1].im / epsilon, c2 = f[2].im / (2.0 * epsilon);
    if (!std::isfinite(c1) || !std::isfinite(c2)) return 0.0;
    // Relative agreement to 1e-3 allows the curvature of a layer's factor
    // over kilometres of depth at these wavenumbers.
    if (!(std::fabs(c1 - c2) <= 1e-3 * std::max(std::fabs(c1), std::fabs(c2)))) return 0.0;
    // Im F / k at k = 0, its linear change over epsilon taken out.
    return (2.0 * c1 - c2) * k.outputScale;
}

}  // namespace

void checkMaxGain(std::optional<double> maxGain)
{
    if (maxGain && !(*maxGain > 0.0)) throw InputError("`max_gain` must be positive");
}

void applyTransform(const KernelSettings& k, SpectrumBin* bins, std::int32_t n, double sampleInterval,
                    double lineAzimuth, std::optional<double> maxGain)
{
    applyTransforms(std::span(&k, 1), bins, n, sampleInterval, lineAzimuth, maxGain);
}

double largestRatio(const SpectrumBin* out, const SpectrumBin* in, std::int32_t n)
{
    // By squared magnitudes, a division only for a new largest and one
    // square root at the end; NaN is passed over.
    double largest = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        const double a = in[j].re * in[j].re + in[j].im * in[j].im;
        if (!(a >= DBL_MIN)) continue;
        const double b = out[j].re * out[j].re + out[j].im * out[j].im;
        if (b > largest * a) largest = std::max(largest, b / a);
    }
    return std::sqrt(largest);
}

double largestMagnitude(const SpectrumBin* bins, std::int32_t n)
{
    // Compared by squares, so that only the largest bin takes a hypot;
    // squares that underflow or overflow are compared exactly. Four lanes
    // of bins side by side, each comparison waiting on its own lane's last
    // only; the largest square's first bin wins, as in one pass in order.
    constexpr int kLanes = 4;
    double largest = 0.0, squares[kLanes] = {};
    std::int32_t at[kLanes] = {-1, -1, -1, -1};
    auto visit = [&](int lane, std::int32_t j) {
        const SpectrumBin f = bins[j];
        const double square = f.re * f.re + f.im * f.im;
        if (square >= DBL_MIN && square <= DBL_MAX) {
            if (square > squares[lane]) {
                squares[lane] = square;
                at[lane] = j;
            }
        } else {
            const double m = std::hypot(f.re, f.im);
            if (m > largest) largest = m;
        }
    };
    std::int32_t j = 0;
    for (; j + kLanes <= n; j += kLanes)
        for (int lane = 0; lane < kLanes; ++lane) visit(lane, j + lane);
    for (; j < n; ++j) visit(0, j);
    int best = 0;
    for (int lane = 1; lane < kLanes; ++lane)
        if (at[lane] >= 0 &&
            (at[best] < 0 || squares[lane] > squares[best] || (squares[lane] == squares[best] && at[lane] < at[best])))
            best = lane;
    if (at[best] >= 0) largest = std::max(largest, std::hypot(bins[at[best]].re, bins[at[best]].im));
    return largest;
}

void applyTransforms(std::span<const KernelSettings> chain, SpectrumBin* bins, std::int32_t n, double sampleInterval,
                     double lineAzimuth, std::optional<double> maxGain, double* largestGain)
{
    // The product's own scale, for the gain: what a bin of the input
    // becomes in the output's unit.
    double scale = 1.0;
    for (const KernelSettings& k : chain) scale *= k.outputScale;
    // An inverse FFT of the factor times the spectrum is n times too large;
    // then each step's own scale, in the chain's order. One pass over the
    // bins, each bin's operations in the order of a pass per step.
    const double count = static_cast<double>(n);
    std::vector<double> scales;
    for (const KernelSettings& k : chain)
        if (k.outputScale != 1.0) scales.push_back(k.outputScale);
    auto finish = [&scales, count](SpectrumBin& b) {
        b.re /= count;
        b.im /= count;
        for (const double s : scales) {
            b.re *= s;
            b.im *= s;
        }
    };
    if (!maxGain && !largestGain) {
        for (const KernelSettings& k : chain) runFactor(k, bins, n, sampleInterval, lineAzimuth);
        for (std::int32_t j = 0; j < n; ++j) finish(bins[j]);
    } else {
        // The factor itself, from a spectrum of ones; capped in magnitude,
        // then applied.
        std::vector<SpectrumBin> factor(static_cast<std::size_t>(n), SpectrumBin{1.0, 0.0});
        for (const KernelSettings& k : chain) runFactor(k, factor.data(), n, sampleInterval, lineAzimuth);
        // A bin whose squared magnitude lies clearly below the cap's square
        // is not capped and needs no hypot of its own; overflow, NaN and bins
        // near the cap or too small to square go the exact way.
        const double below = maxGain ? *maxGain * *maxGain * (1.0 - 1e-12) : 0.0;
        bool capped = false;
        // The factor's largest magnitude as it goes, as largestMagnitude
        // finds it: by squares, a hypot only for squares out of range.
        double largest = 0.0, largestSquare = 0.0;
        SpectrumBin largestBin{0.0, 0.0};
        for (std::int32_t j = 0; j < n; ++j) {
            SpectrumBin f = factor[static_cast<std::size_t>(j)];
            const double square = f.re * f.re + f.im * f.im;
            if (largestGain) {
                if (square >= DBL_MIN && square <= DBL_MAX) {
                    if (square > largestSquare) {
                        largestSquare = square;
                        largestBin = f;
                    }
                } else {
                    largest = std::max(largest, std::hypot(f.re, f.im));
                }
            }
            if (maxGain && !(square < below && square >= DBL_MIN)) {
                const double m = std::hypot(f.re, f.im);
                if (m > *maxGain) {
                    f.re = f.re / m * *maxGain;
                    f.im = f.im / m * *maxGain;
                    capped = true;
                }
            }
            SpectrumBin x = bins[j];
            bins[j].re = f.re * x.re - f.im * x.im;
            bins[j].im = f.re * x.im + f.im * x.re;
            finish(bins[j]);
        }
        if (largestSquare > 0.0) largest = std::max(largest, std::hypot(largestBin.re, largestBin.im));
        // Every bin left as it was lies at or below the cap, so a capped one
        // is the largest.
        if (largestGain) *largestGain = (capped ? *maxGain : largest) * std::fabs(scale);
    }
}

TrendRule chainTrend(std::span<const KernelSettings> chain, std::optional<double> maxGain, double lineAzimuth)
{
    TrendRule t;
    for (const KernelSettings& k : chain) {
        if (k.code == AlongLineDerivative && k.derivativeOrder == 0.0) {
            // The zeroth derivative is the identity everywhere but at k = 0,
            // where the kernel's factor is 0: the trend comes through whole.
            continue;
        }
        if (k.code == AlongLineDerivative && k.derivativeOrder == 1.0) {
            // The kernel's factor i k is 0 at k = 0, yet the derivative of a
            // straight line is its slope, per sample over the interval; the
            // derivative of a constant is 0.
            t.slopePerInterval = t.gain;
            t.gain = 0.0;
            continue;
        }
        const double g = zeroGain(k);
        // The constant that reaches this step goes through its zero gain;
        // the slope that reaches it may leave a constant of its own.
        t.slopePerInterval = g * t.slopePerInterval + slopeCoefficient(k, lineAzimuth) * t.gain;
        t.gain *= g;
    }
    // The cap holds at k = 0 too, where the trend goes.
    if (maxGain && std::fabs(t.gain) > *maxGain) t.gain = std::copysign(*maxGain, t.gain);
    return t;
}

LineOperation transformOperation(std::span<const KernelSettings> chain, std::optional<double> maxGain,
                                 PipelineOptions& pipeline, std::function<const SurveyLine&(std::size_t)> lineAt,
                                 double* largestGain,
                                 std::function<const std::optional<KernelSettings>&(const SurveyLine&)> lineFactorOf)
{
    // The kernel keeps nothing between calls, so lines may run side by side.
    pipeline.operationOnWorkers = true;
    pipeline.trendGain = chainTrend(chain, maxGain).gain;
    // The slope's part may depend on the line's direction.
    pipeline.trendSlopeGain = [lineAt = std::move(lineAt), chain, maxGain](std::size_t i) {
        const SurveyLine& line = lineAt(i);
        return chainTrend(chain, maxGain, line.azimuth).slopePerInterval / line.interval;
    };
    if (largestGain) *largestGain = 0.0;
    auto gainMutex = std::make_shared<std::mutex>();
    return [chain, maxGain, largestGain, gainMutex,
            lineFactorOf = std::move(lineFactorOf)](const SurveyLine& line, SpectrumBin* bins, std::int32_t n) {
        double gain = 0.0;
        const std::optional<KernelSettings>* own = lineFactorOf ? &lineFactorOf(line) : nullptr;
        if (own && *own) {
            // The line's own chain: the run's, then its own factor.
            std::vector<KernelSettings> steps(chain.begin(), chain.end());
            steps.push_back(**own);
            applyTransforms(steps, bins, n, line.interval, line.azimuth, maxGain, largestGain ? &gain : nullptr);
        } else {
            applyTransforms(chain, bins, n, line.interval, line.azimuth, maxGain, largestGain ? &gain : nullptr);
        }
        if (!largestGain) return;
        std::lock_guard lock(*gainMutex);
        *largestGain = std::max(*largestGain, gain);
    };
}

}  // namespace brisandel
