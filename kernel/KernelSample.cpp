// kernel_sample [SPECTRUM-FILE]: runs the pseudo-magnetic transform on a
// small spectrum and prints the output bins, divided by n as the plug-in
// hands them back. The file holds one bin per line (real part, imaginary
// part); lines starting with '#' are comments. Settings are fixed: field
// 50000 nT, declination 0, inclination 60 degrees, line azimuth 0, 10 m
// samples, density contrast 300 kg/m^3, susceptibility 0.01 CGS.
#include "FilterSpectrum.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : BRISANDEL_SAMPLE_SPECTRUM;
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "kernel_sample: cannot read '%s'\n", path);
        return 1;
    }
    std::vector<SpectrumBin> spectrum;
    std::string line;
    for (int lineNumber = 1; std::getline(file, line); ++lineNumber) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        SpectrumBin bin{};
        if (!(fields >> bin.re >> bin.im)) {
            std::fprintf(stderr, "kernel_sample: cannot read '%s': line %d is not two numbers\n", path,
                         lineNumber);
            return 1;
        }
        spectrum.push_back(bin);
    }

    const GeoVector field{50000.0, 0.0, 60.0};
    const double susceptibility = 0.01;
    // Induced magnetization in A/m from a CGS susceptibility and a field in nT.
    const double magnetization = susceptibility * field.intensity / 100.0;
    const std::int32_t code = PseudoMagnetic;
    const auto n = static_cast<std::int32_t>(spectrum.size());
    std::vector<SpectrumBin> out(spectrum.size());
    FilterSpectrum(field, field, code, spectrum.data(), n, GeoVector{}, 1, out.data(), 10.0, 0.0, 0.0, 1.0,
                   1.0, 1.0, 0.0, 0.0, 300.0, magnetization);

    std::printf("# total-field spectrum (nT), divided by n = %d\n", n);
    for (const SpectrumBin& bin : out)
        std::printf("%.17g %.17g\n", bin.re / n, bin.im / n);
    return 0;
}
