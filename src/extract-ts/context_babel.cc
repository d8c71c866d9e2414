// Babel module-resolver aliases.
#include "extract-ts/context_babel.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/file_io.h"
#include "base/utf8.h"
#include "extract-ts/pipeline.h"
#include "extract-ts/resolve_path_text.h"
#include "model/json_reader.h"

namespace aw::ts {
namespace {

// Makes a literal alias key usable inside an RE2 pattern by putting a backslash before each
// metacharacter. The key "a.b" becomes "a\.b", so it cannot match "axb".
std::string escape_alias_key(std::string_view key) {
  static constexpr std::string_view kMeta = "#$&()*+-.?[\\]^{|}~";
  std::string out;
  for (char c : key) {
    if (kMeta.find(c) != std::string_view::npos) {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Accepts backslash separators as well as "/". A name that merely starts with a dot, such as
// ".hidden", is not relative.
bool is_relative_target(std::string_view t) {
  return t == "." || t == ".." || t.starts_with("./") || t.starts_with("../") ||
         t.starts_with(".\\") || t.starts_with("..\\");
}

}  // namespace

std::variant<BabelAliases, BabelConfigError> read_babel_aliases(const std::string& path,
                                                                const std::string& base_dir) {
  const std::string name = base::utf8_lossy(last_component(path));
  // This check comes before the read, so a JavaScript configuration gets this error even when the
  // file does not exist.
  for (std::string_view ext : {".js", ".cjs", ".mjs", ".ts", ".cts", ".mts"}) {
    if (name.ends_with(ext)) {
      return BabelConfigError{path,
                              "a JavaScript Babel config is a program and is not evaluated; move "
                              "the module-resolver options to babel.config.json or .babelrc"};
    }
  }
  auto text = base::read_file(path);
  if (!text.has_value()) {
    return BabelConfigError{path, text.error().message};
  }
  auto document = model::parse_json(*text);
  if (!document.has_value()) {
    return BabelConfigError{path, "not valid JSON: " + document.error().message};
  }
  BabelAliases out;
  out.base = base_dir;
  const model::JsonValue* config = &*document;
  if (name == "package.json") {
    // In a package.json the configuration sits under "babel". Without that key the result is an
    // empty alias list, not an error.
    config = document->is_object() ? document->find("babel") : nullptr;
    if (config == nullptr) {
      return out;
    }
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  const model::JsonValue* plugins = config->is_object() ? config->find("plugins") : nullptr;
  if (plugins == nullptr || !plugins->is_array()) {
    return out;
  }
  for (const model::JsonValue* options : module_resolver_plugin_options(*plugins)) {
    if (const auto* cwd = options->find("cwd"); cwd && cwd->is_string()) {
      const std::string_view c = cwd->as_string();
      // Both keywords select the folder of the configuration file, an absolute path stands as
      // written, and other text is joined to `base_dir`. `out.base` is one value for the whole
      // result, so a later plugin's "cwd" also governs aliases collected before it.
      out.base = c == "babelrc" || c == "packagejson" ? folder
                 : c.starts_with("/")                 ? std::string(c)
                                                      : base_dir + "/" + std::string(c);
    }
    const auto* alias = options->find("alias");
    if (alias == nullptr || !alias->is_object()) {
      continue;
    }
    for (const auto& m : alias->as_object()) {
      const model::JsonValue& v = m.value();
      std::string target;
      if (v.is_string()) {
        target = v.as_string();
      } else if (v.is_array() && !v.as_array().empty() && v.as_array()[0].is_string()) {
        // Of an array of targets only the first is used. A value that is neither a string nor an
        // array starting with one is skipped without an error.
        target = v.as_array()[0].as_string();
      } else {
        continue;
      }
      const std::string_view key = m.key();
      BabelAlias a;
      a.target = std::move(target);
      std::string pattern;
      // Three kinds of key. One starting with "^" is used as a pattern unchanged. "utils$" becomes
      // "^utils()$", an exact match whose empty group gives the later append nothing to add. "app"
      // becomes "^app(/.*|)$", which takes "app" and "app/x" (capturing "/x") but not "apple".
      if (key.starts_with("^")) {
        pattern = key;
        a.raw = true;
      } else if (key.ends_with("$")) {
        pattern = "^" + escape_alias_key(key.substr(0, key.size() - 1)) + "()$";
      } else {
        pattern = "^" + escape_alias_key(key) + "(/.*|)$";
      }
      RE2::Options re_options;
      re_options.set_log_errors(false);
      auto compiled = std::make_shared<const RE2>(pattern, re_options);
      // One key that does not compile fails the whole read, and the aliases gathered so far are
      // dropped.
      if (!compiled->ok()) {
        return BabelConfigError{path, fmt::format("alias `{}`: {}", key, compiled->error())};
      }
      a.pattern = std::move(compiled);
      out.aliases.push_back(std::move(a));
    }
  }
  return out;
}

std::optional<std::string> apply_babel_aliases(const BabelAliases& aliases,
                                               std::string_view specifier,
                                               std::string_view importing_file) {
  // Aliases are tried in the order they were read, and the first match decides.
  for (const BabelAlias& alias : aliases.aliases) {
    const RE2& re = *alias.pattern;
    const int groups = re.NumberOfCapturingGroups();
    // Slot 0 holds the whole match and slot N group N. The pieces point into `specifier` and own
    // no text.
    std::vector<re2::StringPiece> captures(static_cast<std::size_t>(groups) + 1);
    if (!re.Match(specifier, 0, specifier.size(), RE2::UNANCHORED, captures.data(),
                  static_cast<int>(captures.size()))) {
      continue;
    }
    std::string replacement;
    if (alias.raw) {
      // "\N" names group N; "$" stands for itself.
      const std::string& t = alias.target;
      for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') {
          std::size_t j = i + 1;
          std::size_t n = 0;
          while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
            // Stops growing once past 1000000, so a long run of digits cannot overflow. All
            // adjacent digits are taken, so "\12" means group 12, not group 1 followed by "2".
            n = n > 1000000 ? n : n * 10 + static_cast<std::size_t>(t[j] - '0');
            ++j;
          }
          // A group that does not exist or took no part in the match adds nothing.
          if (n < captures.size() && captures[n].data() != nullptr) {
            replacement.append(captures[n].data(), captures[n].size());
          }
          // Steps back to the last digit, because the loop's own increment then moves past it.
          i = j - 1;
        } else {
          replacement += t[i];
        }
      }
    } else {
      replacement = alias.target;
      if (captures.size() > 1 && captures[1].data() != nullptr) {
        replacement.append(captures[1].data(), captures[1].size());
      }
    }
    // A target such as "packages/core" names a module rather than a place, so it is returned
    // without regard to the importing file.
    if (!is_relative_target(replacement)) {
      return replacement;
    }
    // A relative target is first fixed against the base, then expressed from the importer's
    // folder. With base "/r" and importer "/r/lib/a.js", "./src/app/x" becomes "/r/src/app/x" and
    // then "../src/app/x".
    const std::string absolute = absolute_normalized_path(aliases.base, replacement);
    const std::size_t slash = importing_file.rfind('/');
    const std::string_view from =
        slash == std::string_view::npos ? std::string_view() : importing_file.substr(0, slash);
    std::string rel = relative_path(from.empty() ? "/" : from, absolute);
    if (rel == "." || rel == ".." || rel.starts_with("./") || rel.starts_with("../")) {
      return rel;
    }
    if (rel.empty()) {
      return std::string(".");
    }
    // Without the prefix, a result such as "arr" would read as a package name instead of a sibling
    // path.
    return "./" + rel;
  }
  return std::nullopt;
}

}  // namespace aw::ts
