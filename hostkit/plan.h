// The job plan: the one place where a request in a host's words (kit names, PWG and IPP keywords,
// codes) becomes the model's combination, paper, head and printable area, or a refusal that names
// the setting and lists what the model prints instead.
#pragma once

#include "caps.h"
#include "compose.h"
#include "settings.h"
#include "vexo/vexohost.h"

namespace vexo::host {

struct PlannedJob {
    vexo_plan plan{};  // all of it; struct_size is sizeof(vexo_plan)
    JobChoice choice;  // what the composer is asked
    ComposedJob composed;
};

// Plans `settings` on the model of `caps`, whose file `model` is open. Throws KitError:
// VEXO_ERR_UNSUPPORTED with `setting` naming what the model does not print, or the composer's
// failure.
PlannedJob PlanJob(const vexo_caps &caps, const vexo_settings &settings, ModelFile &model);

// Settings that plan to the job `plan` describes, by the model's codes.
vexo_settings SettingsOfPlan(const vexo_plan &plan);

}  // namespace vexo::host
