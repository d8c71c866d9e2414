// The revision data of a result document; both records keep their undeclared keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/json_value.h"
#include "model/record.h"
#include "model/vocab.h"

namespace aw::model {

// One changed file of the revision data.
struct Change {
  // Its key must be present: a change without `name` fails to read with a missing field fault.
  std::string name;
  ChangeType type = ChangeType::kUnknown;
  std::optional<std::string> old_name;
  std::optional<std::string> checksum;
  // Absent and empty differ: `"args":[]` gives an engaged, empty vector and is written back, while
  // no key gives nullopt and writes nothing.
  std::optional<std::vector<std::string>> args;
  std::optional<std::string> rules_file;
  RestMap extra;

  static constexpr std::string_view kName = "Change";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kKeep;
  static constexpr ArrayForm kArrayForm = ArrayForm::kRefused;
  // The order of the calls is the order of the written keys, whatever order they were read in, so
  // moving a line changes the output text.
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.field("type", self.type);
    v.optional("oldName", self.old_name);
    v.optional("checksum", self.checksum);
    v.optional("args", self.args);
    v.optional("rulesFile", self.rules_file);
    v.rest(self.extra);
  }
  friend bool operator==(const Change&, const Change&) = default;
};

// The cache-format version, the recorded SHA-1 and the changed files.
struct RevisionData {
  // A null reads as absent and is then not written. Fractions and negatives such as 1.5 or -1 are
  // refused.
  std::optional<std::uint64_t> cache_format_version;
  std::string sha1;
  std::vector<Change> changes;
  RestMap extra;

  static constexpr std::string_view kName = "RevisionData";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kKeep;
  static constexpr ArrayForm kArrayForm = ArrayForm::kRefused;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("cacheFormatVersion", self.cache_format_version);
    // Keys match by case: `sha1` does not fill this field, and the read then fails because `SHA1`
    // is missing.
    v.field("SHA1", self.sha1);
    v.field("changes", self.changes);
    v.rest(self.extra);
  }
  friend bool operator==(const RevisionData&, const RevisionData&) = default;
};

}  // namespace aw::model
