// The proposal of `init` and the configuration text it writes.
#include "cli/commands/author/init_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "base/utf8.h"
#include "config/builtin_presets.h"
#include "config/yaml_value.h"
#include "model/json_writer.h"
#include "model/vocabulary.h"

namespace aw::cli {

namespace {

constexpr std::string_view kHex = "0123456789abcdef";

void append_u_escape(std::string& out, char32_t scalar) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += kHex[(scalar >> shift) & 0xF];
  }
}

// Code points a YAML reader refuses anywhere in its input (DEL, C1, U+FFFE and U+FFFF) or reads
// as a line break (NEL, the line and paragraph separators); JSON lets them stand, so they are
// escaped on top.
bool needs_yaml_escape(char32_t scalar) {
  // Control characters below 0x20 are not listed: a JSON string has to escape them already.
  // comment_safe, which gets raw text, tests for them itself.
  return scalar == 0x7F || (scalar >= 0x80 && scalar <= 0x9F) || scalar == 0x2028 ||
         scalar == 0x2029 || scalar == 0xFFFE || scalar == 0xFFFF;
}

std::string lit(std::string_view text) {
  return yaml_json_literal(text);
}

// A rule name written plain when YAML reads it back as that word, else as a JSON literal: a
// name made from a folder may hold a blank, ": ", "#" or a control character.
std::string yaml_name(std::string_view name) {
  // The first character must be an ASCII letter, so an empty name, or one starting with a digit,
  // "-" or ".", is quoted. One other character outside the set below, such as a blank or a
  // non-ASCII letter, is enough to quote the whole name.
  bool plain =
      !name.empty() && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
  for (char c : name) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '/');
  }
  return plain ? std::string(name) : lit(name);
}

// A text for a comment line: a folder name may hold a line break or a control character that
// a YAML reader refuses even in a comment; each such code point becomes U+FFFD.
std::string comment_safe(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    base::Utf8Step step = base::decode_utf8_step(text, i);
    // A step of length 0 still counts as one byte, so the loop moves on over input the decoder
    // can't take in and always ends.
    const std::size_t length = step.length == 0 ? 1 : step.length;
    const char32_t c = step.scalar;
    // Bytes that are not valid UTF-8 are replaced as well, while a tab is kept. A folder named
    // "a", line break, "b" thus stays on one line; otherwise its second half would leave the
    // comment and be read as configuration.
    if (!step.valid || (c < 0x20 && c != '\t') || needs_yaml_escape(c) || c == 0xFEFF) {
      base::append_utf8(out, base::kReplacementCharacter);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// The YAML of a built-in preset as a value; null when it cannot be read.
model::JsonValue preset_value(std::string_view word) {
  std::optional<config::BuiltinPreset> preset = config::find_builtin_preset(word);
  if (!preset) {
    return model::JsonValue();
  }
  Result<model::JsonValue> value = config::yaml_to_json_value(preset->text);
  // An unknown word and a text that does not parse both end as null, which rule_list takes as
  // having no list, so callers need no check of their own.
  return value.has_value() ? std::move(*value) : model::JsonValue();
}

// Walks down rules, dependencies and the family, and gives null as soon as a step is no object, a
// key is missing or the end is no array. The result points into the preset, so the caller must
// keep that value alive while using the list.
const model::JsonValue* rule_list(const model::JsonValue& preset, std::string_view family) {
  const model::JsonValue* at = &preset;
  for (std::string_view key :
       {std::string_view("rules"), std::string_view("dependencies"), family}) {
    at = at->is_object() ? at->find(key) : nullptr;
    if (at == nullptr) {
      return nullptr;
    }
  }
  return at->is_array() ? at : nullptr;
}

// The string items of the `from.pathNot` of the preset's `no-orphans` rule.
std::vector<std::string> preset_orphan_exceptions(std::string_view word) {
  // Held in a local because the list found next points into it. The strings are copied out before
  // it goes.
  const model::JsonValue preset = preset_value(word);
  const model::JsonValue* forbidden = rule_list(preset, "forbidden");
  std::vector<std::string> out;
  if (forbidden == nullptr) {
    return out;
  }
  for (const model::JsonValue& rule : forbidden->as_array()) {
    const model::JsonValue* name = rule.find("name");
    if (name == nullptr || !name->is_string() || name->as_string() != "no-orphans") {
      continue;
    }
    const model::JsonValue* from = rule.find("from");
    const model::JsonValue* not_paths = from != nullptr ? from->find("pathNot") : nullptr;
    if (not_paths != nullptr && not_paths->is_array()) {
      for (const model::JsonValue& item : not_paths->as_array()) {
        if (item.is_string()) {
          out.emplace_back(item.as_string());
        }
      }
    }
    // The first rule named no-orphans decides, even when it has no usable list; later ones are not
    // looked at.
    break;
  }
  return out;
}

bool has_tool(const RepositoryLayout& layout, std::string_view tool) {
  return std::find(layout.tools.begin(), layout.tools.end(), tool) != layout.tools.end();
}

bool has_language(const RepositoryLayout& layout, InitPreset language) {
  return std::find(layout.languages.begin(), layout.languages.end(), language) !=
         layout.languages.end();
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    out += items[i];
  }
  return out;
}

}  // namespace

std::string yaml_safe_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  std::size_t i = 0;
  while (i < json.size()) {
    const unsigned char byte = static_cast<unsigned char>(json[i]);
    // The bound is 0x7F and not 0x80, so that DEL, although a single byte, goes through the
    // decoder and gets escaped. With 0x80 it would be copied as it is.
    if (byte < 0x7F) {
      out += json[i];
      ++i;
      continue;
    }
    base::Utf8Step step = base::decode_utf8_step(json, i);
    const std::size_t length = step.length == 0 ? 1 : step.length;
    if (!step.valid) {
      base::append_utf8(out, base::kReplacementCharacter);
    } else if (needs_yaml_escape(step.scalar)) {
      append_u_escape(out, step.scalar);
    } else {
      out.append(json.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string yaml_json_literal(std::string_view text) {
  std::string json;
  model::append_json_string(json, text);
  return yaml_safe_json(json);
}

std::string yaml_compact_json(const model::JsonValue& value) {
  // Texts that are not UTF-8 are made so first, walking the value with a stack of its own.
  model::JsonValue copy = value;
  // The stack holds pointers into the copy. They stay valid because strings are replaced in place
  // and no array or object grows or shrinks during the walk. Deep nesting costs heap memory here,
  // not call depth.
  std::vector<model::JsonValue*> pending = {&copy};
  while (!pending.empty()) {
    model::JsonValue* at = pending.back();
    pending.pop_back();
    if (at->is_string() && !base::is_valid_utf8(at->as_string())) {
      *at = model::JsonValue(base::utf8_lossy(at->as_string()));
    } else if (at->is_array()) {
      for (model::JsonValue& item : at->as_array()) {
        pending.push_back(&item);
      }
    } else if (at->is_object()) {
      for (model::JsonMember& member : at->as_object()) {
        pending.push_back(&member.value());
      }
    }
  }
  Result<std::string> text = model::write_json_value(copy, model::JsonStyle::kCompact);
  // A value that still can't be written becomes "{}", so the caller's list item stays readable
  // YAML. The compact style keeps the value on one line, as the caller puts it right after "- ".
  return text.has_value() ? yaml_safe_json(*text) : std::string("{}");
}

// Puts a backslash before each pattern operator: "apps/web.v2" becomes "apps/web\.v2". "/" and "-"
// are left alone, so the result belongs outside a character class, where "-" would mean a range.
std::string escape_for_pattern(std::string_view text) {
  constexpr std::string_view kSpecial = ".^$*+?()[]{}|\\";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) {
      out += '\\';
    }
    out += c;
  }
  return out;
}

ProposedRule independence_rule_text(std::string_view name,
                                    std::string_view comment,
                                    std::string_view fix,
                                    std::string_view folder) {
  // Escaped once and used in both patterns, so a dot in a folder name can't match another
  // character.
  const std::string e = escape_for_pattern(folder);
  ProposedRule rule;
  rule.name = std::string(name);
  // For the folder "apps", the from side captures "apps/web" out of apps/web/x.ts. The to side
  // matches files of every app, and "^$1/" takes the importer's own app out again, which leaves
  // imports of other apps. A file lying directly in apps matches neither side. Doubled braces are
  // how fmt writes a single one.
  rule.text = fmt::format(
      "      - name: {}\n"
      "        comment: {}\n"
      "        fix: {}\n"
      "        severity: error\n"
      "        from: {{ path: {} }}\n"
      "        to: {{ path: {}, pathNot: {} }}\n",
      yaml_name(name), lit(comment), lit(fix), lit(fmt::format("^({}/[^/]+)/", e)),
      lit(fmt::format("^{}/[^/]+/", e)), lit("^$1/"));
  return rule;
}

ProposedRule ignore_override_text(std::string_view name) {
  ProposedRule rule;
  rule.name = std::string(name);
  // The explaining line is part of the rule's text, so it always lands directly above its entry.
  // The entry has no from or to side: the name alone says which rule is meant, and yaml_name keeps
  // it the same after reading, quoted or not.
  rule.text = fmt::format(
      "      # Left out by init: nothing here matches its from side yet. Delete this entry to "
      "turn it on.\n"
      "      - name: {}\n"
      "        severity: ignore\n"
      "        allowEmpty: true\n",
      yaml_name(name));
  return rule;
}

// Names come family by family, in the order forbidden, allowed, required. Rules without a string
// name are skipped, and a preset that can't be read gives an empty list.
std::vector<std::string> preset_rule_names(InitPreset preset) {
  const model::JsonValue value = preset_value(model::word_of(preset));
  std::vector<std::string> out;
  for (std::string_view family : {"forbidden", "allowed", "required"}) {
    const model::JsonValue* list = rule_list(value, family);
    if (list == nullptr) {
      continue;
    }
    for (const model::JsonValue& rule : list->as_array()) {
      const model::JsonValue* name = rule.find("name");
      if (name != nullptr && name->is_string()) {
        out.emplace_back(name->as_string());
      }
    }
  }
  return out;
}

std::string format_extends_value(const std::vector<InitPreset>& languages,
                                 const std::vector<InitPreset>& frameworks) {
  std::vector<std::string> items;
  // A language preset is named just when there is exactly one language; with none or several,
  // recommended stands without one. propose_init_rules picks the preset for its orphan exceptions
  // by the same test, so the two must change together.
  if (languages.size() == 1) {
    items.push_back(fmt::format("archwarden:{}", model::word_of(languages.front())));
  }
  items.emplace_back("archwarden:recommended");
  // Sorted by enum order on a copy, so the text does not depend on the order in which the
  // frameworks were given.
  std::vector<InitPreset> sorted = frameworks;
  std::sort(sorted.begin(), sorted.end());
  for (InitPreset framework : sorted) {
    items.push_back(fmt::format("archwarden:{}", model::word_of(framework)));
  }
  // Recommended alone is written as a plain word. With a language or a framework beside it there
  // are two or more items, and they become a bracketed list.
  if (items.size() == 1) {
    return items.front();
  }
  return "[" + join(items, ", ") + "]";
}

std::string preset_label(InitPreset preset) {
  return stack_label(preset);
}

std::vector<ProposedRule> propose_init_rules(const RepositoryLayout& layout) {
  std::vector<ProposedRule> proposal;
  // Starts from the exceptions of the preset that the file will extend, so the no-orphans entry
  // written below lists them next to the ones added here.
  std::vector<std::string> exceptions = preset_orphan_exceptions(
      layout.languages.size() == 1 ? model::word_of(layout.languages.front()) : "recommended");
  // Covers usual entry points, which nothing imports: "src/main.ts" and "packages/a/index.mjs"
  // match. "src/domain.ts" does not, because the name has to start the path or follow a "/".
  exceptions.emplace_back(R"((^|/)(src/)?(main|index|cli|server|app)\.[cm]?[jt]sx?$)");
  exceptions.emplace_back(R"((^|/)(scripts|tools|bin)/)");
  if (has_tool(layout, "jest") || has_tool(layout, "vitest")) {
    exceptions.emplace_back(R"(\.(spec|test)\.[cm]?[jt]sx?$)");
    exceptions.emplace_back(R"((^|/)__tests__/)");
  }
  if (has_tool(layout, "storybook")) {
    exceptions.emplace_back(R"(\.stories\.[cm]?[jt]sx?$)");
  }
  // In the first pattern the empty alternative lets "app/page.tsx" match, and ".+/" takes nested
  // routes such as "app/shop/cart/page.tsx".
  if (has_tool(layout, "next")) {
    // "(.+/|)" rather than "(.+/)?": the same paths, without a quantifier around a quantifier
    // that the unsafe-pattern check would report on every cruise.
    exceptions.emplace_back(
        R"((^|/)app/(.+/|)(page|layout|route|loading|error|not-found|template|default)\.[jt]sx?$)");
    exceptions.emplace_back(R"((^|/)pages/)");
    exceptions.emplace_back(R"((^|/)middleware\.[jt]s$)");
  }
  ProposedRule orphans;
  orphans.name = "no-orphans";
  orphans.text =
      "      - name: no-orphans\n"
      "        from:\n"
      "          orphan: true\n"
      "          pathNot:\n";
  for (const std::string& pattern : exceptions) {
    // The patterns are full of backslashes, which lit doubles for the quoted YAML string; reading
    // the file gives the pattern back unchanged.
    orphans.text += fmt::format("            - {}\n", lit(pattern));
  }
  proposal.push_back(std::move(orphans));

  // With a single app there is no other app to import, so the rule would have nothing to forbid.
  if (layout.apps.size() > 1) {
    proposal.push_back(independence_rule_text(
        "apps-are-independent",
        "An app never imports another app; what two apps share lives in a package.",
        "Move the shared code into a package under packages/ and import it from both apps.",
        "apps"));
  }
  // Needs both sides: without apps or without packages, one of the two patterns would have no
  // files to match.
  if (!layout.apps.empty() && !layout.packages.empty()) {
    ProposedRule rule;
    rule.name = "packages-not-to-apps";
    rule.text = fmt::format(
        "      - name: packages-not-to-apps\n"
        "        comment: {}\n"
        "        fix: {}\n"
        "        severity: error\n"
        "        from: {{ path: {} }}\n"
        "        to: {{ path: {} }}\n",
        lit("Packages are shared by apps; a package that imports an app ties every other app to "
            "it."),
        lit("Move what the package needs out of the app and into the package, or into a new "
            "package both can import."),
        lit("^packages/"), lit("^apps/"));
    proposal.push_back(std::move(rule));
  }
  for (const std::string& folder : layout.feature_folders) {
    // Each entry must end in "src/features", since that many characters are cut off without a look
    // at them. From "apps/web/src/features" this leaves "apps/web/", then "apps/web" once the
    // slash is dropped, and the rule is named "features-are-independent-in-apps-web". A plain
    // "src/features" leaves nothing and keeps the short name.
    std::string rest = folder.substr(0, folder.size() - std::string_view("src/features").size());
    while (!rest.empty() && rest.back() == '/') {
      rest.pop_back();
    }
    std::string name = "features-are-independent";
    if (!rest.empty()) {
      std::replace(rest.begin(), rest.end(), '/', '-');
      name = "features-are-independent-in-" + rest;
    }
    // The pattern gets the full folder, not the shortened rest, so each features folder has a rule
    // that covers its own features.
    proposal.push_back(independence_rule_text(
        name, "A feature is changed and removed on its own; it never imports another feature.",
        "Move what both features need into a shared module outside the features folder, or pass "
        "it in from the page that composes them.",
        folder));
  }
  return proposal;
}

// Builds the text from top to bottom and returns it; nothing is written to disk here. Comment
// lines come first, then extends, languages, rules and options. Values taken from the repository
// pass through comment_safe in the "Found" line and through lit where they are read as YAML.
std::string render_init_configuration(const RepositoryLayout& layout,
                                      const std::vector<ProposedRule>& proposal,
                                      const std::vector<model::JsonValue>& entries,
                                      std::string_view date,
                                      std::string_view known_file) {
  std::string out = fmt::format("# archwarden.yaml, written by `archwarden init` on {}.\n", date);
  std::vector<std::string> found;
  for (InitPreset language : layout.languages) {
    if (language == InitPreset::kTypescript) {
      // The label is JavaScript only when there is a package.json and no tsconfig; every other
      // combination says TypeScript.
      found.emplace_back(layout.has_package_json && !layout.has_tsconfig ? "JavaScript"
                                                                         : "TypeScript");
    } else if (language == InitPreset::kDotnet) {
      // The layout may hold no .NET finding at all, so the optional is tested before its variant
      // is looked into. A chosen solution shows its path, bare project files say so, and the rest
      // is plain ".NET".
      const ChosenSolution* chosen =
          layout.dotnet ? std::get_if<ChosenSolution>(&*layout.dotnet) : nullptr;
      if (chosen != nullptr) {
        found.push_back(fmt::format(".NET ({})", chosen->path));
      } else if (layout.dotnet && std::holds_alternative<ProjectFilesOnly>(*layout.dotnet)) {
        found.emplace_back(".NET (project files, no solution)");
      } else {
        found.emplace_back(".NET");
      }
    } else if (language == InitPreset::kPython) {
      found.push_back(layout.python_roots.empty()
                          ? std::string("Python")
                          : fmt::format("Python ({})", join(layout.python_roots, ", ")));
    }
  }
  if (!layout.apps.empty()) {
    found.push_back(fmt::format("{} apps", layout.apps.size()));
  }
  if (!layout.packages.empty()) {
    found.push_back(fmt::format("{} packages", layout.packages.size()));
  }
  found.insert(found.end(), layout.feature_folders.begin(), layout.feature_folders.end());
  found.insert(found.end(), layout.tools.begin(), layout.tools.end());
  // Cleaned once, after joining, because solution paths, Python roots and feature folders may all
  // hold characters that would break the comment line.
  out += fmt::format("# Found: {}.\n", comment_safe(join(found, ", ")));
  if (!layout.frameworks.empty()) {
    // Sorted as in format_extends_value, so the labels here follow the same order as the presets
    // in the extends line.
    std::vector<InitPreset> sorted = layout.frameworks;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> labels;
    for (InitPreset framework : sorted) {
      labels.push_back(preset_label(framework));
    }
    out += fmt::format(
        "# Framework presets named with --preset, each an opinion that is off unless named: "
        "{}.\n",
        join(labels, ", "));
  }
  out +=
      "# Every rule says why it exists (comment) and what to do when it fires (fix);\n"
      "# `archwarden explain <rule>` prints both. The rules of archwarden:recommended apply "
      "too.\n";
  out += fmt::format("extends: {}\n", format_extends_value(layout.languages, layout.frameworks));

  // Collected apart from the output, so the "languages:" key is written only when something goes
  // below it; a key with nothing under it would read as null.
  std::string languages;
  // Depends on the tsconfig file alone, not on TypeScript being among the languages, because the
  // setting names that file.
  if (layout.has_tsconfig) {
    languages +=
        "  typescript:\n    tsConfig: { fileName: tsconfig.json }\n    tsPreCompilationDeps: "
        "true\n";
  }
  if (has_language(layout, InitPreset::kDotnet) && layout.dotnet) {
    // Project files without a solution give an empty mapping, which still mentions the language. A
    // chosen solution is quoted, as its path may hold blanks or backslashes.
    if (std::holds_alternative<ProjectFilesOnly>(*layout.dotnet)) {
      languages += "  dotnet: {}\n";
    } else if (const auto* chosen = std::get_if<ChosenSolution>(&*layout.dotnet)) {
      languages += fmt::format("  dotnet: {{ solution: {} }}\n", lit(chosen->path));
    }
  }
  if (has_language(layout, InitPreset::kPython) && !layout.python_roots.empty()) {
    std::vector<std::string> roots;
    for (const std::string& root : layout.python_roots) {
      roots.push_back(lit(root));
    }
    languages += fmt::format("  python:\n    roots: [{}]\n", join(roots, ", "));
  }
  if (!languages.empty()) {
    out += "languages:\n" + languages;
  }
  out += "rules:\n  dependencies:\n    forbidden:\n";
  // The texts are appended as they are. Their six-space indent makes them items of "forbidden:",
  // and each has to end in a line break or the next one would run into it.
  for (const ProposedRule& rule : proposal) {
    out += rule.text;
  }
  // The paths the file was proven on are the ones every command cruises when it is given none.
  out += "options:\n  # What a command cruises when it is named no paths: what init proved.\n";
  // The paths become one quoted string with a blank between them, not a YAML list.
  out += fmt::format("  args: {}\n", lit(join(layout.paths, " ")));
  // With a file name given, the entries are only counted here and the option points to that file.
  // Without one they are written inline, and with neither a name nor entries the knownViolations
  // key is left out.
  if (!known_file.empty()) {
    out += fmt::format(
        "  # {} findings present when this file was written, each with its expiry, are kept in\n"
        "  # this known-violations file; `archwarden baseline` rewrites it.\n"
        "  knownViolations: {}\n",
        entries.size(), lit(known_file));
  } else if (!entries.empty()) {
    out +=
        "  # Findings present when this file was written. Each expires; fix it before then.\n"
        "  knownViolations:\n";
    for (const model::JsonValue& entry : entries) {
      // One line per entry: compact JSON is also YAML flow style, so it can stand directly after
      // the dash whatever the entry holds.
      out += fmt::format("    - {}\n", yaml_compact_json(entry));
    }
  }
  return out;
}

}  // namespace aw::cli
