// Test helpers of the reporters: fixture result documents, golden files and the options the
// goldens are rendered with.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "model/json_reader.h"
#include "report/report_options.h"

namespace aw::report::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fixture result document of testdata/results.
inline model::JsonValue load_result(const std::string& name) {
  std::string text = read_file(std::string(AW_TESTDATA_DIR) + "/results/" + name + ".json");
  auto value = model::parse_json(text);
  EXPECT_TRUE(value.has_value()) << name;
  return value.has_value() ? *value : model::JsonValue();
}

// Compares a text with testdata/golden/<name> byte for byte; AW_UPDATE_GOLDENS=1 rewrites it.
inline void expect_golden(const std::string& name, const std::string& text) {
  const std::string path = std::string(AW_TESTDATA_DIR) + "/golden/" + name;
  const char* update = std::getenv("AW_UPDATE_GOLDENS");
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::ifstream probe(path, std::ios::binary);
  ASSERT_TRUE(probe.good()) << "missing golden " << path << " (AW_UPDATE_GOLDENS=1 writes it)";
  EXPECT_EQ(text, read_file(path)) << name;
}

// The options the goldens are rendered with.
inline ReportOptions golden_options(bool color) {
  ReportOptions o;
  o.color = color;
  o.timestamp = "2026-12-14T21:00:00.000";
  o.path_prefix = "packages/api/";
  o.max_findings = 2;
  o.baseline.owner = "team-architecture";
  return o;
}

}  // namespace aw::report::testing
