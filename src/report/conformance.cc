// The reporter bridge's table of exports and the ways it takes their arguments.
#include "report/conformance.h"

#include <functional>

#include "base/utf8.h"
#include "model/json_reader.h"
#include "report/anon.h"
#include "report/dot/dot_modules.h"
#include "report/dot/dot_theme.h"
#include "report/read/conformance_request.h"
#include "report/report_constants.h"
#include "report/orderings.h"
#include "report/reporter_options.h"
#include "report/reporters.h"
#include "report/style.h"
#include "rules/pattern_cache.h"

namespace aw::report {
namespace {

using Calls = std::vector<std::vector<JsonValue>>;
using model::JsonMember;

// Anchored at both ends, so it matches a text only as a whole: "lib" and "libs" match, "library"
// does not. It applies to path masking when the request gives no pattern.
constexpr std::string_view kMaskPathDefaultPattern =
    R"(^(?:[.]+|~|bin|apps?|cli|src|libs?|configs?|components?|fixtures?|helpers?|i18n|index\.(?:jsx?|[mc]js|d\.ts|tsx?|vue|coffee|ls)|_?_?mocks?_?_?|node_modules|packages?|package\.json|scripts?|services?|sources?|specs?|_?_?tests?_?_?|types?|uti?ls?|tools)$)";

// Argument i.j; nothing when it is missing or null.
const JsonValue* arg(const Calls& calls, std::size_t i, std::size_t j) {
  if (i >= calls.size() || j >= calls[i].size() || calls[i][j].is_null()) {
    return nullptr;
  }
  return &calls[i][j];
}

// A missing or null argument becomes an empty object, so handlers need no null check of their own.
// Otherwise the result is a copy of the request's value.
JsonValue value_arg(const Calls& calls, std::size_t i, std::size_t j) {
  const JsonValue* v = arg(calls, i, j);
  return v != nullptr ? *v : JsonValue(JsonObject());
}

std::string text_arg(const Calls& calls, std::size_t i, std::size_t j) {
  const JsonValue* v = arg(calls, i, j);
  return v != nullptr ? js_value_to_string(v) : std::string();
}

// The masking functions take the keep test as a plain function; the pattern of the request in
// hand is held here for it, one per thread.
thread_local std::string_view tl_keep_pattern;
// The view does not own the pattern. `mask` has to set it before the masking call and keep the
// string alive until the call is over.
bool keep_by_request_pattern(std::string_view text) {
  return rules::test_cached_pattern(tl_keep_pattern, text);
}

// Moves the words and the cache out of `state`, which must not be relied on afterwards.
// `hash_seed` must have room for all bytes of the key, as std::copy does not check.
Anonymizer anonymizer_of(AnonymizerState& state) {
  Anonymizer a;
  a.word_queue = std::move(state.word_list);
  a.piece_cache = std::move(state.cache);
  std::copy(kBridgeRandomTextKey.begin(), kBridgeRandomTextKey.end(), a.hash_seed.begin());
  return a;
}

// The way back, again by moving, so the anonymizer must not be used for masking afterwards.
AnonymizerState state_of(Anonymizer& a) {
  AnonymizerState s;
  s.word_list = std::move(a.word_queue);
  s.cache = std::move(a.piece_cache);
  return s;
}

// The two exports share arguments 0.0 to 0.2, the subject, the word list and the keep pattern, and
// part at 0.3: there path masking has its cache, while element masking has an on/off switch and
// takes the cache itself from 0.4.
JsonValue mask(const Calls& calls, bool element) {
  AnonymizerState state = read_anonymizer_state(arg(calls, 0, 1), arg(calls, 0, element ? 4 : 3));
  const std::string subject = text_arg(calls, 0, 0);
  // Without a pattern, element masking uses "^$", which matches only an empty text, so no real
  // name is kept.
  const std::string pattern = arg(calls, 0, 2) != nullptr
                                  ? text_arg(calls, 0, 2)
                                  : std::string(element ? "^$" : kMaskPathDefaultPattern);
  // A missing or null switch means on; only a value that is present and falsy, such as false,
  // turns the cache off. Path masking does not use it.
  const JsonValue* cached = arg(calls, 0, 3);
  Anonymizer a = anonymizer_of(state);
  tl_keep_pattern = pattern;
  std::string result =
      element ? anonymize_path_element(a, subject, keep_by_request_pattern,
                                       cached == nullptr || is_js_truthy(cached) ? PieceCache::kOn
                                                                                 : PieceCache::kOff)
              : anonymize_path(a, subject, keep_by_request_pattern);
  // Cleared before `pattern` is destroyed, so that the thread's view does not outlive the string
  // it points to.
  tl_keep_pattern = {};
  // The anonymizer ends with this call, so the word list and cache go back with the result; a
  // caller that wants to continue with them has to send them again.
  return anonymizer_answer(result, state_of(a));
}

using Handler = std::function<JsonValue(const Calls&)>;
struct Row {
  std::string_view module;
  std::string_view export_name;
  Handler handler;
};

// Built once, on the first call, and shared afterwards; C++ makes that initialisation thread-safe.
// A handler gets the argument lists of successive calls: a function that returns a function, like
// flatModuleLabel, has its option in list 0 and the module in list 1.
const std::vector<Row>& export_table() {
  static const std::vector<Row> rows = {
      {"#reporters/dot/theme.mjs", "resolveTheme",
       [](const Calls& c) { return normalize_theme(arg(c, 0, 0)); }},
      {"#reporters/dot/theme.mjs", "themeAttributesFor",
       [](const Calls& c) {
         return JsonValue(get_theme_attributes(value_arg(c, 0, 0), arg(c, 0, 1)));
       }},
      {"#reporters/dot/theme.mjs", "paintWithTheme",
       [](const Calls& c) { return apply_theme(value_arg(c, 0, 0), value_arg(c, 1, 0)); }},
      {"#reporters/dot/modules.mjs", "flatModuleLabel",
       [](const Calls& c) {
         return flat_label(value_arg(c, 1, 0), is_js_truthy(arg(c, 0, 0)), LabelMarkup::kAsGiven);
       }},
      {"#reporters/dot/modules.mjs", "withFolderLabels",
       [](const Calls& c) {
         return with_folder_labels(value_arg(c, 1, 0), is_js_truthy(arg(c, 0, 0)),
                                   LabelMarkup::kAsGiven);
       }},
      {"#reporters/dot/modules.mjs", "withModuleLinks",
       [](const Calls& c) {
         return add_url(value_arg(c, 1, 0), text_arg(c, 0, 0), text_arg(c, 0, 1));
       }},
      {"#reporters/dot/modules.mjs", "attributeText",
       [](const Calls& c) {
         return JsonValue(attributize_object(object_or_empty(arg(c, 0, 0))));
       }},
      {"#reporters/dot/modules.mjs", "firstViolationOf",
       [](const Calls& c) { return extract_first_transgression(value_arg(c, 0, 0)); }},
      {"#reporters/err-html/util.mjs", "violationTarget",
       [](const Calls& c) {
         // The callee takes pointers, so the values need names that live through the call.
         JsonValue options(object_or_empty(arg(c, 0, 1)));
         JsonValue v = value_arg(c, 0, 0);
         return JsonValue(violation_target(&v, &options, Markup::kRaw));
       }},
      {"#reporters/err-html/util.mjs", "violationSourceExtras",
       [](const Calls& c) {
         JsonValue v = value_arg(c, 0, 0);
         return JsonValue(violation_source_extras(&v));
       }},
      {"#reporters/err-html/util.mjs", "ruleWithCounts",
       [](const Calls& c) {
         JsonValue rule = value_arg(c, 0, 0);
         return rule_with_counts(&rule, object_or_empty(arg(c, 0, 1)));
       }},
      {"#reporters/err-html/util.mjs", "reportSummary",
       [](const Calls& c) {
         JsonValue summary = value_arg(c, 0, 0);
         // A fixed time, so that the clock does not change the answer to a repeated request.
         return report_summary(&summary, "1970-01-01T00:00:00.000");
       }},
      {"#reporters/err-html/util.mjs", "allowedRuleEntry",
       [](const Calls& c) {
         std::optional<JsonValue> entry = allowed_rule_entry(arg(c, 0, 0));
         // No entry is answered as an empty array, since a handler has to return some JSON value.
         return entry ? *entry : JsonValue(JsonArray());
       }},
      {"#reporters/anon/random-text.mjs", "default",
       [](const Calls& c) {
         base::Sha256Digest key{};
         std::copy(kBridgeRandomTextKey.begin(), kBridgeRandomTextKey.end(), key.begin());
         return JsonValue(hashed_replacement(key, text_arg(c, 0, 0)));
       }},
      {"#reporters/anon/path.mjs", "maskPath", [](const Calls& c) { return mask(c, false); }},
      {"#reporters/anon/path-element.mjs", "maskPathElement",
       [](const Calls& c) { return mask(c, true); }},
  };
  return rows;
}

}  // namespace

JsonObject object_or_empty(const JsonValue* value) {
  return value != nullptr && value->is_object() ? value->as_object() : JsonObject();
}

// Anything but an array counts as empty, words of other types are turned into text, and a cache
// entry that does not start with two strings is skipped. If a key occurs twice, as in
// [["a","x"],["a","y"]], the later pair wins and "a" maps to "y".
AnonymizerState read_anonymizer_state(const JsonValue* word_list, const JsonValue* cache) {
  AnonymizerState state;
  if (const JsonArray* words = as_array(word_list)) {
    for (const JsonValue& w : *words) {
      state.word_list.push_back(js_value_to_string(&w));
    }
  }
  if (const JsonArray* pairs = as_array(cache)) {
    for (const JsonValue& p : *pairs) {
      const JsonArray* pair = as_array(&p);
      if (pair == nullptr || pair->size() < 2 || !(*pair)[0].is_string() ||
          !(*pair)[1].is_string()) {
        continue;
      }
      state.cache.insert_or_assign(std::string((*pair)[0].as_string()),
                                   std::string((*pair)[1].as_string()));
    }
  }
  return state;
}

// Writes the cache as an array of [key, replacement] pairs, the form read_anonymizer_state takes,
// so an answer's state can be fed into the next request.
JsonValue anonymizer_answer(std::string_view result, const AnonymizerState& state) {
  JsonObject out;
  out.insert("value", JsonValue(result));
  JsonArray words;
  for (const std::string& w : state.word_list) {
    words.emplace_back(w);
  }
  out.insert("wordList", JsonValue(std::move(words)));
  JsonArray cache;
  for (const auto& [key, replacement] : state.cache) {
    cache.emplace_back(JsonArray{JsonValue(key), JsonValue(replacement)});
  }
  out.insert("cache", JsonValue(std::move(cache)));
  return JsonValue(std::move(out));
}

std::variant<JsonValue, ConformanceError> dispatch_reporter_conformance_call(
    const rules::Request& request) {
  // Both module and export name must match exactly. A pair that is not in the table gives
  // NotPorted with the request's names and path, not an empty result.
  for (const Row& row : export_table()) {
    if (row.module == request.module && row.export_name == request.export_name) {
      return row.handler(request.calls);
    }
  }
  return ConformanceError{
      ConformanceError::NotPorted{request.module, request.export_name, request.path}};
}

// Both failures come back as errors in the variant: text that cannot be read as a request gives
// BadArgument with index 0, and a dispatch error is passed on unchanged. Success gives compact
// JSON with the single member "result".
std::variant<std::string, ConformanceError> answer_conformance_request(std::string_view text) {
  auto request = report_read_conformance_request_from_str(text);
  if (!request.has_value()) {
    return ConformanceError{ConformanceError::BadArgument{0, not_a_request_text(request.error())}};
  }
  auto result = dispatch_reporter_conformance_call(*request);
  if (auto* error = std::get_if<ConformanceError>(&result)) {
    return std::move(*error);
  }
  JsonObject answer;
  answer.insert("result", report_json_value_to_value(std::get<JsonValue>(result)));
  return compact_json(JsonValue(std::move(answer)));
}

}  // namespace aw::report
