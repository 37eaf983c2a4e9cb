// Number text in the user's regional notation for the panel's edit fields.
//
// The C library's conversions are used in C notation only ("." as the
// decimal point), through a "C" locale object, so a host that calls
// setlocale cannot change how the fields read or show. The user's decimal
// separator D and thousands separator T come from GetLocaleInfoA and are
// looked up afresh on every call.
#pragma once

#include "AfxWin.h"

// C notation to the user's: the last "." (found before anything is
// replaced, so a T of "." is never taken for it) becomes D, every "," T.
CString FormatLocalNumber(const char* text);

// The user's notation to C notation: every T is removed, then only the last
// D becomes ".". An earlier D stays and makes the text fail to read.
CString UnformatLocalNumber(const char* text);

// Reads one double from a field's text, of any length: blanks (space and
// tab) around the number are allowed, a leading "." reads as "0.", a lone
// sign as a signed 0, and an empty text as 0. `value` receives the
// conversion's result in every case (overflow gives infinity); the result
// is 1 when the whole text is a number, else 0.
int ParseReal(const char* text, double& value);

// Exchanges one double member with edit control nIDC in the user's
// notation. A load shows at most 15 significant digits ("%.*g"); a save of
// text that does not read shows the framework's number prompt (61713) and
// fails the exchange, which leaves `value` as it was.
void DDX_LocalReal(CDataExchange* pDX, int nIDC, double& value);
