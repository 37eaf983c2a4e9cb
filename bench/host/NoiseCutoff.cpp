// The automatic cut-off against the best fixed one on noisy lines over a
// cylinder (tests/host/NoisyLines.h): depths 200 m to 1.5 km, white noise
// 0.005 to 0.02 mGal, spacing 5 to 25 m; the pseudo-magnetic error over the
// middle half in per cent of the exact anomaly's peak.
#include "NoisyLines.h"

#include <cstdio>

int main()
{
    std::printf("%8s %8s %8s %12s %12s %10s %10s %10s %8s\n", "depth_m", "noise", "dx_m", "auto_cut_m", "best_cut_m",
                "auto_%", "best_%", "none_%", "ratio");
    double worstRatio = 0.0, worstAuto = 0.0;
    unsigned seed = 1;
    for (double depth : {200.0, 500.0, 1000.0, 1500.0})
        for (double noise : {0.005, 0.01, 0.02})
            for (double dx : {5.0, 10.0, 25.0}) {
                const noisylines::Line line = noisylines::makeLine(depth, noise, dx, seed++);
                const brisandel::NoiseCutoff cut = noisylines::automaticCutoff(line);
                const double automatic =
                    noisylines::middleHalfError(noisylines::pseudoMagneticOf(line, cut.wavelength), line.exact);
                double bestWavelength = 0.0;
                const double best = noisylines::bestFixedError(line, &bestWavelength);
                const double none =
                    noisylines::middleHalfError(noisylines::pseudoMagneticOf(line, std::nullopt), line.exact);
                std::printf("%8g %8g %8g %12.1f %12.1f %10.3g %10.3g %10.3g %8.2f\n", depth, noise, dx,
                            cut.wavelength.value_or(0.0), bestWavelength, 100 * automatic, 100 * best, 100 * none,
                            automatic / best);
                worstRatio = std::max(worstRatio, automatic / best);
                worstAuto = std::max(worstAuto, automatic);
            }
    std::printf("largest ratio %.2f, largest automatic error %.3g%%\n", worstRatio, 100 * worstAuto);
}
