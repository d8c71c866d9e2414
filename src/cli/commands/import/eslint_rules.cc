// The eslint translation: restricted-paths zones and eslint-plugin-boundaries element types
// as forbidden rules, with the header that says what came from where and what was left out.
#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "cli/commands/import/eslint.h"
#include "cli/commands/import/pattern.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

using Texts = std::vector<std::string>;

// The separator goes in front of each part but the first, so an empty list gives an empty string
// and a single part comes back unchanged.
std::string join(const Texts& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    out += i == 0 ? "" : sep;
    out += parts[i];
  }
  return out;
}

// Used for text shown to the reader: a value that cannot be written becomes an empty string, so a
// failed write loses the quotation but does not stop the import.
std::string compact(const model::JsonValue& value) {
  Result<std::string> text = model::write_json_value(value, model::JsonStyle::kCompact);
  return text.has_value() ? *text : std::string();
}

YamlPair pair(std::string key, YamlNode node) { return YamlPair{std::move(key), std::move(node)}; }
YamlNode str(std::string s) { return YamlNode::string(std::move(s)); }

// Callers that need an exception append a `pathNot` pair to the returned node's `pairs`, which
// keeps `path` as the first key of the map.
YamlNode path_map(const Texts& path) {
  std::vector<YamlPair> m;
  m.push_back(pair("path", yaml_one_or_list(path)));
  return build_yaml_map(std::move(m));
}

// A map with nothing but a name. It is the body of items that are written commented out, where the
// rule itself could not be expressed.
YamlNode named(std::string name) {
  std::vector<YamlPair> m;
  m.push_back(pair("name", str(std::move(name))));
  return build_yaml_map(std::move(m));
}

// The severity word of a rule value and its options, or none when the rule is off.
std::optional<std::string> severity_of(const model::JsonValue& value, model::JsonArray& options) {
  // A rule value is either a bare level or an array whose first element is the level. `[2, {...}]`
  // reads as level 2 with one option, while a bare `2` leaves `options` as the caller passed it.
  const model::JsonValue* level = &value;
  if (value.is_array()) {
    const model::JsonArray& a = value.as_array();
    // Without this check an empty array would be indexed at 0 below; it counts as off.
    if (a.empty()) {
      return std::nullopt;
    }
    level = &a[0];
    // The options are filled before the level is judged, so they can be set even when the result
    // is none. Callers must test the returned severity first.
    options.assign(a.begin() + 1, a.end());
  }
  // The numeric levels match only as unsigned integers: 2 is error, 1 is warn, and 0, 3 or a value
  // such as 2.0 gives none.
  if (level->is_unsigned()) {
    if (level->as_unsigned() == 2) {
      return "error";
    }
    if (level->as_unsigned() == 1) {
      return "warn";
    }
    return std::nullopt;
  }
  // The words are compared exactly, so "ERROR" is treated like "off".
  if (level->is_string()) {
    if (level->as_string() == "error") {
      return "error";
    }
    if (level->as_string() == "warn") {
      return "warn";
    }
  }
  return std::nullopt;
}

// An opening character is enough to make a path a glob; a lone closing bracket or brace does not.
bool has_glob_char(std::string_view p) { return p.find_first_of("*?[{") != std::string_view::npos; }

std::string pattern_of_path(const std::string& p3) {
  return has_glob_char(p3) ? convert_glob_to_regex(p3) : convert_path_to_prefix_regex(p3);
}

// One usable entry of the `boundaries/elements` setting. Either `regex` is set or `reason` says
// why it is not. An untranslatable element is kept because its type still counts when the allowed
// and disallowed types are worked out.
struct BoundariesElement {
  std::string type;
  std::optional<std::string> regex;  // with one capturing group around the element's path
  std::string reason;
  // Kept apart from `regex`, together with `tail`, so that a back reference can be built with the
  // same surroundings as the capture.
  std::string anchor;  // the anchor before the group
  std::string tail;    // "/" for a folder element, "$" otherwise
  // Borrowed from the setting passed to read_boundaries_elements, so the entries that own that
  // setting must outlive the element.
  const model::JsonObject* definition = nullptr;
};

std::vector<BoundariesElement> read_boundaries_elements(const model::JsonValue* setting,
                                                        std::string_view prefix) {
  std::vector<BoundariesElement> out;
  if (setting == nullptr || !setting->is_array()) {
    return out;
  }
  std::string root_anchor = "^";
  std::string anywhere_anchor = "(?:^|/)";
  if (!prefix.empty()) {
    root_anchor = fmt::format("^{}/", escape_regex_text(prefix));
    anywhere_anchor = root_anchor + "(?:.*/)?";
  }
  // Items that are not objects, or that have no string `type`, are dropped without a reason, since
  // no selector could name them.
  for (const model::JsonValue& item : setting->as_array()) {
    if (!item.is_object()) {
      continue;
    }
    const model::JsonObject& o = item.as_object();
    const model::JsonValue* type = o.find("type");
    if (type == nullptr || !type->is_string()) {
      continue;
    }
    BoundariesElement e;
    e.type = std::string(type->as_string());
    e.definition = &o;
    const Texts patterns = eslint_string_list(o.find("pattern"));
    // A missing `mode`, or one that is not a string, counts as `folder`. A string outside the
    // three known modes is refused further down with a reason.
    const model::JsonValue* mode_value = o.find("mode");
    const std::string mode =
        mode_value != nullptr && mode_value->is_string() ? std::string(mode_value->as_string()) : "folder";
    if (o.contains("basePattern")) {
      e.reason = "`basePattern` narrows where the pattern applies, which the importer does not translate";
    } else if (patterns.empty()) {
      e.reason = "the element has no pattern";
    } else {
      Texts alternatives;
      for (const std::string& p : patterns) {
        std::string r = convert_glob_to_regex(p);
        // The glob conversion anchors its result, but here the text goes inside a larger pattern
        // with its own anchor and tail, so the outer `^` and `$` are cut. The length test also
        // keeps front() and back() away from an empty string.
        if (r.size() >= 2 && r.front() == '^' && r.back() == '$') {
          r = r.substr(1, r.size() - 2);
        }
        alternatives.push_back(std::move(r));
      }
      const std::string alternation = join(alternatives, "|");
      // The tail decides what a match means. A folder element needs a slash after the pattern, so
      // it matches paths below the folder, while `file` and `full` must end where the pattern
      // ends.
      if (mode == "folder") {
        e.anchor = anywhere_anchor;
        e.tail = "/";
      } else if (mode == "file") {
        e.anchor = anywhere_anchor;
        e.tail = "$";
      } else if (mode == "full") {
        e.anchor = root_anchor;
        e.tail = "$";
      } else {
        e.reason = fmt::format("mode `{}` is not folder, file or full", mode);
      }
      if (e.reason.empty()) {
        e.regex = fmt::format("{}((?:{})){}", e.anchor, alternation, e.tail);
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The types a selector names, or the reason it cannot be translated. Nested arrays are
// walked with an explicit stack.
std::variant<Texts, std::string> resolve_element_selector(
    const model::JsonValue& selector,
    const std::vector<BoundariesElement>& elements) {
  // Types are collected in selector order and may repeat when several elements share a type;
  // callers search the list or insert it into a set, so repeats do no harm. A selector that
  // matches nothing gives an empty list, not a reason.
  Texts types;
  std::vector<const model::JsonValue*> stack = {&selector};
  while (!stack.empty()) {
    const model::JsonValue* v = stack.back();
    stack.pop_back();
    if (v->is_string()) {
      const std::string_view s = v->as_string();
      // This has to come before the glob conversion, which would otherwise read the braces of
      // `${...}` as glob syntax.
      if (s.find("${") != std::string_view::npos) {
        return fmt::format("`{}` is a template over captured values, which the importer does not translate", s);
      }
      RE2::Options options;
      // The cap bounds the memory a selector's compiled pattern may use, and the message below
      // repeats the same number, so the two must change together. Logging is off because a bad
      // pattern is reported through the returned reason.
      options.set_max_mem(10485760);
      options.set_log_errors(false);
      const RE2 re(convert_glob_to_regex(s), options);
      if (!re.ok()) {
        return re.error_code() == RE2::ErrorPatternTooLarge
                   ? std::string("Compiled regex exceeds size limit of 10485760 bytes.")
                   : re.error();
      }
      for (const BoundariesElement& e : elements) {
        // PartialMatch is enough because the converted glob carries its own anchors: a selector
        // `app` does not pick up a type `app-shell`.
        if (RE2::PartialMatch(e.type, re)) {
          types.push_back(e.type);
        }
      }
      continue;
    }
    if (v->is_array()) {
      const model::JsonArray& a = v->as_array();
      // A pair of string and object, such as `["app", {"a": 1}]`, is one selector with captured
      // values rather than a list of two selectors. It must be recognised before the array is
      // unpacked.
      if (a.size() == 2 && a[0].is_string() && a[1].is_object()) {
        return fmt::format("`{}` selects by captured values, which the importer does not translate",
                           compact(*v));
      }
      // Pushed in reverse so that the stack hands the items back in their written order.
      for (auto it = a.rbegin(); it != a.rend(); ++it) {
        stack.push_back(&*it);
      }
      continue;
    }
    return fmt::format("`{}` is not an element type", compact(*v));
  }
  return types;
}

// `first` belongs to one translated rule: the first item that rule emits, commented out or not,
// carries the header and the note on ordering, and later items go in without them.
void push_item(std::vector<YamlItem>& forbidden, YamlItem item, bool& first, const std::string& header) {
  if (first) {
    item.comments.insert(item.comments.begin(),
                         {header,
                          "eslint-plugin-boundaries gives a file to the first element whose "
                          "pattern matches; the patterns below do not encode that order"});
    first = false;
  }
  forbidden.push_back(std::move(item));
}

void translate_element_types_rule(const EslintEntry& entry,
                                  const std::vector<EslintEntry>& entries,
                                  const std::string& severity,
                                  const model::JsonArray& options,
                                  const EslintImportContext& context,
                                  std::vector<YamlItem>& forbidden) {
  // The entry's own element list wins. Otherwise the entries are searched from the end, so the
  // last one in the file that defines the setting is used; if none does, there are no elements and
  // so no types.
  const model::JsonValue* setting = entry.settings.find("boundaries/elements");
  if (setting == nullptr) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if ((setting = it->settings.find("boundaries/elements")) != nullptr) {
        break;
      }
    }
  }
  const std::vector<BoundariesElement> elements = read_boundaries_elements(setting, context.prefix);
  // Several elements may share a type. Types are listed once, in order of first appearance, and
  // that order is also the order of the emitted rules.
  Texts type_list;
  for (const BoundariesElement& e : elements) {
    if (std::find(type_list.begin(), type_list.end(), e.type) == type_list.end()) {
      type_list.push_back(e.type);
    }
  }
  // Stands in when the first option is missing or not an object. It is a named local because
  // `opts` is a reference and stays in use until the function ends.
  const model::JsonObject empty;
  const model::JsonObject& opts =
      !options.empty() && options[0].is_object() ? options[0].as_object() : empty;
  const std::string header = fmt::format("boundaries/element-types ({}): {}", entry.name,
                                         compact(model::JsonValue(opts)));
  const model::JsonValue* def = opts.find("default");
  // Anything but the string "allow", including a missing `default`, starts each type with nothing
  // allowed.
  const bool allow_default = def != nullptr && def->is_string() && def->as_string() == "allow";
  const model::JsonValue* rule_list = opts.find("rules");
  bool first = true;

  // Holds one list per entry of `type_list`, at the same index. It is completed before any rule is
  // emitted, so a selector that cannot be translated leaves a single commented-out item and no
  // partial set of rules.
  std::vector<Texts> disallowed;
  const model::JsonValue null_value;
  for (const std::string& t : type_list) {
    std::set<std::string> allowed;
    if (allow_default) {
      allowed.insert(type_list.begin(), type_list.end());
    }
    if (rule_list != nullptr && rule_list->is_array()) {
      for (const model::JsonValue& r : rule_list->as_array()) {
        if (!r.is_object()) {
          continue;
        }
        const model::JsonValue* from = r.find("from");
        // A rule without `from` is resolved as null, which yields the reason "`null` is not an
        // element type" and ends the translation of the whole setting.
        auto from_types = resolve_element_selector(from == nullptr ? null_value : *from, elements);
        std::string* reason = std::get_if<std::string>(&from_types);
        Texts resolved_allow, resolved_disallow;
        if (reason == nullptr) {
          const Texts& ft = std::get<Texts>(from_types);
          if (std::find(ft.begin(), ft.end(), t) == ft.end()) {
            continue;
          }
          // `allow` is applied before `disallow`, so a type named in both ends up disallowed.
          // Across rules the later one wins, because each edits the same set in file order.
          for (const char* key : {"allow", "disallow"}) {
            const model::JsonValue* v = r.find(key);
            if (v == nullptr) {
              continue;
            }
            auto resolved = resolve_element_selector(*v, elements);
            if (std::string* why = std::get_if<std::string>(&resolved)) {
              // The assignment replaces the list held in `from_types` with the reason, so the
              // pointer has to be fetched again; it was null while the list was there.
              from_types = *why;
              reason = std::get_if<std::string>(&from_types);
              break;
            }
            for (const std::string& u : std::get<Texts>(resolved)) {
              if (key[0] == 'a') {
                allowed.insert(u);
              } else {
                allowed.erase(u);
              }
            }
          }
        }
        if (reason != nullptr) {
          push_item(forbidden,
                    YamlItem{{fmt::format("not imported: {}", *reason)}, named("boundaries"), true},
                    first, header);
          return;
        }
      }
    }
    // With types feature, app, lib and odd, a default of disallow and a rule letting feature
    // import odd, the list for feature is feature, app, lib. A type's own name can be in it, and
    // that case gets a separate rule below.
    Texts d;
    for (const std::string& u : type_list) {
      if (allowed.count(u) == 0) {
        d.push_back(u);
      }
    }
    disallowed.push_back(std::move(d));
  }

  // Gives one regex per element of the type, or the reason of the first element that has none. A
  // type is translated whole or refused, since leaving out one of its patterns would make the rule
  // cover less than the setting.
  auto collect = [&](const std::string& type) -> std::variant<Texts, std::string> {
    Texts out;
    for (const BoundariesElement& e : elements) {
      if (e.type != type) {
        continue;
      }
      if (!e.regex.has_value()) {
        return e.reason;
      }
      out.push_back(*e.regex);
    }
    return out;
  };
  const std::string base_comment =
      fmt::format("imported from {}: boundaries/element-types", context.display_name);
  for (std::size_t ti = 0; ti < type_list.size(); ++ti) {
    const std::string& t = type_list[ti];
    const Texts& d = disallowed[ti];
    const std::string rule_comment = fmt::format("{}, element type `{}`", base_comment, t);
    auto from = collect(t);
    std::variant<Texts, std::string> to = Texts{};
    for (const std::string& u : d) {
      // Listing the type's own pattern here would also forbid imports within a single element. The
      // rule built from `name` below handles that case with an exception.
      if (u == t) {
        continue;
      }
      auto more = collect(u);
      // Stopping at once matters: `to` now holds a reason, and the std::get<Texts> below would
      // throw on another pass.
      if (std::holds_alternative<std::string>(more)) {
        to = std::move(more);
        break;
      }
      Texts& acc = std::get<Texts>(to);
      const Texts& add = std::get<Texts>(more);
      acc.insert(acc.end(), add.begin(), add.end());
    }
    if (std::holds_alternative<std::string>(from) || std::holds_alternative<std::string>(to)) {
      const std::string& reason = std::holds_alternative<std::string>(from)
                                      ? std::get<std::string>(from)
                                      : std::get<std::string>(to);
      push_item(forbidden,
                YamlItem{{fmt::format("not imported: {}", reason)},
                         named(fmt::format("boundaries:{}", t)), true},
                first, header);
    } else if (!std::get<Texts>(to).empty()) {
      // Reached when at least one other type is disallowed; a type that may import all the others
      // gets no rule here. The item quotes each element definition that shares the type, because
      // all their patterns are in `from`.
      YamlItem item;
      for (const BoundariesElement& e : elements) {
        if (e.type == t) {
          item.comments.push_back(
              fmt::format("boundaries/elements: {}", compact(model::JsonValue(*e.definition))));
        }
      }
      std::vector<YamlPair> m;
      m.push_back(pair("name", str(fmt::format("boundaries:{}", t))));
      m.push_back(pair("comment", str(rule_comment)));
      m.push_back(pair("severity", str(severity)));
      m.push_back(pair("from", path_map(std::get<Texts>(from))));
      m.push_back(pair("to", path_map(std::get<Texts>(to))));
      item.node = build_yaml_map(std::move(m));
      push_item(forbidden, std::move(item), first, header);
    }
    // The type is disallowed to itself, which means two different elements of it may not import
    // each other, while files inside one element still may.
    if (std::holds_alternative<Texts>(from) && std::find(d.begin(), d.end(), t) != d.end()) {
      const Texts& patterns = std::get<Texts>(from);
      const std::string name = fmt::format("boundaries:{}-to-{}", t, t);
      // The count is of elements, not of globs: one element with a list of patterns is still a
      // single regex with one capture, and takes the branch below.
      if (patterns.size() >= 2) {
        push_item(forbidden,
                  YamlItem{{fmt::format("two `{}` elements may not import each other, but the type "
                                        "has several patterns, so the elements cannot be told "
                                        "apart by one capture",
                                        t)},
                           named(name), true},
                  first, header);
      } else if (patterns.size() == 1) {
        // One regex came back from collect, so one element has this type and the search below
        // finds it.
        const BoundariesElement* element = nullptr;
        for (const BoundariesElement& e : elements) {
          if (e.type == t) {
            element = &e;
            break;
          }
        }
        // The pattern with its capture replaced by the captured text of the importing path.
        const std::string back_reference = element->anchor + "$1" + element->tail;
        std::vector<YamlPair> m;
        m.push_back(pair("name", str(name)));
        m.push_back(pair("comment", str(rule_comment)));
        m.push_back(pair("severity", str(severity)));
        m.push_back(pair("from", path_map(patterns)));
        YamlNode to_node = path_map(patterns);
        to_node.pairs.push_back(pair("pathNot", str(back_reference)));
        m.push_back(pair("to", std::move(to_node)));
        push_item(forbidden,
                  YamlItem{{fmt::format("two `{}` elements may not import each other; one "
                                        "importing itself is not checked, as in "
                                        "eslint-plugin-boundaries",
                                        t)},
                           build_yaml_map(std::move(m)), false},
                  first, header);
      }
    }
  }
}

// Translates the zones; a setting that holds no list of zones gives no rule and its line for
// the header (the setting as compact JSON and why it is not translated) is appended to
// `untranslated`.
void translate_zones(const EslintEntry& entry,
                     const std::string& rule_name,
                     const std::string& severity,
                     const model::JsonArray& options,
                     EslintImportContext& context,
                     std::vector<YamlItem>& forbidden,
                     Texts& untranslated) {
  const model::JsonValue* zones = nullptr;
  if (!options.empty() && options[0].is_object()) {
    zones = options[0].as_object().find("zones");
  }
  if (zones == nullptr || !zones->is_array()) {
    untranslated.push_back(fmt::format(
        "{} ({}): {}: the first option is not an object with a `zones` list, so it forbids "
        "nothing",
        rule_name, entry.name, options.empty() ? std::string("no options") : compact(options[0])));
    return;
  }
  const model::JsonObject& o = options[0].as_object();
  const model::JsonValue* base_path = o.find("basePath");
  // A `basePath` below the configuration's folder is cut to its relative part: `/repo/web` with
  // folder `/repo` gives `web`, so target `s` becomes `web/s`. Without a string here, paths are
  // relative to the configuration's folder.
  const std::string base = base_path != nullptr && base_path->is_string()
                               ? strip_folder_prefix(context.folder, base_path->as_string())
                               : std::string();
  auto full_path = [&](std::string_view p) {
    return join_path_lexically(context.prefix,
                               join_path_lexically(base, strip_folder_prefix(context.folder, p)));
  };
  const model::JsonArray& list = zones->as_array();
  const model::JsonObject no_keys;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A zone that is not an object is read as one without keys, so it still produces a
    // commented-out item quoting it instead of vanishing.
    const model::JsonObject& zone = list[i].is_object() ? list[i].as_object() : no_keys;
    Texts targets, froms, excepts;
    for (const std::string& t : eslint_string_list(zone.find("target"))) {
      targets.push_back(pattern_of_path(full_path(t)));
    }
    const Texts from_texts = eslint_string_list(zone.find("from"));
    const Texts except_texts = eslint_string_list(zone.find("except"));
    for (const std::string& f : from_texts) {
      froms.push_back(pattern_of_path(full_path(f)));
    }
    for (const std::string& f : from_texts) {
      for (const std::string& e : except_texts) {
        excepts.push_back(has_glob_char(f) ? pattern_of_path(full_path(e))
                                           : pattern_of_path(join_path_lexically(full_path(f), e)));
      }
    }
    YamlItem item;
    item.comments.push_back(
        fmt::format("{} ({}), zones[{}]: {}", rule_name, entry.name, i, compact(list[i])));
    if (!entry.files.empty()) {
      item.comments.push_back(fmt::format(
          "ESLint applied this rule to files matching {}; the target above is what the rule checks",
          join(entry.files, ", ")));
    }
    // A zone needs both sides to forbid anything. It is kept as a comment, so the reader sees that
    // it was read.
    if (targets.empty() || froms.empty()) {
      item.comments.push_back("the zone has no target or no from: nothing to forbid");
      item.commented_out = true;
    }
    std::string comment = fmt::format("imported from {}: {} zones[{}]", context.display_name,
                                      rule_name, i);
    if (const model::JsonValue* message = zone.find("message"); message != nullptr && message->is_string()) {
      comment += fmt::format(" ({})", message->as_string());
    }
    std::vector<YamlPair> m;
    // The counter lives in the context and runs across entries, which keeps names distinct
    // throughout the document. Commented-out zones use up a number too.
    m.push_back(pair("name", str(fmt::format("no-restricted-paths:{}", ++context.rule_counter))));
    m.push_back(pair("comment", str(std::move(comment))));
    m.push_back(pair("severity", str(severity)));
    m.push_back(pair("from", path_map(targets)));
    YamlNode to = path_map(froms);
    if (!excepts.empty()) {
      to.pairs.push_back(pair("pathNot", yaml_one_or_list(excepts)));
    }
    m.push_back(pair("to", std::move(to)));
    item.node = build_yaml_map(std::move(m));
    forbidden.push_back(std::move(item));
  }
}

}  // namespace

YamlDocument translate_eslint_entries(const std::vector<EslintEntry>& entries,
                                      EslintImportContext& context) {
  // One occurrence of a recognised rule, with the index of its entry for comparing file order.
  // `text` is the header wording and stays empty for rules that are on.
  struct Switch {
    std::size_t entry;
    std::string rule;
    std::string text;
  };
  std::vector<Switch> on, off;
  Texts not_imported;
  Texts untranslated;
  std::vector<YamlItem> forbidden;
  for (std::size_t ei = 0; ei < entries.size(); ++ei) {
    const EslintEntry& entry = entries[ei];
    for (const model::JsonMember& member : entry.rules) {
      const std::string name(member.key());
      const bool recognised = name == "boundaries/element-types" ||
                              name == "import/no-restricted-paths" ||
                              name == "import-x/no-restricted-paths";
      model::JsonArray options;
      // Declared afresh for each rule, because severity_of leaves `options` untouched when the
      // value is not an array.
      std::optional<std::string> severity = severity_of(member.value(), options);
      if (severity.has_value() &&
          (name == "no-restricted-imports" || name == "@typescript-eslint/no-restricted-imports")) {
        // It names import specifiers (package names, `paths` and `patterns` of names), not the
        // files of the repository that a forbidden rule's paths are.
        Texts shown;
        for (const model::JsonValue& option : options) {
          shown.push_back(compact(option));
        }
        untranslated.push_back(fmt::format(
            "{} ({}): {}: it restricts import names, not paths between the repository's files, "
            "and this importer translates path rules only",
            name, entry.name, shown.empty() ? std::string("no options") : join(shown, ", ")));
        continue;
      }
      // Turned-off rules are noted just for the recognised names; any other rule that is off
      // leaves no trace in the document.
      if (!severity.has_value()) {
        if (recognised) {
          off.push_back(Switch{ei, name,
                               fmt::format("{} is off{} ({})", name,
                                           entry.files.empty()
                                               ? std::string()
                                               : " for files matching " + join(entry.files, ", "),
                                           entry.name)});
        }
        continue;
      }
      // Recorded before translation, so a rule that is on but yields nothing still counts as found
      // when the header is chosen.
      if (recognised) {
        on.push_back(Switch{ei, name, {}});
      }
      if (name == "boundaries/element-types") {
        translate_element_types_rule(entry, entries, *severity, options, context, forbidden);
      } else if (recognised) {
        // The element-types name was taken by the branch above, so what is left of the recognised
        // names are the two restricted-paths spellings.
        translate_zones(entry, name, *severity, options, context, forbidden, untranslated);
      } else if (name.compare(0, 11, "boundaries/") == 0) {
        not_imported.push_back(fmt::format("{} ({})", name, entry.name));
      }
    }
  }
  Texts later, earlier, no_entry;
  // An off switch is compared with on switches of the same rule name. One on switch in a previous
  // entry is enough to make it `later`; if they all come after it, it is `earlier`. The two
  // restricted-paths spellings are different rules here.
  for (const Switch& s : off) {
    bool any = false, before = false;
    for (const Switch& o : on) {
      if (o.rule == s.rule) {
        any = true;
        before = before || o.entry < s.entry;
      }
    }
    (!any ? no_entry : before ? later : earlier).push_back(s.text);
  }
  YamlDocument doc;
  doc.header.push_back(
      fmt::format("Imported from {} by `archwarden import eslint`.", context.display_name));
  doc.header.push_back(
      "Each rule is preceded by the ESLint setting it came from. Package imports in the "
      "configuration were not run, so rules from shareable configurations are not here.");
  if (!not_imported.empty()) {
    doc.header.push_back(fmt::format(
        "Not imported (no forbidden-rule equivalent in this importer): {}", join(not_imported, ", ")));
  }
  if (!later.empty()) {
    doc.header.push_back(fmt::format(
        "ESLint turns a rule off later in the file: {}; the rules below still check those files.",
        join(later, "; ")));
  }
  if (!earlier.empty()) {
    doc.header.push_back(fmt::format(
        "ESLint turns a rule off earlier in the file than the entry that turns it on, which "
        "overrides it where both apply: {}.",
        join(earlier, "; ")));
  }
  if (!no_entry.empty()) {
    doc.header.push_back(
        fmt::format("ESLint turns a rule off that no entry turns on: {}.", join(no_entry, "; ")));
  }
  for (const std::string& line : untranslated) {
    doc.header.push_back("Not translated: " + line + ".");
  }
  // Kept as comments because they cannot be expressed; a zone with nothing to forbid was read.
  doc.untranslated = not_imported.size() + untranslated.size();
  for (const YamlItem& item : forbidden) {
    // All comments are searched, not just the first, because push_item may have put the header
    // lines ahead of the reason.
    const bool refused =
        std::any_of(item.comments.begin(), item.comments.end(),
                    [](const std::string& c) { return c.starts_with("not imported: "); });
    doc.untranslated += item.commented_out && refused ? 1 : 0;
  }
  // `on` tells apart two empty results: no recognised rule was switched on, or some were but
  // produced no item.
  if (on.empty()) {
    doc.header.push_back(
        "No import/no-restricted-paths zone or boundaries/element-types rule was found.");
  } else if (forbidden.empty()) {
    doc.header.push_back(
        "The rules found allow every import between the paths they name, so there is nothing to "
        "forbid.");
  }
  doc.entries.push_back(pair("$schema", str(std::string(kConfigSchemaUrl))));
  std::vector<YamlPair> rules;
  // An empty `forbidden` leaves `rules` as an empty map, with no `dependencies` key. The list is
  // moved from here, so the counting and the emptiness check above must come first.
  if (!forbidden.empty()) {
    std::vector<YamlPair> deps;
    deps.push_back(pair("forbidden", YamlNode::sequence(std::move(forbidden))));
    rules.push_back(pair("dependencies", build_yaml_map(std::move(deps))));
  }
  doc.entries.push_back(pair("rules", build_yaml_map(std::move(rules))));
  return doc;
}

}  // namespace aw::cli
