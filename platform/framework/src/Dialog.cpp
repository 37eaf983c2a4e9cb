#include "AfxWin.h"
