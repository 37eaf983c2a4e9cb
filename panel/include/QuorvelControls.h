// What a host sees of the filter's panel: its dialog template, the ids of
// the controls a user works, and the change notification it calls.
#pragma once

#include <cstdint>

// The host's change notification, called with the value it gave with it.
// Its result, if the host's function has one, is not used.
typedef void (*ParamsChangedFn)(std::uintptr_t arg);

// Template and initial-data block of the panel.
inline constexpr unsigned IDD_QUORVEL = 6000;

// Controls of template 6000.
inline constexpr int IDC_MAG_TYPE = 6038;  // combo: 0 "Induced", 1 "Arbitrary direction"
inline constexpr int IDC_FIELD_INCLINATION = 6041;
inline constexpr int IDC_FIELD_DECLINATION = 6042;
inline constexpr int IDC_MAG_INCLINATION = 6043;  // enabled for an arbitrary direction only
inline constexpr int IDC_MAG_DECLINATION = 6044;  // likewise
inline constexpr int IDC_DENSITY = 6045;
inline constexpr int IDC_FIELD_INTENSITY = 6047;
inline constexpr int IDC_SUSCEPTIBILITY = 6048;
inline constexpr int IDC_IGRF = 6056;  // button
