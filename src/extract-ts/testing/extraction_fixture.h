// Helpers of the extraction tests: a prepared context and settings for a fixture tree, and the
// compact JSON text of an extraction for byte comparisons.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "extract-ts/context.h"
#include "extract-ts/extraction_run.h"
#include "extract-ts/extraction_settings.h"
#include "model/cache_parts.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::ts::testing {

// A context and settings for a tree rooted at `root`, from options given as JSON text.
struct Prepared {
  JsExtractionContext context;
  JsRunSettings settings;
};

inline Prepared prepare(const std::string& root, const std::string& options_json = "{}") {
  auto value = model::parse_json(options_json);
  EXPECT_TRUE(value.has_value()) << options_json;
  auto options = model::read_typescript_options(std::move(*value));
  EXPECT_TRUE(options.has_value()) << (options ? "" : options.error().message);
  auto context = prepare_js_extraction(*options, root);
  EXPECT_TRUE(context.has_value()) << (context ? "" : context.error().message);
  auto settings = js_run_settings(*options);
  EXPECT_TRUE(settings.has_value());
  return Prepared{std::move(*context), std::move(*settings)};
}

// The extraction as compact JSON text, or the error's text after "error: ".
inline std::string extraction_text(const JsExtractionResult& result) {
  if (const auto* e = std::get_if<model::ExtractError>(&result)) {
    return "error: " + model::extract_error_text(*e);
  }
  std::string out;
  {
    model::JsonTextWriter w(out, model::JsonStyle::kCompact);
    w.begin_object();
    auto status = model::cli_write_extraction_field_json(w, model::Language::kTypeScript,
                                                         &std::get<model::Extraction>(result));
    EXPECT_TRUE(status.has_value());
    w.end_object();
  }
  return out;
}

}  // namespace aw::ts::testing
