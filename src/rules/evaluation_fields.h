// The fields of the modules and dependencies that the evaluation's passes read or write, chosen
// once per run from the configuration: the values the passes work on hold these keys alone, and
// the records keep everything else.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "base/result.h"
#include "config/configuration.h"
#include "model/record.h"
#include "rules/value_bridge.h"

namespace aw::rules {

// The field positions of a record with one of the keys, as bits.
template <class R>
std::uint64_t field_bits(std::initializer_list<std::string_view> keys) {
  const model::RecordInfo& info = model::record_info<R>();
  std::uint64_t bits = 0;
  for (std::string_view k : keys) {
    const int idx = info.find(k);
    AW_CHECK(idx >= 0);
    bits |= std::uint64_t{1} << idx;
  }
  return bits;
}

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
