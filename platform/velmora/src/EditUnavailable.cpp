#include "IGRFVector.h"

// Built without the dialog framework: there is no editor to show.
int CIGRFVector::Edit(int, int) { return 2; }
