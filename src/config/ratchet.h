// Ratchets: a ceiling on the number of dependencies between two groups of modules, read from
// a budget file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/restrictions.h"
#include "model/json_value.h"
#include "model/record.h"

namespace aw::config {

struct Ratchet {
  std::string name;
  std::optional<std::string> comment;
  std::optional<std::string> fix;
  FromRestriction from;
  ToRestriction to;
  std::string budget;  // the budget file; resolved inside the repository when used
  std::optional<std::string> owner;
  std::optional<std::string> since;
  std::optional<std::string> deprecated;
  std::optional<std::string> replaced_by;

  static constexpr std::string_view kName = "Ratchet";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.optional("comment", self.comment);
    v.optional("fix", self.fix);
    v.field("from", self.from);
    v.field("to", self.to);
    v.field("budget", self.budget);
    v.optional("owner", self.owner);
    v.optional("since", self.since);
    v.optional("deprecated", self.deprecated);
    v.optional("replacedBy", self.replaced_by);
  }
  friend bool operator==(const Ratchet&, const Ratchet&) = default;
};

// Reads the list of ratchets, consuming the value; one message, without a place or index.
Result<std::vector<Ratchet>> ratchets_from_value(model::JsonValue value);

}  // namespace aw::config
