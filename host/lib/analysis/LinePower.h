// Spectra of a line and the noise they show: the power spectrum of one
// column, the cross-spectrum of two (coherence and admittance), and the
// automatic low-pass cut-off, where the signal's power falls to the noise
// floor.
//
// Estimates. The least-squares straight line is taken out, a Hann window
// (w_j = sin^2(pi j / (n - 1))) is applied over the whole line, and the
// periodogram of the FFT is normalised as a one-sided power spectral
// density in (unit^2) per (rad/m):
//   P(k_m) = 2 |X_m|^2 ds / (2 pi n U),   U = mean of w^2 = 3/8 (about),
// at k_m = 2 pi m / (n ds), m = 1 .. floor(n / 2), so that white noise of
// variance sigma^2 has P = sigma^2 ds / pi at every wavenumber and the
// integral of P over 0 .. pi / ds is the variance (Parseval). The Nyquist
// bin of an even n carries no factor 2. Estimates are averaged over `band`
// adjacent bins; each average has about 2 band / 1.94 degrees of freedom
// (neighbouring Hann bins are correlated: 4/9 in power, 1/36 two apart),
// and its standard error is P / sqrt(dof / 2).
//
// The cut-off, after Spector and Grant (1970, Geophysics 35, 293-302): the
// log power of a potential field over buried sources falls along straight
// segments (slope -2 depth) onto the flat plateau of white noise. The noise
// floor N is the mean power over the highest quarter of the wavenumbers
// (where that quarter is flat); the signal's last segment is a straight line
// fitted to log(P - N) over the octave below the highest wavenumber whose
// power, smoothed over +-10%, is still 4 N; the cut-off is where that line
// falls to N / 10 (at most 1.5 times that wavenumber). Wiener's criterion,
// signal equal to noise, gave results too smooth by 20% to 40% in the
// wavelength on noisy lines over cylinders (see LinePower.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brisandel {

struct PowerSpectrum {
    double interval = 0.0;           // sample interval (m)
    std::size_t samples = 0;         // samples of the line
    std::size_t band = 1;            // bins averaged per estimate
    double degreesOfFreedom = 0.0;   // of each estimate
    std::vector<double> wavenumber;  // rad/m, the band's centre
    std::vector<double> power;       // unit^2 per rad/m
    std::vector<double> powerError;  // one standard error
};

// The spectrum of one line's uniform samples; at least 4 samples, band >= 1.
PowerSpectrum powerSpectrum(std::span<const double> samples, double interval, std::size_t band = 1);

// Two columns on the same samples: each one's power, the coherence
// |G_ab|^2 / (G_aa G_bb) (needs band > 1 to mean anything: one bin gives 1),
// and the admittance Z = G_ab / G_aa, the transfer function from a to b
// (b's unit per a's unit), as gain |Z| and phase arg Z in degrees; each
// with one standard error (Bendat and Piersol, Random Data, 4th ed., 9.2).
struct CrossSpectrum {
    PowerSpectrum a, b;
    std::vector<double> coherence, coherenceError;
    std::vector<double> admittance, admittanceError, phaseDegrees;
};
CrossSpectrum crossSpectrum(std::span<const double> a, std::span<const double> b, double interval, std::size_t band);

struct NoiseCutoff {
    double noiseFloor = 0.0;  // unit^2 per rad/m
    // The cut-off wavenumber (rad/m) and wavelength (m); unset when the
    // power does not level out onto a floor below the Nyquist wavenumber
    // (then no low-pass is called for, and `reason` says why).
    std::optional<double> wavenumber, wavelength;
    std::string reason;
};

// The automatic cut-off from a spectrum of single bins (band 1).
NoiseCutoff estimateCutoff(const PowerSpectrum& spectrum);

// One cut-off for several lines: the median of their cut-off wavelengths
// (the lines without one left out); unset when none has one.
std::optional<double> surveyCutoff(std::span<const NoiseCutoff> lines);

}  // namespace brisandel
