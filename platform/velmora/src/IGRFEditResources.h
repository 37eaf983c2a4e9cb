// The location editor's resources as a table: how the Linux builds keep
// them, and what the Windows build's resource script is generated from.
#ifndef VELMORA_IGRFEDITRESOURCES_H
#define VELMORA_IGRFEDITRESOURCES_H

#include "DialogResources.h"

extern const ModuleResources g_velmoraResources;

#endif
