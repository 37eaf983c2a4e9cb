// The kernel called directly: every argument of FilterSpectrum in one place.
#pragma once

#include "FilterSpectrum.h"

#include <cstdint>

namespace brisandel {

// Everything a kernel run needs besides the spectrum and the line's own
// interval and azimuth, in the kernel's terms (degrees, metres, kg/m^3, A/m;
// depths positive down).
struct KernelSettings {
    TransformType code = Continuation;
    std::int32_t magMode = 1;  // 2: the magnetization has its own direction
    double fieldDeclination = 0, fieldInclination = 90, fieldIntensity = 50000;
    double magDeclination = 0, magInclination = 90;
    double auxDeclination = 0, auxInclination = 0;
    double continuationBase = 0, depthTop = 0, depthBottom = 0;
    double derivativeOrder = 1, butterworthOrder = 0, butterworthCutoff = 0;
    double density = 0, magnetization = 0;
    // The kernel's output times this is in the command's unit.
    double outputScale = 1.0;
};

// FilterSpectrum over n bins; in and out may be the same array. The result
// is not divided by n.
void callKernel(const KernelSettings& settings, const SpectrumBin* in, SpectrumBin* out, std::int32_t n,
                double sampleInterval, double lineAzimuth);

// The factor at zero wavenumber: what becomes of a constant.
SpectrumBin zeroWavenumberFactor(const KernelSettings& settings);

}  // namespace brisandel
