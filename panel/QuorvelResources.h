// The panel's resources, kept with its code: dialog template 6000 and its
// initial-data block 6000 (the two items of the magnetization-type combo).
// The module makes its instance handle from this table.
#pragma once

#include "DialogResources.h"

extern const ModuleResources g_quorvelResources;
