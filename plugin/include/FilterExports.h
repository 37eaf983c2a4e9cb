// The module's exports as a host sees them: plain C functions under their
// undecorated names, C calling convention. A host resolves them by name
// (dlsym) and calls them through these pointer types; in a 32-bit build every
// int and pointer is one 32-bit argument word.
#pragma once

#include <cstdint>

#include "QuorvelControls.h"  // ParamsChangedFn

class CString;
class CWnd;
struct SpectrumBin;

extern "C" {
typedef const char* (*GetFilterNameFn)();
typedef void (*GetShortFilterNameFn)(CString* shortName);
typedef int (*IsLineFilterFn)();
typedef int (*FFTFilterFn)();
typedef int (*FilterOptionsFn)();
typedef int (*InitialiseFn)(CWnd* parent, ParamsChangedFn callback, std::uintptr_t callbackArg,
                            std::uint32_t initParam);
typedef int (*ShowPropertiesFn)(int show);
typedef int (*DataLoadedFn)(double sampleInterval);
// The five words between spectrumOut and lineAzimuth are not read; they keep
// lineAzimuth in argument words 9 and 10 of a 32-bit call.
typedef int (*RunFilter2Fn)(const SpectrumBin* spectrumIn, std::int32_t binCount, SpectrumBin* spectrumOut,
                            std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            double lineAzimuth);
}

// The names a host resolves.
inline constexpr const char* kFilterExportNames[] = {
    "GetFilterName", "GetShortFilterName", "IsLineFilter", "FFTFilter",  "FilterOptions",
    "Initialise",    "ShowProperties",     "DataLoaded",   "RunFilter2",
};
