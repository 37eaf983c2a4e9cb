// Conversions in C notation ("." as the decimal point), whatever locale the
// host has set for its process: the C library's own ones, through a "C"
// locale object (POSIX's newlocale, or the Windows C runtime's
// _create_locale).
#pragma once

#include <string>

// strtod in the "C" locale: the value of the longest numeric prefix after
// leading white space, and where it stopped (the start when nothing reads).
double StrtodC(const char* text, const char** stop);

// "%.*g" with precision 15 in the "C" locale.
std::string FormatG15C(double value);
