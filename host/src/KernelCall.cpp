#include "KernelCall.h"

namespace brisandel {

void callKernel(const KernelSettings& k, const SpectrumBin* in, SpectrumBin* out, std::int32_t n, double sampleInterval,
                double lineAzimuth)
{
    // Directions only for the magnetization and the auxiliary field.
    const GeoVector field{k.fieldIntensity, k.fieldDeclination, k.fieldInclination};
    const GeoVector mag{0.0, k.magDeclination, k.magInclination};
    const GeoVector aux{0.0, k.auxDeclination, k.auxInclination};
    const std::int32_t code = k.code;
    FilterSpectrum(field, mag, code, in, n, aux, k.magMode, out, sampleInterval, lineAzimuth, k.continuationBase,
                   k.derivativeOrder, k.butterworthOrder, k.butterworthCutoff, k.depthTop, k.depthBottom, k.density,
                   k.magnetization);
}

SpectrumBin zeroWavenumberFactor(const KernelSettings& settings)
{
    // A one-bin spectrum: its only bin is the zero wavenumber.
    SpectrumBin zero{1.0, 0.0};
    callKernel(settings, &zero, &zero, 1, 1.0, 0.0);
    return zero;
}

}  // namespace brisandel
