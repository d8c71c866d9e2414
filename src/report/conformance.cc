// The reporter bridge's table of exports and the ways it takes their arguments.
#include "report/conformance.h"

#include <functional>

#include "base/utf8.h"
#include "model/json_reader.h"
#include "report/anon.h"
#include "report/read/conformance_request.h"
#include "report/report_constants.h"
#include "report/orderings.h"
#include "report/reporters.h"
#include "report/style.h"
#include "rules/pattern_cache.h"

namespace aw::report {
namespace {

using Calls = std::vector<std::vector<JsonValue>>;
using model::JsonMember;

constexpr std::string_view kMaskPathDefaultPattern =
    R"(^(?:[.]+|~|bin|apps?|cli|src|libs?|configs?|components?|fixtures?|helpers?|i18n|index\.(?:jsx?|[mc]js|d\.ts|tsx?|vue|coffee|ls)|_?_?mocks?_?_?|node_modules|packages?|package\.json|scripts?|services?|sources?|specs?|_?_?tests?_?_?|types?|uti?ls?|tools)$)";

// Argument i.j; nothing when it is missing or null.
const JsonValue* arg(const Calls& calls, std::size_t i, std::size_t j) {
  if (i >= calls.size() || j >= calls[i].size() || calls[i][j].is_null()) {
    return nullptr;
  }
  return &calls[i][j];
}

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
bool keep_by_request_pattern(std::string_view text) {
  return rules::test_cached_pattern(tl_keep_pattern, text);
}

Anonymizer anonymizer_of(AnonymizerState& state) {
  Anonymizer a;
  a.word_queue = std::move(state.word_list);
  a.piece_cache = std::move(state.cache);
  std::copy(kBridgeRandomTextKey.begin(), kBridgeRandomTextKey.end(), a.hash_seed.begin());
  return a;
}

AnonymizerState state_of(Anonymizer& a) {
  AnonymizerState s;
  s.word_list = std::move(a.word_queue);
  s.cache = std::move(a.piece_cache);
  return s;
}

JsonValue mask(const Calls& calls, bool element) {
  AnonymizerState state = read_anonymizer_state(arg(calls, 0, 1), arg(calls, 0, element ? 4 : 3));
  const std::string subject = text_arg(calls, 0, 0);
  const std::string pattern = arg(calls, 0, 2) != nullptr
                                  ? text_arg(calls, 0, 2)
                                  : std::string(element ? "^$" : kMaskPathDefaultPattern);
  const JsonValue* cached = arg(calls, 0, 3);
  Anonymizer a = anonymizer_of(state);
  tl_keep_pattern = pattern;
  std::string result =
      element ? anonymize_path_element(a, subject, keep_by_request_pattern,
                                       cached == nullptr || is_js_truthy(cached) ? PieceCache::kOn
                                                                                 : PieceCache::kOff)
              : anonymize_path(a, subject, keep_by_request_pattern);
  tl_keep_pattern = {};
  return anonymizer_answer(result, state_of(a));
}

// The dot module and theme operations the bridge answers. The dot reporters will hold their
// own; until they do, the bridge keeps these here, file-local.
std::string posix_dirname(std::string_view p) {
  if (p.empty()) {
    return ".";
  }
  const bool root = p[0] == '/';
  std::ptrdiff_t end = -1;
  bool in_trailing_slashes = true;
  for (std::size_t i = p.size() - 1; i >= 1; --i) {
    if (p[i] == '/') {
      if (!in_trailing_slashes) {
        end = static_cast<std::ptrdiff_t>(i);
        break;
      }
    } else {
      in_trailing_slashes = false;
    }
  }
  if (end == -1) {
    return root ? "/" : ".";
  }
  if (root && end == 1) {
    return "//";
  }
  return std::string(p.substr(0, static_cast<std::size_t>(end)));
}

JsonObject module_copy(const JsonValue& module) {
  return module.is_object() ? module.as_object() : JsonObject();
}

std::string metrics_label_part(const JsonValue& module, bool show_metrics) {
  const JsonValue* instability = member(&module, "instability");
  if (!show_metrics || instability == nullptr || is_js_truthy(member(&module, "consolidated"))) {
    return "";
  }
  return " <FONT color=\"#808080\" point-size=\"8\">" +
         format_percentage(js_value_to_number(instability)) + "</FONT>";
}

JsonValue flat_label(const JsonValue& module, bool show_metrics) {
  const std::string source = js_value_to_string(member(&module, "source"));
  JsonObject copy = module_copy(module);
  const std::string base = take_path_basename(source);
  copy["label"] = JsonValue("<" + posix_dirname(source) + "/<BR/><B>" + base + "</B>" +
                            metrics_label_part(module, show_metrics) + ">");
  copy["tooltip"] = JsonValue(base);
  return JsonValue(std::move(copy));
}

JsonValue with_folder_labels(const JsonValue& module, bool show_metrics) {
  const std::string source = js_value_to_string(member(&module, "source"));
  const std::string dir = posix_dirname(source);
  const std::string base = take_path_basename(source);
  JsonObject copy = module_copy(module);
  if (dir != ".") {
    JsonArray path;
    std::string aggregate;
    std::size_t start = 0;
    while (true) {
      std::size_t slash = dir.find('/', start);
      std::string part = dir.substr(start, slash == std::string::npos ? std::string::npos
                                                                      : slash - start);
      aggregate += part;
      JsonObject step;
      step["snippet"] = JsonValue(part);
      step["aggregateSnippet"] = JsonValue(aggregate);
      path.emplace_back(std::move(step));
      if (slash == std::string::npos) {
        break;
      }
      aggregate += '/';
      start = slash + 1;
    }
    copy["folder"] = JsonValue(dir);
    copy["path"] = JsonValue(std::move(path));
  }
  copy["label"] = JsonValue("<" + base + metrics_label_part(module, show_metrics) + ">");
  copy["tooltip"] = JsonValue(base);
  return JsonValue(std::move(copy));
}

JsonValue first_violation_of(const JsonValue& module) {
  JsonObject copy = module_copy(module);
  if (std::optional<JsonValue> first = get_truthy_value_at_path(&module, "rules.0")) {
    if (const JsonValue* name = member(&*first, "name")) {
      copy["tooltip"] = *name;
    } else {
      copy.remove("tooltip");
    }
  }
  JsonArray dependencies;
  if (const JsonArray* list = as_array(member(&module, "dependencies"))) {
    for (const JsonValue& d : *list) {
      if (!d.is_object() || !is_js_truthy(member(&d, "rules"))) {
        dependencies.push_back(d);
        continue;
      }
      JsonObject dep = d.as_object();
      if (std::optional<JsonValue> rule = get_truthy_value_at_path(&d, "rules.0")) {
        dep["rule"] = std::move(*rule);
      } else {
        dep.remove("rule");
      }
      dependencies.emplace_back(std::move(dep));
    }
  }
  copy["dependencies"] = JsonValue(std::move(dependencies));
  return JsonValue(std::move(copy));
}

// A canonical array index of JavaScript: digits without a leading zero, at most 2^32 - 2.
std::optional<std::uint64_t> array_index(std::string_view key) {
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  for (char c : key) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n <= 4294967294ULL ? std::optional<std::uint64_t>(n) : std::nullopt;
}

std::string attribute_text(const JsonObject& attributes) {
  std::vector<std::pair<std::uint64_t, const JsonMember*>> indexed;
  std::vector<const JsonMember*> named;
  for (const JsonMember& m : attributes) {
    if (auto i = array_index(m.key())) {
      indexed.emplace_back(*i, &m);
    } else {
      named.push_back(&m);
    }
  }
  std::stable_sort(indexed.begin(), indexed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  auto piece = [&](const JsonMember& m) {
    out += out.empty() ? "" : " ";
    out += std::string(m.key()) + "=\"" + js_value_to_string(&m.value()) + "\"";
  };
  for (const auto& [_, m] : indexed) {
    piece(*m);
  }
  for (const JsonMember* m : named) {
    piece(*m);
  }
  return out;
}

constexpr std::string_view kNodeDocsTemplate = "https://nodejs.org/api/{}.html";
constexpr std::string_view kBunDocsTemplate = "https://bun.sh/docs/api/{}";
constexpr std::string_view kPackageTemplate = "https://www.npmjs.com/package/{}";

std::string fill_template(std::string_view t, std::string_view value) {
  std::size_t at = t.find("{}");
  return std::string(t.substr(0, at)) + std::string(value) + std::string(t.substr(at + 2));
}

// The package named in a path: after "node_modules/" a name of two characters or more that does
// not begin with "@", or "@scope/name" wherever an "@" stands; the first position that gives
// one wins.
std::string package_name_in(std::string_view source) {
  auto segment_end = [&](std::size_t from) {
    std::size_t end = source.find('/', from);
    return end == std::string_view::npos ? source.size() : end;
  };
  constexpr std::string_view kModules = "node_modules/";
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source.substr(i).starts_with(kModules)) {
      std::size_t j = i + kModules.size();
      if (j < source.size() && source[j] != '@') {
        std::size_t first = base::decode_utf8_step(source, j).length;
        std::size_t end = segment_end(j);
        if (end > j + std::max<std::size_t>(first, 1)) {
          return std::string(source.substr(j, end - j));
        }
      }
    }
    if (source[i] == '@') {
      std::size_t scope_end = segment_end(i + 1);
      if (scope_end > i + 1 && scope_end < source.size()) {
        std::size_t name_end = segment_end(scope_end + 1);
        if (name_end > scope_end + 1) {
          return std::string(source.substr(i, name_end - i));
        }
      }
    }
  }
  return "";
}

// The POSIX join of a prefix and a path, normalised.
std::string posix_join(std::string_view prefix, std::string_view path) {
  std::string joined(prefix);
  if (!path.empty()) {
    joined += '/';
    joined += path;
  }
  const bool absolute = !joined.empty() && joined.front() == '/';
  const bool trailing = !joined.empty() && joined.back() == '/';
  std::vector<std::string_view> stack;
  std::string_view rest(joined);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") {
      continue;
    }
    if (seg == "..") {
      if (!stack.empty() && stack.back() != "..") {
        stack.pop_back();
      } else if (!absolute) {
        stack.push_back(seg);
      }
      continue;
    }
    stack.push_back(seg);
  }
  std::string out;
  for (std::string_view seg : stack) {
    out += out.empty() ? "" : "/";
    out += seg;
  }
  if (out.empty()) {
    return absolute ? "/" : trailing ? "./" : ".";
  }
  if (trailing) {
    out += '/';
  }
  return absolute ? "/" + out : out;
}

bool is_web_address(std::string_view prefix) {
  std::size_t i = 0;
  while (i < prefix.size() && prefix[i] >= 'a' && prefix[i] <= 'z') {
    ++i;
  }
  return i > 0 && prefix.substr(i).starts_with("://");
}

std::string module_url(const JsonValue& module, std::string_view prefix, std::string_view suffix) {
  const std::string source = js_value_to_string(member(&module, "source"));
  const JsonValue* types = member(&module, "dependencyTypes");
  const JsonArray* list = as_array(types);
  bool core = false;
  bool package = false;
  if (list != nullptr) {
    for (const JsonValue& t : *list) {
      core = core || (t.is_string() && t.as_string() == "core");
      package = package || (t.is_string() && t.as_string().starts_with("npm"));
    }
  } else if (auto text = as_string(types)) {
    core = text->find("core") != std::string_view::npos;
  }
  if (core) {
    std::string name = source.substr(0, source.find('/'));
    if (name.size() >= 4 && name.starts_with("bun:")) {
      return fill_template(kBunDocsTemplate, std::string_view(name).substr(4));
    }
    return fill_template(kNodeDocsTemplate, name);
  }
  if (package) {
    return fill_template(kPackageTemplate, package_name_in(source));
  }
  if (prefix.empty()) {
    return source + std::string(suffix);
  }
  if (is_web_address(prefix)) {
    return std::string(prefix) + source + std::string(suffix);
  }
  return posix_join(prefix, source) + std::string(suffix);
}

JsonValue add_url(const JsonValue& module, std::string_view prefix, std::string_view suffix) {
  if (module.is_object() && is_js_truthy(member(&module, "couldNotResolve"))) {
    return module;
  }
  JsonObject copy = module_copy(module);
  copy["URL"] = JsonValue(module_url(module, prefix, suffix));
  return JsonValue(std::move(copy));
}

// The dot theme: the default, a configured theme merged over it, and the conditional entries
// matched against a module or dependency.
constexpr std::string_view kDefaultThemeJson = R"({
"graph":{"rankdir":"LR","splines":"true","overlap":"false","nodesep":"0.16","ranksep":"0.18",
  "fontname":"Helvetica-bold","fontsize":"9","style":"rounded,bold,filled","fillcolor":"#ffffff",
  "compound":"true"},
"node":{"shape":"box","style":"rounded, filled","height":"0.2","color":"black",
  "fillcolor":"#ffffcc","fontcolor":"black","fontname":"Helvetica","fontsize":9},
"edge":{"arrowhead":"normal","arrowsize":"0.6","penwidth":"2.0","color":"#00000033",
  "fontname":"Helvetica","fontsize":"9"},
"modules":[
  {"criteria":{"consolidated":true},"attributes":{"shape":"box3d"}},
  {"criteria":{"rules[0].severity":"error"},"attributes":{"fontcolor":"red","color":"red"}},
  {"criteria":{"rules[0].severity":"warn"},"attributes":{"fontcolor":"orange","color":"orange"}},
  {"criteria":{"rules[0].severity":"info"},"attributes":{"fontcolor":"blue","color":"blue"}},
  {"criteria":{"coreModule":true},"attributes":{"color":"grey","fontcolor":"grey"}},
  {"criteria":{"source":"node_modules"},"attributes":{"fillcolor":"#c40b0a1a","fontcolor":"#c40b0a"}},
  {"criteria":{"matchesDoNotFollow":true},"attributes":{"shape":"folder"}},
  {"criteria":{"orphan":true},"attributes":{"fillcolor":"#ccffcc"}},
  {"criteria":{"source":"\\.json$"},"attributes":{"fillcolor":"#ffee44"}},
  {"criteria":{"source":"\\.jsx$"},"attributes":{"fillcolor":"#ffff77"}},
  {"criteria":{"source":"\\.vue$"},"attributes":{"fillcolor":"#41f083"}},
  {"criteria":{"source":"\\.([cm]?ts)$"},"attributes":{"fillcolor":"#ddfeff"}},
  {"criteria":{"source":"\\.tsx$"},"attributes":{"fillcolor":"#bbfeff"}},
  {"criteria":{"source":"\\.svelte$"},"attributes":{"fillcolor":"#febbff"}},
  {"criteria":{"source":"(\\.coffee|\\.litcoffee|\\.coffee\\.md)$"},"attributes":{"fillcolor":"#eeccaa"}},
  {"criteria":{"source":"(\\.csx|\\.cjsx)$"},"attributes":{"fillcolor":"#eebb77"}},
  {"criteria":{"source":"\\.ls$/g"},"attributes":{"fillcolor":"pink"}},
  {"criteria":{"matchesHighlight":true},"attributes":{"fillcolor":"lime","penwidth":2}}],
"dependencies":[
  {"criteria":{"rules[0].severity":"error"},"attributes":{"fontcolor":"red","color":"red"}},
  {"criteria":{"rules[0].severity":"warn"},"attributes":{"fontcolor":"orange","color":"orange"}},
  {"criteria":{"rules[0].severity":"info"},"attributes":{"fontcolor":"blue","color":"blue"}},
  {"criteria":{"dynamic":true},"attributes":{"style":"dashed"}},
  {"criteria":{"circular":true},"attributes":{"arrowhead":"normalnoneodot"}},
  {"criteria":{"dependencyTypes":["pre-compilation-only","triple-slash-type-reference",
    "type-import","type-only"]},"attributes":{"arrowhead":"onormal","penwidth":"1.0"}},
  {"criteria":{"dependencyTypes":["export"]},"attributes":{"arrowhead":"inv"}},
  {"criteria":{"dependencyTypes":"core"},"attributes":{"style":"dashed","penwidth":"1.0"}},
  {"criteria":{"dependencyTypes":"npm"},"attributes":{"penwidth":"1.0"}}]
})";

JsonValue default_dot_theme() {
  static const JsonValue theme = *model::parse_json(kDefaultThemeJson);
  return theme;
}

JsonValue merge_theme_lists(const JsonValue* configured, const JsonValue* defaults) {
  JsonArray out;
  if (const JsonArray* list = as_array(configured)) {
    out = *list;
  } else if (is_js_truthy(configured)) {
    out.push_back(*configured);
  }
  if (const JsonArray* list = as_array(defaults)) {
    out.insert(out.end(), list->begin(), list->end());
  }
  return JsonValue(std::move(out));
}

JsonValue normalize_theme(const JsonValue* configured) {
  JsonValue defaults = default_dot_theme();
  if (!is_js_truthy(configured)) {
    return defaults;
  }
  if (configured->is_object() && is_js_truthy(member(configured, "replace"))) {
    return *configured;
  }
  auto part = [&](std::string_view key) { return member(configured, key); };
  JsonObject out;
  for (std::string_view key : {"graph", "node", "edge"}) {
    out[key] = merge_json_objects(member(&defaults, key), part(key));
  }
  out["modules"] = merge_theme_lists(part("modules"), member(&defaults, "modules"));
  out["dependencies"] = merge_theme_lists(part("dependencies"), member(&defaults, "dependencies"));
  return JsonValue(std::move(out));
}

bool value_matches_criterion(const JsonValue& found, const JsonValue& wanted) {
  if (found.is_null() && wanted.is_null()) {
    return true;
  }
  if (found.is_bool() && wanted.is_bool() && found.as_bool() == wanted.as_bool()) {
    return true;
  }
  if (found.is_number() && wanted.is_number() &&
      found.number_as_double() == wanted.number_as_double()) {
    return true;
  }
  if (found.is_string() && wanted.is_string() && found.as_string() == wanted.as_string()) {
    return true;
  }
  return rules::test_cached_pattern(js_value_to_string(&wanted), js_value_to_string(&found));
}

bool criterion_holds(const JsonValue& item, std::string_view path, const JsonValue& wanted) {
  std::optional<JsonValue> found = get_truthy_value_at_path(&item, path);
  if (!found) {
    return false;
  }
  auto found_list = found->is_array() ? found->as_array() : JsonArray{*found};
  auto wanted_list = wanted.is_array() ? wanted.as_array() : JsonArray{wanted};
  for (const JsonValue& w : wanted_list) {
    for (const JsonValue& f : found_list) {
      if (value_matches_criterion(f, w)) {
        return true;
      }
    }
  }
  return false;
}

JsonValue get_theme_attributes(const JsonValue& item, const JsonValue* entries) {
  JsonValue result = JsonValue(JsonObject());
  const JsonArray* list = as_array(entries);
  if (list == nullptr) {
    return result;
  }
  for (const JsonValue& entry : *list) {
    if (!entry.is_object()) {
      continue;
    }
    const JsonValue* criteria = member(&entry, "criteria");
    if (criteria == nullptr || criteria->is_null()) {
      continue;
    }
    bool matches = true;
    if (criteria->is_object()) {
      for (const JsonMember& m : criteria->as_object()) {
        if (!criterion_holds(item, m.key(), m.value())) {
          matches = false;
          break;
        }
      }
    }
    if (matches) {
      result = merge_json_objects(member(&entry, "attributes"), &result);
    }
  }
  return result;
}

JsonValue apply_theme(const JsonValue& theme, const JsonValue& module) {
  const JsonValue attributes = get_theme_attributes(module, member(&theme, "modules"));
  const std::string module_text = attribute_text(attributes.as_object());
  JsonArray dependencies;
  if (const JsonArray* list = as_array(member(&module, "dependencies"))) {
    for (const JsonValue& d : *list) {
      const JsonValue a = get_theme_attributes(d, member(&theme, "dependencies"));
      std::string text = attribute_text(a.as_object());
      const bool extra =
          d.is_object() && is_js_truthy(member(&d, "rule")) ? true : !text.empty();
      JsonObject copy = module_copy(d);
      copy["themeAttrs"] = JsonValue(std::move(text));
      copy["hasExtraAttributes"] = JsonValue(extra);
      dependencies.emplace_back(std::move(copy));
    }
  }
  JsonObject copy = module_copy(module);
  copy["dependencies"] = JsonValue(std::move(dependencies));
  copy["themeAttrs"] = JsonValue(module_text);
  return JsonValue(std::move(copy));
}

using Handler = std::function<JsonValue(const Calls&)>;
struct Row {
  std::string_view module;
  std::string_view export_name;
  Handler handler;
};

const std::vector<Row>& export_table() {
  static const std::vector<Row> rows = {
      {"#reporters/dot/theme.mjs", "resolveTheme",
       [](const Calls& c) { return normalize_theme(arg(c, 0, 0)); }},
      {"#reporters/dot/theme.mjs", "themeAttributesFor",
       [](const Calls& c) { return get_theme_attributes(value_arg(c, 0, 0), arg(c, 0, 1)); }},
      {"#reporters/dot/theme.mjs", "paintWithTheme",
       [](const Calls& c) { return apply_theme(value_arg(c, 0, 0), value_arg(c, 1, 0)); }},
      {"#reporters/dot/modules.mjs", "flatModuleLabel",
       [](const Calls& c) {
         return flat_label(value_arg(c, 1, 0), is_js_truthy(arg(c, 0, 0)));
       }},
      {"#reporters/dot/modules.mjs", "withFolderLabels",
       [](const Calls& c) {
         return with_folder_labels(value_arg(c, 1, 0), is_js_truthy(arg(c, 0, 0)));
       }},
      {"#reporters/dot/modules.mjs", "withModuleLinks",
       [](const Calls& c) {
         return add_url(value_arg(c, 1, 0), text_arg(c, 0, 0), text_arg(c, 0, 1));
       }},
      {"#reporters/dot/modules.mjs", "attributeText",
       [](const Calls& c) { return JsonValue(attribute_text(object_or_empty(arg(c, 0, 0)))); }},
      {"#reporters/dot/modules.mjs", "firstViolationOf",
       [](const Calls& c) { return first_violation_of(value_arg(c, 0, 0)); }},
      {"#reporters/err-html/util.mjs", "violationTarget",
       [](const Calls& c) {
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
         return report_summary(&summary, "1970-01-01T00:00:00.000");
       }},
      {"#reporters/err-html/util.mjs", "allowedRuleEntry",
       [](const Calls& c) {
         std::optional<JsonValue> entry = allowed_rule_entry(arg(c, 0, 0));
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
  for (const Row& row : export_table()) {
    if (row.module == request.module && row.export_name == request.export_name) {
      return row.handler(request.calls);
    }
  }
  return ConformanceError{
      ConformanceError::NotPorted{request.module, request.export_name, request.path}};
}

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
