// The user's number notation is Win32's: GetUserDefaultLCID and
// GetLocaleInfoA with LOCALE_SDECIMAL and LOCALE_STHOUSAND (<windows.h>).
#pragma once

#include "WinTypes.h"
