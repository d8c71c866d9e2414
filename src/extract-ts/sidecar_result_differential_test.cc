// The cruise-result reader against V8's JSON.parse in the real `node`, over generated and
// mutated cruise results (byte flips, cuts, escapes, number edges, deep nesting). What V8
// refuses we refuse. Where V8 accepts, we either read the same modules (sources in order,
// dependency counts) or refuse with a message of the record layer, never with a syntax fault.
//
// Known differences, where V8 accepts and we refuse on purpose:
// - a repeated key (V8 keeps the last value): "duplicate field `{}`";
// - a key outside the tables, a value of another kind, a missing key: the strict tables;
// - more than 127 open arrays and objects inside the typed records: "recursion limit exceeded";
// - a lone surrogate escape such as \ud800: "lone leading surrogate in hex escape" and kin;
// - a number beyond the double range where a number is read: "number out of range".
//
// Where both read a result whose modules are all in the object form, our modules written back
// as JSON equal V8's modules, a null being the same as an absent key. Results in the array form
// are compared by sources and dependency counts only: the array form names no keys to compare by.
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "extract-ts/sidecar_result_read.h"
#include "model/json_writer.h"
#include "model/record_codec.h"

namespace aw::ts {
namespace {

const std::vector<std::string> kBases = {
    R"({"modules":[{"source":"a.coffee","dependencies":[{"module":"./b.ls","resolved":"b.ls",)"
    R"("coreModule":false,"dependencyTypes":["local","require"],"followable":true,"dynamic":false,)"
    R"("exoticallyRequired":false,"couldNotResolve":false,"circular":false,"moduleSystem":"cjs",)"
    R"("valid":true,"line":12,"column":0,"instability":0.5}],"valid":true},)"
    R"({"source":"b.ls","dependencies":[],"valid":false,"orphan":null,"dependents":["a.coffee"]}],)"
    R"("summary":{"violations":[],"totalCruised":2,"optionsUsed":{"x":[1,-2.5e3,true,null,"\u00e9"]}}})",
    R"([[["c.coffee",[],true,null,false]]])",
    R"({"summary":{},"modules":[["d.litcoffee",[["m","node:",null,"r",true,["core"],null,false,)"
    R"(false,false,null,null,false,null,null,false,null,"es6",true]],true]]})",
};

// The mutations: each gives a new text from a base with the generator's next choices.
std::string mutate(const std::string& base, std::mt19937& rng) {
  static constexpr std::string_view kBytes = "{}[],:\" \\0123456789eE.+-ntfual\n";
  static const std::vector<std::string> kInserts = {
      "\\u00e9",
      "\\ud83d\\ude00",
      "\\ud800",
      "\\x",
      "\\u12",
      "\\/",
      "1e400",
      "-0",
      "18446744073709551616",
      "0.0",
      "01",
      "-",
      "1.",
      ".5",
      "1e",
      "\t",
      "\x01",
      "null",
      "[]",
      "{}",
      ",",
      "\"\"",
      "\"k\":1,",
  };
  std::uniform_int_distribution<std::size_t> at(0, base.size());
  std::string text = base;
  switch (rng() % 5) {
    case 0: {  // a byte flipped
      std::size_t i = at(rng) % text.size();
      text[i] = kBytes[rng() % kBytes.size()];
      break;
    }
    case 1:  // cut short
      text.resize(at(rng));
      break;
    case 2:  // something inserted
      text.insert(at(rng), kInserts[rng() % kInserts.size()]);
      break;
    case 3: {  // a byte dropped
      text.erase(at(rng) % text.size(), 1);
      break;
    }
    default: {  // deep nesting in a skipped key, or in the typed records
      const std::size_t depth = 120 + rng() % 20;
      const std::string deep = std::string(depth, '[') + std::string(depth, ']');
      if (text.front() == '{') {
        text.insert(1, "\"deep\":" + deep + ",");
      } else {
        text.insert(text.size() - 1, "," + deep);
      }
      break;
    }
  }
  return text;
}

bool is_record_layer_message(std::string_view m) {
  for (std::string_view lead :
       {"duplicate field", "unknown field", "missing field", "invalid type", "invalid length",
        "invalid value", "recursion limit exceeded", "trailing characters", "number out of range",
        "lone leading surrogate", "invalid unicode code point", "unexpected end of hex escape"}) {
    if (m.starts_with(lead)) {
      return true;
    }
  }
  return m.find("is not a valid") != std::string_view::npos;
}

TEST(SidecarResultDifferential, WhatV8RefusesWeRefuse) {
  std::mt19937 rng(20261219);
  std::vector<std::string> cases = kBases;
  for (int i = 0; i < 3000; ++i) {
    std::string text = kBases[rng() % kBases.size()];
    const int rounds = 1 + static_cast<int>(rng() % 3);
    for (int r = 0; r < rounds && !text.empty(); ++r) {
      text = mutate(text, rng);
    }
    cases.push_back(std::move(text));
  }
  std::string input = "[";
  for (const std::string& c : cases) {
    if (input.size() > 1) {
      input += ',';
    }
    ASSERT_TRUE(model::append_json_string(input, c));
  }
  input += "]";
  // One line per case: "-" when V8 refuses it, else each module's source and dependency count.
  const std::string script = R"(
    const cases = JSON.parse(require('fs').readFileSync(0, 'utf8'));
    const out = [];
    for (const text of cases) {
      let v;
      try { v = JSON.parse(text); } catch (e) { out.push('-'); continue; }
      const modules = Array.isArray(v) ? v[0] : (v && typeof v === 'object' ? v.modules : null);
      if (!Array.isArray(modules)) { out.push('?'); continue; }
      out.push(modules.map((m) => {
        const source = Array.isArray(m) ? m[0] : m && m.source;
        const deps = Array.isArray(m) ? m[1] : m && m.dependencies;
        return JSON.stringify(source) + ':' + (Array.isArray(deps) ? deps.length : '?');
      }).join(' ') + '.');
    }
    process.stdout.write(out.join('\n') + '\n');
  )";
  base::ProcessRequest request{{"node", "-e", script}, {}, input, std::chrono::seconds(60)};
  Result<base::ProcessResult> ran = base::system_process_runner().run(request);
  ASSERT_TRUE(ran.has_value()) << "node is needed: " << ran.error().message;
  ASSERT_TRUE(ran->succeeded()) << ran->stderr_bytes;
  std::istringstream lines(ran->stdout_bytes);
  std::size_t refused_by_both = 0;
  std::size_t read_by_both = 0;
  std::vector<std::string> both_read;
  std::vector<std::string> both_written;
  for (const std::string& text : cases) {
    std::string v8;
    ASSERT_TRUE(std::getline(lines, v8));
    SCOPED_TRACE(text);
    Result<std::vector<model::Module>> ours = read_cruise_result(text);
    if (v8 == "-") {
      EXPECT_FALSE(ours.has_value()) << "V8 refuses it, we read it";
      ++refused_by_both;
      continue;
    }
    if (!ours.has_value()) {
      EXPECT_TRUE(is_record_layer_message(ours.error().message))
          << "V8 reads it, we refuse it as syntax: " << ours.error().message;
      continue;
    }
    std::string mine;
    for (const model::Module& m : *ours) {
      mine += (mine.empty() ? "" : " ");
      ASSERT_TRUE(model::append_json_string(mine, m.source));
      mine += ":" + std::to_string(m.dependencies.size());
    }
    EXPECT_EQ(mine + ".", v8);
    ++read_by_both;
    Result<std::string> written = model::write_json(*ours, model::JsonStyle::kCompact);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    both_read.push_back(text);
    both_written.push_back(*written);
  }
  std::cout << refused_by_both << " refused by both, " << read_by_both << " read by both\n";

  // The write-back: V8 compares each text's modules with ours as we write them.
  std::string pairs = "[";
  for (std::size_t i = 0; i < both_read.size(); ++i) {
    pairs += i == 0 ? "[" : ",[";
    ASSERT_TRUE(model::append_json_string(pairs, both_read[i]));
    pairs += ",";
    ASSERT_TRUE(model::append_json_string(pairs, both_written[i]));
    pairs += "]";
  }
  pairs += "]";
  const std::string compare = R"(
    const pairs = JSON.parse(require('fs').readFileSync(0, 'utf8'));
    const norm = (v) => {
      if (Array.isArray(v)) return v.map((x) => norm(x));
      if (v && typeof v === 'object') {
        const out = {};
        for (const k of Object.keys(v).sort()) {
          if (v[k] === null) continue;
          out[k] = norm(v[k]);
        }
        return out;
      }
      return v;
    };
    const out = [];
    let compared = 0;
    for (const [text, ours] of pairs) {
      const v = JSON.parse(text);
      const modules = Array.isArray(v) ? v[0] : v.modules;
      if (!modules.every((m) => m && !Array.isArray(m) && typeof m === 'object' &&
          (m.dependencies === undefined || m.dependencies === null ||
           m.dependencies.every((d) => d && !Array.isArray(d))))) continue;
      ++compared;
      const a = JSON.stringify(norm(modules));
      const b = JSON.stringify(norm(JSON.parse(ours)));
      if (a !== b) out.push(text + '\n  V8:   ' + a + '\n  ours: ' + b);
    }
    process.stdout.write(compared + '\n' + out.join('\n'));
  )";
  base::ProcessRequest second{{"node", "-e", compare}, {}, pairs, std::chrono::seconds(60)};
  Result<base::ProcessResult> compared = base::system_process_runner().run(second);
  ASSERT_TRUE(compared.has_value()) << compared.error().message;
  ASSERT_TRUE(compared->succeeded()) << compared->stderr_bytes;
  const std::string& report = compared->stdout_bytes;
  const std::size_t line_end = report.find('\n');
  ASSERT_NE(line_end, std::string::npos);
  EXPECT_GT(std::stoul(report.substr(0, line_end)), 0u) << "no result in the object form";
  EXPECT_EQ(report.substr(line_end + 1), "") << "modules written back differ from V8's";
  std::cout << report.substr(0, line_end) << " written back and compared\n";
}

}  // namespace
}  // namespace aw::ts
