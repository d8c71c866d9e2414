// The fields of the modules and dependencies that the evaluation's passes read or write, chosen
// once per run from the configuration: the values the passes work on hold these keys alone, and
// the records keep everything else.
#pragma once

#include "config/configuration.h"
#include "rules/value_bridge.h"

namespace aw::rules {

struct EvaluationFieldGates {
  // The values themselves become the evaluation's result (a focus filter changes the module
  // list): they keep every field.
  bool whole = false;
  // Folder and project metrics are derived.
  bool metrics = false;
  // The cycle search runs: its steps carry each dependency's types.
  bool cycles = true;
};

// The fields the passes of a run with this configuration read, and every field they write (the
// records are brought up to date from those). A key read by a pass that may run is kept.
KeptFields evaluation_fields_of(const config::Configuration& configuration,
                                const EvaluationFieldGates& gates);

}  // namespace aw::rules
