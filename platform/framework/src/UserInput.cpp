#include "AfxWin.h"
#include "UserInput.h"
