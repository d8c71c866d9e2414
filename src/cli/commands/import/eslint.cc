// The eslint importer's loading side: the file forms, the sandbox script and the entries.
#include "cli/commands/import/eslint.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "base/text.h"
#include "config/config_file.h"
#include "config/js/sandbox.h"
#include "config/jsonc.h"
#include "config/yaml_value.h"
#include "model/json_reader.h"

namespace aw::cli {
namespace {

namespace fs = std::filesystem;

// Bare specifiers that `stays_as_written` leaves alone. The match is on the whole string, so
// "fs/promises" needs its own entry beside "fs", and a subpath without one, such as "path/win32",
// is stubbed like a package.
constexpr std::array<std::string_view, 44> kNodeModuleNames = {
    "assert",     "async_hooks", "buffer",      "child_process",  "cluster",
    "console",    "constants",   "crypto",      "dgram",          "diagnostics_channel",
    "dns",        "domain",      "events",      "fs",             "fs/promises",
    "http",       "http2",       "https",       "inspector",      "module",
    "net",        "os",          "perf_hooks",  "process",        "punycode",
    "querystring", "readline",   "repl",        "stream",         "string_decoder",
    "sys",        "timers",      "tls",         "trace_events",   "tty",
    "util",       "v8",          "vm",          "wasi",           "worker_threads",
    "zlib",       "path",        "path/posix",  "url"};

// One proxy stands in for each stubbed package. Reading a property or calling `new` gives the
// proxy again, and a call returns its arguments flattened, so `defineConfig([a, [b]])` gives `[a,
// b]`. Spreading it into an array adds nothing. `then` and `toJSON` are undefined, so that neither
// promise resolution nor JSON.stringify takes the proxy for an object with such a method. The
// target is a plain function because the apply and construct traps need one that can be called and
// constructed.
constexpr std::string_view kPrelude =
    "const __aw_stub = (() => { const target = function () {}; let proxy; const handler = { get: "
    "(t, key) => key === Symbol.toPrimitive ? () => \"\" : key === Symbol.iterator ? function* () "
    "{} : key === \"then\" || key === \"toJSON\" ? undefined : proxy, apply: (t, self, args) => "
    "args.flat(Infinity), construct: () => proxy }; proxy = new Proxy(target, handler); return "
    "proxy; })();\n";

// The word and space classes of the three import expressions, Unicode-aware as JavaScript
// identifiers are: letters, marks, numbers and connectors; the Unicode white space.
#define AW_WORD "\\p{L}\\p{M}\\p{N}\\p{Pc}"
#define AW_SPACE "\\t\\n\\x0B\\f\\r\\x{85}\\p{Z}"
// Group 1 is the binding clause, group 2 the specifier: `import a, { b as c } from "x"` gives `a,
// { b as c }` and `x`. The clause may span lines, but its class holds no quotes, so it cannot run
// past a string into a later import.
constexpr const char* kImportWithBindings =
    "(?m)^[ \\t]*import[ \\t]+([" AW_WORD "$*{}" AW_SPACE ",]+?)[" AW_SPACE "]+from[" AW_SPACE
    "]*['\"]([^'\"]+)['\"][ \\t]*;?";
// The quote must follow `import` directly, so an import with bindings never matches here. Group 1
// is the specifier.
constexpr const char* kImportForEffects = "(?m)^[ \\t]*import[ \\t]*['\"]([^'\"]+)['\"][ \\t]*;?";
// Not tied to a line start, since a require call can stand in the middle of an expression. Only a
// literal string argument matches; a computed one stays in the script.
constexpr const char* kRequireCall =
    "require\\([" AW_SPACE "]*['\"]([^'\"]+)['\"][" AW_SPACE "]*\\)";
#undef AW_WORD
#undef AW_SPACE
constexpr const char* kExportDefault = "(?m)^[ \\t]*export[ \\t]+default[ \\t]+";

// Decides for all three import forms whether the sandbox sees the real specifier. "./base.js",
// "/etc/x.js", "node:fs" and "fs" stay; "eslint-plugin-react" and "@scope/pkg" do not.
bool stays_as_written(std::string_view specifier) {
  if (!specifier.empty() && (specifier.front() == '.' || specifier.front() == '/')) {
    return true;
  }
  if (specifier.substr(0, 5) == "node:") {
    return true;
  }
  return std::find(kNodeModuleNames.begin(), kNodeModuleNames.end(), specifier) !=
         kNodeModuleNames.end();
}

// The stub declarations of an import clause.
std::string stub_declarations(std::string_view clause) {
  clause = base::trim_ascii_white_space(clause);
  // The first `*` or `{` splits the clause into a default binding and the rest. `React, { memo,
  // useState as s }` becomes `const React = __aw_stub; const { memo, useState: s } = __aw_stub; `.
  const std::size_t open = clause.find_first_of("*{");
  std::string out;
  std::string_view default_binding = clause;
  if (open != std::string_view::npos) {
    default_binding = base::trim_ascii_white_space(clause.substr(0, open));
    // The comma between the default binding and the rest is still attached here and would break
    // the `const` declaration.
    while (!default_binding.empty() && default_binding.back() == ',') {
      default_binding.remove_suffix(1);
    }
    default_binding = base::trim_ascii_white_space(default_binding);
  }
  if (!default_binding.empty()) {
    out += fmt::format("const {} = __aw_stub; ", default_binding);
  }
  if (open == std::string_view::npos) {
    return out;
  }
  std::string_view rest = base::trim_ascii_white_space(clause.substr(open));
  if (rest.size() >= 2 && rest.front() == '{' && rest.back() == '}') {
    std::string_view inside = rest.substr(1, rest.size() - 2);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // `<=` lets the last piece through; `start` then becomes size + 1 and ends the loop. Empty
    // braces and a trailing comma give an empty piece, which is skipped.
    while (start <= inside.size()) {
      std::size_t end = inside.find(',', start);
      if (end == std::string_view::npos) {
        end = inside.size();
      }
      std::string_view piece = base::trim_ascii_white_space(inside.substr(start, end - start));
      start = end + 1;
      if (piece.empty()) {
        continue;
      }
      const std::size_t as = piece.find(" as ");
      if (as != std::string_view::npos) {
        // An import renames with `as`, destructuring with a colon: `b as c` becomes `b: c`. The 4
        // is the length of " as ".
        pieces.push_back(fmt::format("{}: {}", base::trim_ascii_white_space(piece.substr(0, as)),
                                     base::trim_ascii_white_space(piece.substr(as + 4))));
      } else {
        pieces.emplace_back(piece);
      }
    }
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      joined += i == 0 ? "" : ", ";
      joined += pieces[i];
    }
    out += fmt::format("const {{ {} }} = __aw_stub; ", joined);
  } else if (!rest.empty() && rest.front() == '*') {
    std::string_view name = base::trim_ascii_white_space(rest.substr(1));
    // Takes `as` off `as ns`. What remains starts with a space, which ends the loop, so a name
    // such as `assets` keeps its own first letters.
    while (name.substr(0, 2) == "as") {
      name.remove_prefix(2);
    }
    out += fmt::format("const {} = __aw_stub; ", base::trim_ascii_white_space(name));
  }
  return out;
}

// Every non-overlapping match of the expression, left to right, replaced by what `replace`
// gives for its groups (none keeps the match).
template <class Replace>
std::string replace_matches(const RE2& re, std::string_view text, Replace replace) {
  // `text` up to `copied` has already gone into `out`, while `at` is where the next search starts.
  // The groups point into `text`, which must therefore outlive the call; offsets come from
  // subtracting pointers.
  std::string out;
  std::array<re2::StringPiece, 3> groups;
  // Group 0 is the whole match, so an expression without captures asks for one group and the
  // import with bindings for three, the size of the array.
  const int n = std::min(re.NumberOfCapturingGroups() + 1, 3);
  std::size_t at = 0;
  std::size_t copied = 0;
  // The whole text is passed with a start offset, not a shortened view, so that `^` is still
  // judged by the character before the offset.
  while (at <= text.size() &&
         re.Match(re2::StringPiece(text.data(), text.size()), at, text.size(), RE2::UNANCHORED,
                  groups.data(), n)) {
    const std::size_t begin = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t end = begin + groups[0].size();
    out.append(text.substr(copied, begin - copied));
    std::optional<std::string> with = replace(groups);
    out += with.has_value() ? *with : std::string(text.substr(begin, end - begin));
    copied = end;
    // An empty match would be found again at the same place forever, so the search moves on by
    // one; the skipped character is still copied, because `copied` stays behind.
    at = end > begin ? end : end + 1;
  }
  out.append(text.substr(copied));
  return out;
}

std::string_view view(re2::StringPiece s) { return std::string_view(s.data(), s.size()); }

std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

}  // namespace

std::variant<std::string, ImportError> build_eslint_sandbox_script(std::string_view text,
                                                                   config::js::ModuleKind kind,
                                                                   std::string_view display_name) {
  RE2::Options options;
  // 10 MiB, the same figure as in the size message below. Errors are returned to the caller, so
  // RE2's own logging is off.
  options.set_max_mem(10485760);
  options.set_log_errors(false);
  const RE2 r1(kImportWithBindings, options);
  const RE2 r2(kImportForEffects, options);
  const RE2 r3(kRequireCall, options);
  const RE2 export_default(kExportDefault, options);
  // An RE2 that failed to compile matches nothing, which would leave package imports in the script
  // without a word; hence the check before any pass.
  for (const RE2* re : {&r1, &r2, &r3, &export_default}) {
    if (!re->ok()) {
      return ImportError::sentence(re->error_code() == RE2::ErrorPatternTooLarge
                                       ? "Compiled regex exceeds size limit of 10485760 bytes."
                                       : re->error());
    }
  }
  std::string s = replace_matches(r1, text, [](const auto& g) -> std::optional<std::string> {
    if (stays_as_written(view(g[2]))) {
      return std::nullopt;
    }
    return stub_declarations(view(g[1]));
  });
  // The result is built in a separate string and assigned to `s` only after the pass, so the
  // groups stay valid while `s` is being read.
  s = replace_matches(r2, s, [](const auto& g) -> std::optional<std::string> {
    if (stays_as_written(view(g[1]))) {
      return std::nullopt;
    }
    // An import for effects binds no name, so the statement is dropped with no stub in its place.
    return std::string();
  });
  s = replace_matches(r3, s, [](const auto& g) -> std::optional<std::string> {
    if (stays_as_written(view(g[1]))) {
      return std::nullopt;
    }
    return std::string("__aw_stub");
  });
  // The prelude comes first because `__aw_stub` is a `const` and cannot be read before its
  // declaration has run. It is added after the passes, so they never scan it.
  std::string script(kPrelude);
  if (kind == config::js::ModuleKind::kEsModule) {
    // Only the first `export default` at a line start becomes an assignment: `export default [`
    // turns into `globalThis.__aw_eslint = [`. If `first` is still true afterwards, nothing
    // matched and there is no configuration to hand over.
    bool first = true;
    std::string rewritten = replace_matches(export_default, s, [&](const auto&) -> std::optional<std::string> {
      if (!first) {
        return std::nullopt;
      }
      first = false;
      return std::string("globalThis.__aw_eslint = ");
    });
    if (first) {
      return ImportError::sentence(fmt::format("{} has no `export default`", display_name));
    }
    script += rewritten;
    // Both module kinds end by exporting an object with a `config` member, which is where
    // `run_eslint_import` looks for the result.
    script += "\nexport default { config: globalThis.__aw_eslint };\n";
  } else {
    script += s;
    // The right side is evaluated first, so `config` holds what the file exported before
    // `module.exports` is replaced.
    script += "\nmodule.exports = { config: module.exports };\n";
  }
  return script;
}

// Accepts a lone string or an array. Array items that are not strings are dropped, and null, as
// for an absent key, or any other kind of value gives an empty list.
std::vector<std::string> eslint_string_list(const model::JsonValue* value) {
  std::vector<std::string> out;
  if (value == nullptr) {
    return out;
  }
  if (value->is_string()) {
    out.emplace_back(value->as_string());
  } else if (value->is_array()) {
    for (const model::JsonValue& item : value->as_array()) {
      if (item.is_string()) {
        out.emplace_back(item.as_string());
      }
    }
  }
  return out;
}

// One text becomes a plain scalar; none or several become a sequence, so an empty input gives an
// empty sequence.
YamlNode yaml_one_or_list(const std::vector<std::string>& texts) {
  if (texts.size() == 1) {
    return YamlNode::string(texts[0]);
  }
  std::vector<YamlNode> nodes;
  for (const std::string& t : texts) {
    nodes.push_back(YamlNode::string(t));
  }
  return build_yaml_seq(std::move(nodes));
}

// Returns the path relative to `folder`: "/repo/" and "/repo/src/a.ts" give "src/a.ts", and the
// folder itself gives "". A path elsewhere comes back whole. Backslashes are converted in `path`
// only, so `folder` must already use forward slashes.
std::string strip_folder_prefix(std::string_view folder, std::string_view path) {
  std::string p = slashes(std::string(path));
  while (!folder.empty() && folder.back() == '/') {
    folder.remove_suffix(1);
  }
  // The folder itself or a path below it; "/repo" is no prefix of "/repository/x".
  if (p.compare(0, folder.size(), folder) == 0 &&
      (p.size() == folder.size() || p[folder.size()] == '/' || folder.empty())) {
    std::size_t i = folder.size();
    while (i < p.size() && p[i] == '/') {
      ++i;
    }
    return p.substr(i);
  }
  return p;
}

// A key that is missing or of the wrong kind leaves its field at the default and raises no error.
EslintEntry make_eslint_entry(std::string name, const model::JsonObject& object) {
  EslintEntry entry;
  entry.name = std::move(name);
  entry.files = eslint_string_list(object.find("files"));
  if (const model::JsonValue* rules = object.find("rules"); rules != nullptr && rules->is_object()) {
    entry.rules = rules->as_object();
  }
  if (const model::JsonValue* s = object.find("settings"); s != nullptr && s->is_object()) {
    entry.settings = s->as_object();
  }
  return entry;
}

// Lists the entries in the order they are written. An object gives "config" and then its
// overrides; an array gives one entry for each object in it, however deeply nested. Any other
// value gives none.
std::vector<EslintEntry> eslint_entries(const model::JsonValue& configuration) {
  std::vector<EslintEntry> entries;
  if (configuration.is_object()) {
    entries.push_back(make_eslint_entry("config", configuration.as_object()));
    const model::JsonValue* overrides = configuration.find("overrides");
    if (overrides != nullptr && overrides->is_array()) {
      const model::JsonArray& items = overrides->as_array();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].is_object()) {
          // The index counts skipped items too, so the name points at the real position in the
          // file.
          entries.push_back(make_eslint_entry(fmt::format("overrides[{}]", i), items[i].as_object()));
        }
      }
    }
    return entries;
  }
  if (!configuration.is_array()) {
    return entries;
  }
  // Depth first over nested arrays with an explicit stack of open arrays. An entry's name is
  // built from the indices on the stack only when an object is met, so a deep nest of arrays
  // costs no name per level.
  struct Open {
    const model::JsonArray* array;
    // Index of the element to visit next, so the one being visited is `next - 1`.
    std::size_t next;
  };
  std::vector<Open> stack;
  stack.push_back(Open{&configuration.as_array(), 0});
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next == top.array->size()) {
      stack.pop_back();
      continue;
    }
    // `next` is advanced before anything is pushed, because pushing may move the stack and
    // invalidate `top`. `element` lives in the configuration and is not affected.
    const model::JsonValue& element = (*top.array)[top.next++];
    if (element.is_object()) {
      std::string name = "config";
      for (const Open& level : stack) {
        // For `[a, [b, {...}]]` both levels stand at `next` 2 when the inner object is met, which
        // gives "config[1][1]".
        name += fmt::format("[{}]", level.next - 1);
      }
      entries.push_back(make_eslint_entry(std::move(name), element.as_object()));
    } else if (element.is_array()) {
      stack.push_back(Open{&element.as_array(), 0});
    }
  }
  return entries;
}

// A package.json counts only if it parses and has an `eslintConfig` key; one that cannot be read
// counts as having none. For other names being a regular file is enough, so the import itself can
// still fail on the contents.
bool eslint_file_has_settings(const std::string& path) {
  if (fs::path(path).filename() == "package.json") {
    Result<std::string> text = read_utf8_file(path);
    if (!text.has_value()) {
      return false;
    }
    Result<model::JsonValue> value = model::parse_json(*text);
    return value.has_value() && value->is_object() && value->find("eslintConfig") != nullptr;
  }
  return is_regular_file(path);
}

ImportOutcome run_eslint_import(const std::string& path,
                                const std::string& display_name,
                                const std::string& working_directory) {
  const std::string canonical = canonicalize_or_keep(path);
  Result<std::string> text = read_utf8_file(canonical);
  if (!text.has_value()) {
    return ImportError::read(display_name, text.error().message);
  }
  const std::string folder = fs::path(canonical).parent_path().string();
  const std::string root = config::find_repository_root(folder);
  const std::string name = fs::path(canonical).filename().string();
  const std::size_t dot = name.find_last_of('.');
  // A leading dot starts no extension: ".eslintrc" has none and reaches the last branch below,
  // while ".eslintrc.yml" gives "yml".
  const std::string extension =
      dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
  model::JsonValue configuration;
  if (extension == "yaml" || extension == "yml") {
    Result<model::JsonValue> v = config::yaml_to_json_value(*text);
    if (!v.has_value()) {
      return ImportError::parse(display_name, v.error().message);
    }
    configuration = std::move(v).value();
  } else if (extension == "js" || extension == "mjs" || extension == "cjs") {
    // The kind is detected on the text as written, and the same value goes to the script builder
    // and the sandbox. They must agree, since the script ends in either `export default` or
    // `module.exports`.
    const config::js::ModuleKind kind = config::js::detect_module_type(canonical, *text, root);
    auto script = build_eslint_sandbox_script(*text, kind, display_name);
    if (ImportError* error = std::get_if<ImportError>(&script)) {
      return std::move(*error);
    }
    config::js::SandboxOutcome out = config::js::evaluate_sandboxed_module(
        canonical, std::get<std::string>(script), kind, root, config::js::SandboxLimits{});
    if (!out.ok()) {
      return ImportError::parse(display_name, out.error.text());
    }
    const model::JsonValue* config_value = out.module->value.find("config");
    if (config_value == nullptr || !out.module->value.is_object()) {
      return ImportError::sentence(fmt::format("{} holds no ESLint configuration", display_name));
    }
    configuration = *config_value;
  } else if (name == "package.json") {
    Result<model::JsonValue> v = model::parse_json(*text);
    if (!v.has_value()) {
      return ImportError::parse(display_name, v.error().message);
    }
    const model::JsonValue* c = v->is_object() ? v->find("eslintConfig") : nullptr;
    if (c == nullptr) {
      return ImportError::sentence(fmt::format("{} holds no ESLint configuration", display_name));
    }
    configuration = *c;
  } else {
    // Without a telling extension the text is tried as JSON with comments, then, unstripped, as
    // YAML. If both fail, the YAML message is the one reported.
    Result<model::JsonValue> v = model::parse_json(config::strip_jsonc(*text));
    if (v.has_value()) {
      configuration = std::move(v).value();
    } else {
      Result<model::JsonValue> y = config::yaml_to_json_value(*text);
      if (!y.has_value()) {
        return ImportError::parse(display_name, y.error().message);
      }
      configuration = std::move(y).value();
    }
  }

  std::string config_folder = slashes(canonicalize_or_keep(folder));
  std::string cwd = slashes(canonicalize_or_keep(working_directory));
  // Trailing slashes would spoil the comparison and the offsets below. The root "/" keeps its
  // slash and is handled as a special case there.
  while (cwd.size() > 1 && cwd.back() == '/') {
    cwd.pop_back();
  }
  EslintImportContext context;
  context.display_name = display_name;
  context.folder = config_folder;
  if (config_folder == cwd) {
    context.prefix.clear();
  } else if (config_folder.size() > cwd.size() && config_folder.compare(0, cwd.size(), cwd) == 0 &&
             (config_folder[cwd.size()] == '/' || cwd == "/")) {
    context.prefix = config_folder.substr(cwd == "/" ? 1 : cwd.size() + 1);
  } else {
    return ImportError::sentence(fmt::format(
        "{} is outside the working directory {}, so its paths cannot be written relative to "
        "where the rules are used; run the import from a folder that holds it",
        display_name, working_directory));
  }
  return translate_eslint_entries(eslint_entries(configuration), context);
}

}  // namespace aw::cli
