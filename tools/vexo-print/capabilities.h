// What a model prints, from the kit's capability table, and what a job's settings plan as: for
// people (text) and for scripts (JSON, whose fields vexo-print(1) documents).
#pragma once

#include <string>

#include "vexo/vexohost.h"

namespace vexo::tools {

// Prints the whole capability table on standard output; answers the exit status.
int PrintCapabilities(const vexo_caps *caps, bool json);
// Prints the plan on standard output; answers the exit status.
int PrintPlan(const vexo_caps *caps, const vexo_plan &plan, bool json);
// Prints a refused plan as JSON on standard output: the setting refused and the kit's message.
void PrintRefusal(const vexo_plan &plan, const std::string &message);
// One line saying what the plan prints, in the model's own names.
std::string PlanSummary(const vexo_caps *caps, const vexo_plan &plan);

}  // namespace vexo::tools
