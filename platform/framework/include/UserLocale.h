// The user's regional number notation, as the Win32 locale functions give it.
//
// On Linux the user's default locale is the numeric locale named by the
// process environment: LC_ALL, then LC_NUMERIC, then LANG (the first that is
// set and not empty; none, or a name the C library does not know, means the
// "C" locale). It is read with newlocale and nl_langinfo_l, so the process's
// own C locale is never changed, and it is read again on every call, so a
// change of the environment applies to the next look-up.
//
// Each separator is reported as one 8-bit character:
// - a no-break space (U+00A0) or narrow no-break space (U+202F) counts as a
//   plain space ' ';
// - any other separator of more than one byte, or an empty one, is replaced:
//   the decimal separator by ".", the thousands separator by none;
// - "no thousands separator" is reported as an empty string (result 1: just
//   the terminator). Callers that search for the separator must test for the
//   empty text first, or they will find the terminator.
#pragma once

#include "WinTypes.h"

inline constexpr LCID LOCALE_INVARIANT = 0x007F;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

inline constexpr LCTYPE LOCALE_SDECIMAL = 14;   // decimal separator
inline constexpr LCTYPE LOCALE_STHOUSAND = 15;  // digit-group separator

// The user's locale: always LOCALE_USER_DEFAULT.
AFX_API LCID GetUserDefaultLCID();

// Copies the locale's value of `type` with its terminator into `buf` and
// returns the number of characters written, terminator included. With size 0
// it writes nothing and returns the size needed. Returns 0 when the buffer is
// too small, `buf` is null with a non-zero size, or the locale or type is not
// known. LOCALE_USER_DEFAULT is the user's locale; LOCALE_SYSTEM_DEFAULT and
// LOCALE_INVARIANT are C notation ("." and ",").
AFX_API int GetLocaleInfoA(LCID locale, LCTYPE type, char* buf, int size);

// Sets the user's separators explicitly, for tests and for hosts that take
// them from elsewhere; they then hold until the reset. Both are UTF-8 texts
// and are reduced to one character by the rules above ("\xC2\xA0" gives ' ',
// "" gives no thousands separator). A null pointer counts as an empty text.
AFX_API void AfxSetUserSeparators(const char* decimal, const char* thousands);
// Goes back to the separators of the process environment.
AFX_API void AfxResetUserSeparators();
