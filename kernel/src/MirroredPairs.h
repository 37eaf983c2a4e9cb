// Code 62's loop over the mirrored bins K and n - K (wavenumbers k and -k),
// for runs whose factors are conjugate pairs: (x |k| / S, +-y |k| / S) with
// theta = (x, y) and a real S. One division serves both bins of a pair.
//
// Both loops give the bits of the bin-by-bin evaluation; FilterSpectrum
// calls them only where that holds (Kernel.cpp, MirroredRun), and the tests
// call each of them directly.
#pragma once

#include "FilterSpectrum.h"
#include "KernelMath.h"

#include <cstdint>

// Pairs first to last: elements K and n - K of the arrays, which may be the
// same array. Plain C++, on every machine.
void MirroredPairs(const ComplexValue& theta, double scale, double step, const SpectrumBin* spectrumIn,
                   SpectrumBin* spectrumOut, std::int32_t n, std::int32_t first, std::int32_t last);

// True where MirroredPairsWide runs: x86 processors with AVX.
bool WidePairsAvailable();

// Pairs from 1 on, four at a time in 256-bit vectors; returns how many it
// did (pairs less the remainder of pairs / 4). Only where
// WidePairsAvailable().
std::int32_t MirroredPairsWide(const ComplexValue& theta, double scale, double step, const SpectrumBin* spectrumIn,
                               SpectrumBin* spectrumOut, std::int32_t n, std::int32_t pairs);
