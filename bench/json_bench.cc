// Reading and writing a generated result-shaped document of about 50 MB, beside the same work
// done by nlohmann-json. Bytes processed are the document's compact size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/json_reader.h"
#include "model/json_value.h"
#include "model/json_writer.h"
#include "model/record.h"

namespace {

using aw::model::JsonStyle;

// The record types here name their fields once, in describe, and the record benchmarks read, write
// and convert through that list. Self is a template parameter so that the same list can serve a
// const object being written and a mutable one being filled.
struct RuleRef {
  std::string name;
  std::string severity;
  static constexpr std::string_view kName = "RuleSummary";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.field("severity", self.severity);
  }
};

// Several JSON keys differ from the member names (follow is followable, core_module is
// coreModule), so renaming a member leaves the text alone while editing a string in describe
// changes the format.
struct Dependency {
  std::string module;
  std::string resolved;
  bool core_module = false;
  bool follow = true;
  bool could_not_resolve = false;
  std::vector<std::string> dependency_types;
  std::string module_system;
  bool dynamic = false;
  bool circular = false;
  bool valid = true;
  std::optional<double> instability;
  std::vector<RuleRef> rules;
  static constexpr std::string_view kName = "Dependency";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("module", self.module);
    v.field("resolved", self.resolved);
    v.field("coreModule", self.core_module);
    v.field("followable", self.follow);
    v.field("couldNotResolve", self.could_not_resolve);
    v.field("dependencyTypes", self.dependency_types);
    v.field("moduleSystem", self.module_system);
    v.field("dynamic", self.dynamic);
    v.field("circular", self.circular);
    v.field("valid", self.valid);
    v.optional("instability", self.instability);
    // make_document fills this list for about one dependency in eight, so the empty case is the
    // common one here.
    v.defaulted("rules", self.rules, aw::model::kOmitEmpty);
  }
};

// orphan and valid keep their defaults in the generated data, while instability and size are set
// for each module although they are optional.
struct Module {
  std::string source;
  std::vector<Dependency> dependencies;
  std::vector<std::string> dependents;
  bool orphan = false;
  bool valid = true;
  std::optional<double> instability;
  std::optional<std::uint64_t> size;
  static constexpr std::string_view kName = "Module";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("source", self.source);
    v.field("dependencies", self.dependencies);
    v.field("dependents", self.dependents);
    v.field("orphan", self.orphan);
    v.field("valid", self.valid);
    v.optional("instability", self.instability);
    v.optional("size", self.size);
  }
};

// Mixes both ways of holding JSON: modules are typed records, and summary stays a generic object
// whose keys need no declaration.
struct Document {
  std::vector<Module> modules;
  aw::model::JsonObject summary;
  static constexpr std::string_view kName = "GraphDocument";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("modules", self.modules);
    v.field("summary", self.summary);
  }
};

// Builds the same document on each run, because the seed is fixed and the draws happen in a set
// order. An added or moved call to next changes the values drawn after it, and with them the
// figures to compare against.
Document make_document(std::size_t target_bytes) {
  Document d;
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    // Unsigned overflow wraps, which is the modulus of this linear congruential generator. Its low
    // bits repeat after short periods, so the shift keeps the top 31.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  std::size_t approx = 0;
  // The size is an estimate, 330 bytes for a dependency and 160 for a module, and is tested
  // between modules, so the loop passes the target by less than one module's estimate. With 5.5
  // dependencies on average a module counts as about 1,975 bytes, which makes roughly 26,500
  // modules for 50 MiB.
  for (std::size_t i = 0; approx < target_bytes; ++i) {
    Module m;
    m.source = "src/feature_" + std::to_string(i % 97) + "/component_" + std::to_string(i) + ".ts";
    std::size_t deps = next() % 12;
    for (std::size_t j = 0; j < deps; ++j) {
      Dependency dep;
      // Targets lie between 0 and i, so an edge points to an earlier module or to the module
      // itself and never to one that does not exist. Module 0 can only point to itself.
      std::size_t target = next() % (i + 1);
      dep.module =
          "../feature_" + std::to_string(target % 97) + "/component_" + std::to_string(target);
      // Has to follow the same rule as m.source, or the edge would name no module: target 200
      // gives src/feature_6/component_200.ts in both places.
      dep.resolved = "src/feature_" + std::to_string(target % 97) + "/component_" +
                     std::to_string(target) + ".ts";
      dep.dependency_types = {"local", (next() % 3 == 0) ? "import-equals" : "import"};
      dep.module_system = next() % 2 == 0 ? "es6" : "cjs";
      dep.dynamic = next() % 10 == 0;
      // Dividing by 999 covers 0 to 1 with both ends included and gives mostly long fractions,
      // such as 500 / 999 = 0.5005..., so number formatting and parsing get real work.
      dep.instability = static_cast<double>(next() % 1000) / 999.0;
      if (next() % 8 == 0) {
        dep.valid = false;
        dep.rules.push_back({"no-circular", "warn"});
      }
      m.dependencies.push_back(std::move(dep));
      approx += 330;
    }
    m.dependents.push_back("src/app/main_" + std::to_string(i % 13) + ".ts");
    m.instability = static_cast<double>(next() % 100) / 99.0;
    m.size = next() % 100000;
    approx += 160;
    d.modules.push_back(std::move(m));
  }
  // Read after the loop, when the number of modules is final.
  d.summary.insert("totalCruised", d.modules.size());
  d.summary.insert("optionsUsed", aw::model::JsonObject());
  return d;
}

// The common input of the benchmarks, made on first use so that each of them can also run alone
// under a filter. The records are dropped once the text exists.
const std::string& document_text() {
  static const std::string text =
      aw::model::write_json(make_document(50u << 20), JsonStyle::kCompact).value();
  return text;
}

// Derived from the compact text, so both hold the same content. Its length is also the byte count
// for nlohmann's pretty output.
const std::string& pretty_text() {
  static const std::string text =
      aw::model::write_json_value(aw::model::parse_json(document_text()).value(),
                                  JsonStyle::kPretty)
          .value();
  return text;
}

// n is the size of one round. The pretty benchmarks pass the longer pretty text, so their rates
// are per byte of indented output and should not be set against the compact rates.
void set_bytes(benchmark::State& state, std::size_t n) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
}

// The parsed tree is destroyed at the end of each round, so the time includes freeing it.
void BM_ReadValue_aw(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto v = aw::model::parse_json(text);
    benchmark::DoNotOptimize(v);
  }
  set_bytes(state, text.size());
}

// nlohmann::json keeps object members in a sorted std::map, so this includes the cost of ordering
// keys.
void BM_ReadValue_nlohmann(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  set_bytes(state, text.size());
}

// ordered_json keeps members in insertion order in a vector, without the map of the benchmark
// above.
void BM_ReadValue_nlohmann_ordered(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto v = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  set_bytes(state, text.size());
}

// Parsing happens once before the loop. Each round returns a new buffer, so allocation and growth
// are part of the time.
void BM_WriteCompact_aw(benchmark::State& state) {
  const std::string& text = document_text();
  aw::model::JsonValue v = aw::model::parse_json(text).value();
  for (auto _ : state) {
    auto out = aw::model::write_json_value(v, JsonStyle::kCompact);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, text.size());
}

// Uses ordered_json so that the keys come out in the order of the input text; dump() without an
// argument writes no whitespace.
void BM_WriteCompact_nlohmann(benchmark::State& state) {
  const std::string& text = document_text();
  nlohmann::ordered_json v = nlohmann::ordered_json::parse(text);
  for (auto _ : state) {
    std::string out = v.dump();
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, text.size());
}

void BM_WritePretty_aw(benchmark::State& state) {
  aw::model::JsonValue v = aw::model::parse_json(document_text()).value();
  for (auto _ : state) {
    auto out = aw::model::write_json_value(v, JsonStyle::kPretty);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, pretty_text().size());
}

// The same into a buffer sized beforehand and kept between rounds: the writers without the
// growth of a fresh buffer, whose page faults dominate and vary on a shared machine.
void BM_WritePrettyReused_aw(benchmark::State& state) {
  aw::model::JsonValue v = aw::model::parse_json(document_text()).value();
  std::string out;
  // The extra 1 MiB leaves room beyond the expected text, so the buffer should not reallocate
  // inside the loop.
  out.reserve(pretty_text().size() + (1u << 20));
  for (auto _ : state) {
    out.clear();
    aw::model::JsonTextWriter w(out, JsonStyle::kPretty);
    w.value(v);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, pretty_text().size());
}

void BM_WriteCompactReused_aw(benchmark::State& state) {
  aw::model::JsonValue v = aw::model::parse_json(document_text()).value();
  std::string out;
  out.reserve(document_text().size() + (1u << 20));
  // clear() empties the string but leaves its capacity, so later rounds write into memory that is
  // already mapped.
  for (auto _ : state) {
    out.clear();
    aw::model::JsonTextWriter w(out, JsonStyle::kCompact);
    w.value(v);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, document_text().size());
}

// nlohmann's serializer over a kept buffer, for the same comparison.
void nlohmann_dump_into(std::string& out, const nlohmann::ordered_json& v, int indent) {
  out.clear();
  // These types sit in nlohmann's detail namespace and are not public interface, so an upgrade of
  // the library can break this function. They are used because dump() returns a new string each
  // time.
  auto adapter = nlohmann::detail::output_adapter<char>(out);
  nlohmann::detail::serializer<nlohmann::ordered_json> s(adapter, ' ');
  // A negative indent means compact, as in dump(). The step is then passed as 0, since -1 cast to
  // unsigned would be a huge width. The false argument leaves non-ASCII characters unescaped.
  s.dump(v, indent >= 0, false, static_cast<unsigned>(indent >= 0 ? indent : 0));
}

void BM_WriteCompactReused_nlohmann(benchmark::State& state) {
  nlohmann::ordered_json v = nlohmann::ordered_json::parse(document_text());
  std::string out;
  out.reserve(document_text().size() + (1u << 20));
  for (auto _ : state) {
    nlohmann_dump_into(out, v, -1);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, document_text().size());
}

void BM_WritePrettyReused_nlohmann(benchmark::State& state) {
  nlohmann::ordered_json v = nlohmann::ordered_json::parse(document_text());
  std::string out;
  out.reserve(pretty_text().size() + (1u << 20));
  for (auto _ : state) {
    nlohmann_dump_into(out, v, 2);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, pretty_text().size());
}

void BM_WritePretty_nlohmann(benchmark::State& state) {
  nlohmann::ordered_json v = nlohmann::ordered_json::parse(document_text());
  for (auto _ : state) {
    std::string out = v.dump(2);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, pretty_text().size());
}

// Goes from text to typed records, to be compared with BM_ReadValue_aw, which builds a generic
// tree from the same text.
void BM_ReadRecords_aw(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto d = aw::model::read_json_text<Document>(text);
    benchmark::DoNotOptimize(d);
  }
  set_bytes(state, text.size());
}

void BM_WriteRecords_aw(benchmark::State& state) {
  const std::string& text = document_text();
  Document d = aw::model::read_json_text<Document>(text).value();
  for (auto _ : state) {
    auto out = aw::model::write_json(d, JsonStyle::kCompact);
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, text.size());
}

// No text is produced here; the compact size is used as the byte count so that the rate can stand
// beside the others.
void BM_RecordsToValue_aw(benchmark::State& state) {
  const std::string& text = document_text();
  Document d = aw::model::read_json_text<Document>(text).value();
  for (auto _ : state) {
    auto v = aw::model::to_json_value(d);
    benchmark::DoNotOptimize(v);
  }
  set_bytes(state, text.size());
}

BENCHMARK(BM_ReadValue_aw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadValue_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadValue_nlohmann_ordered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact_aw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePretty_aw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrettyReused_aw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrettyReused_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactReused_aw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactReused_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePretty_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecords_aw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRecords_aw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordsToValue_aw)->Unit(benchmark::kMillisecond);

}  // namespace
