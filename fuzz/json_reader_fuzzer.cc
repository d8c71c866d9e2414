// Fuzzes the JSON text reader: any input either fails with a placed message or parses into a
// value whose compact and pretty texts read back to the same value; records read from it
// never crash, whatever the nesting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/record.h"

namespace {

struct Leaf {
  std::string name;
  std::optional<std::uint32_t> count;
  std::vector<double> values;
  static constexpr std::string_view kName = "Leaf";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.optional("count", self.count);
    v.defaulted("values", self.values);
  }
};

// Nests Leaf both directly and in a list, so one input such as {"leaves":[{"name":"x"}]} drives
// record reading inside record reading, while `any` takes a whole JSON value.
struct Skipping {
  std::optional<Leaf> leaf;
  std::vector<Leaf> leaves;
  aw::model::JsonValue any;
  static constexpr std::string_view kName = "Skipping";
  static constexpr aw::model::UnknownKeys kUnknownKeys = aw::model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("leaf", self.leaf);
    v.defaulted("leaves", self.leaves);
    v.defaulted("any", self.any);
  }
};

struct Keeping {
  std::string id;
  aw::model::RestMap rest;
  static constexpr std::string_view kName = "Keeping";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.defaulted("id", self.id);
    v.rest(self.rest);
  }
};

// Aborts instead of using assert, so the checks still hold in builds with NDEBUG, and the fuzzer
// saves the failing input.
void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Compares values, not texts: the spacing of the input may be lost, but what is written in either
// style must parse back equal to `v`.
void round_trip(const aw::model::JsonValue& v) {
  for (auto style : {aw::model::JsonStyle::kCompact, aw::model::JsonStyle::kPretty}) {
    auto text = aw::model::write_json_value(v, style);
    check(text.has_value());
    auto again = aw::model::parse_json(*text);
    check(again.has_value());
    check(*again == v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Each kind is judged on its own; the two outcomes are not compared, so one may parse where the
  // other fails.
  for (auto kind : {aw::model::JsonInput::kText, aw::model::JsonInput::kBytes}) {
    auto v = aw::model::parse_json(text, kind);
    if (v.has_value()) {
      round_trip(*v);
      // The record reader is given its value by move, so it gets a copy, and the comparison has to
      // come before that move.
      aw::model::JsonValue copy = *v;
      check(copy == *v);
      // Either outcome is accepted, since valid JSON such as 5 need not fit the record.
      auto from_value = aw::model::read_json_value<Skipping>(std::move(copy));
      (void)from_value;
    } else {
      check(v.error().message.find(" at line ") != std::string::npos);
    }
  }
  auto a = aw::model::read_json_text<Skipping>(text);
  if (a.has_value()) {
    auto out = aw::model::write_json(*a, aw::model::JsonStyle::kCompact);
    check(out.has_value());
    // Only success is required here; the second record is not compared with the first.
    auto b = aw::model::read_json_text<Skipping>(*out);
    check(b.has_value());
  }
  (void)aw::model::read_json_bytes<Keeping>(text);
  (void)aw::model::read_json_text<std::vector<Leaf>>(text);
  return 0;
}
