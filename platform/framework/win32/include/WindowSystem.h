// The window functions by handle are Win32's own (<windows.h>).
#pragma once

#include "WinTypes.h"
