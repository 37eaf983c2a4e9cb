// One step of a transform chain as users type it, shared by the line and
// grid commands.
#pragma once

#include "TransformSettings.h"

#include <string>

namespace brisandel {

// NAME[:height=H,order=N,cutoff=W,top=T,bottom=B], the keys overriding the
// run's options for this step.
struct Step {
    ResolvedTransform transform;
    KernelSettings settings;
};

// Throws InputError naming --type, with the nearest transform's name.
Step parseStep(const std::string& text, TransformInputs inputs, bool arbitrary);

}  // namespace brisandel
