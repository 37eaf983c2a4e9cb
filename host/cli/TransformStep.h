// One step of a transform chain as users type it, shared by the line and
// grid commands.
#pragma once

#include "Options.h"
#include "core/TransformSettings.h"

#include <string>

namespace brisandel {

// NAME[:height=H,order=N,cutoff=W,top=T,bottom=B], the keys overriding the
// run's options for this step.
struct Step {
    ResolvedTransform transform;
    KernelSettings settings;
};

// The options of a step's own inputs, as the line and grid commands declare them.
struct StepOptions {
    const NumberOption& height;
    const NumberOption& order;
    const NumberOption& cutoff;
    const NumberOption& top;
    const NumberOption& bottom;
    const NumberOption& auxDeclination;
    const NumberOption& auxInclination;
};

// The run's inputs as given on the command line (unset where not given).
TransformInputs transformInputs(const StepOptions& step, const FieldOptions& field,
                                const MagnetizationOptions& magnetization, const RockOptions& rock);

// Throws InputError naming --type, with the nearest transform's name.
Step parseStep(const std::string& text, TransformInputs inputs, bool arbitrary);

}  // namespace brisandel
