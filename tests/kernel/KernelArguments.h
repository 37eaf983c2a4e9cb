// Every argument of FilterSpectrum but the code, the arrays and the count, in
// the kernel's own names, with one regular set of values (an inclined field
// oblique to the line, a magnetization of its own, settings away from every
// special case); and the one call that spells them all out. The unit tests
// and the physics tests both start from it.
#pragma once

#include "FilterSpectrum.h"

#include <cstdint>

namespace kerneltest {

struct KernelArguments {
    GeoVector fieldVector{50000.0, 10.0, 60.0};
    GeoVector magVector{1.0, -20.0, 45.0};
    GeoVector auxVector{1.0, 100.0, 0.0};
    std::int32_t magMode = 1;
    double sampleInterval = 10.0;
    double lineAzimuth = 30.0;
    double continuationBase = 0.0;
    double derivativeOrder = 1.5;
    double butterworthOrder = 4.0;
    double butterworthCutoff = 0.05;
    double depthTop = -5.0;
    double depthBottom = 50.0;
    double density = 2700.0;
    double magnetization = 75.39822368615496;
};

inline void runKernel(std::int32_t code, const KernelArguments& a, const SpectrumBin* in, std::int32_t n,
                      SpectrumBin* out)
{
    FilterSpectrum(a.fieldVector, a.magVector, code, in, n, a.auxVector, a.magMode, out, a.sampleInterval,
                   a.lineAzimuth, a.continuationBase, a.derivativeOrder, a.butterworthOrder, a.butterworthCutoff,
                   a.depthTop, a.depthBottom, a.density, a.magnetization);
}

}  // namespace kerneltest
