// The builder of the normalised configuration.
#include "config/configuration.h"

#include <fmt/format.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <set>

#include "base/file_io.h"
#include "base/message_text.h"
#include "config/config_file.h"
#include "config/configuration_error.h"
#include "config/defines.h"
#include "config/extends.h"
#include "config/js/paths.h"
#include "config/key_checks.h"
#include "config/known_violations_file.h"
#include "config/loader.h"
#include "config/normalize.h"
#include "config/pattern_keys.h"
#include "config/repository_file.h"
#include "model/json_writer.h"
#include "model/path_text.h"
#include "model/record_codec.h"

namespace aw::config {

namespace fs = std::filesystem;
using model::JsonObject;
using model::JsonValue;

// ---- Default steps

Result<JsonObject> BuildSteps::extends_chain(JsonObject object,
                                             const std::vector<std::string>&,
                                             const BuildContext& context,
                                             std::vector<fs::path>& sources,
                                             std::vector<CompatFinding>& warnings) const {
  // The list of `extends` entries goes unused because the walk starts from the object itself.
  // Warnings gathered by the walk carry no rule name, and they are handed over even when the chain
  // fails; the builder then drops them with the rest.
  ExtendsWalk walk;
  Result<JsonObject> out = resolve_extends_chain(std::move(object), context.config_folder.native(),
                                                 context, walk, sources);
  for (std::string& w : walk.warnings) {
    warnings.push_back(CompatFinding{std::move(w), std::nullopt});
  }
  return out;
}

Status BuildSteps::substitute_defines(JsonObject& object, const BuildContext& context) const {
  // The qualifier is needed: inside the class the bare name finds this two-argument member and
  // hides the free function of the same name. `read_rule_lists` and `check_pattern_keys` call
  // their namesakes the same way.
  return config::substitute_defines(object, context.config_folder, context.repository_root);
}

// Changes `object` in place, so steps that need the keys as written must take them before this one
// runs. The records kept in `out` are the shorthands as read, not the rules made from them.
Status BuildSteps::expand_shorthands(JsonObject& object, Configuration& out) const {
  AW_TRY(ShorthandRecords records, expand_rule_shorthands(object));
  out.layers = std::move(records.layers);
  out.independence = std::move(records.independence);
  return ok();
}

// Runs before the rule lists and the options are read. An override can count on `built` for the
// schema, `extends`, the shorthands and the copies of the merged object, but its `forbidden`,
// `allowed`, `required` and `options` are still empty or at their defaults.
Result<std::vector<CompatFinding>> BuildSteps::check_keys(const JsonObject& object,
                                                          const Configuration& built,
                                                          const BuildContext& context) const {
  // The shorthands are gone from the object by now; the keys as written still name them, so a
  // file of voduvovuru-zarevad's layout that uses them is warned about or refused.
  return check_configuration_keys(object, context, built.value_keys);
}

Status BuildSteps::read_rule_lists(const JsonObject& object, Configuration& out) const {
  AW_TRY(RuleLists lists, config::read_rule_lists(object));
  out.forbidden = std::move(lists.forbidden);
  out.allowed = std::move(lists.allowed);
  out.required = std::move(lists.required);
  out.allowed_severity = lists.allowed_severity;
  out.written_rules = std::move(lists.written);
  // Appended, not assigned: by now `compat_findings` already holds the warnings of the extends
  // chain and the key checks.
  for (CompatFinding& f : lists.findings) {
    out.compat_findings.push_back(std::move(f));
  }
  return ok();
}

// Reads the normalised rules in `config`, not the JSON, so `read_rule_lists` must have filled the
// three lists first; on empty lists there would be nothing to check. The findings are returned and
// the builder appends them.
Result<std::vector<CompatFinding>> BuildSteps::check_pattern_keys(
    const Configuration& config, const BuildContext& context) const {
  return config::check_pattern_keys(config.forbidden, config.allowed, config.required, context);
}

Status BuildSteps::read_options(const JsonObject& object,
                                const BuildContext& context,
                                Configuration& out) const {
  // The kind of layout is passed along because the same `options` text can mean different things,
  // such as the folder that a plain `cache: true` stands for.
  AW_TRY(OptionsBlock block,
         read_options_block(object, context.native ? ConfigurationKind::kNative
                                                   : ConfigurationKind::kVoduvovuruZarevad));
  out.options = std::move(block.options);
  out.typescript = std::move(block.typescript);
  out.known_violations = std::move(block.known_violations);
  if (block.known_violations_file) {
    // A long list lives in a known-violations file beside the configuration, which `baseline`
    // keeps; the file is read from inside the repository only.
    Result<fs::path> resolved =
        resolve_repository_file(context.repository_root, context.config_folder,
                                *block.known_violations_file, "options.knownViolations");
    // The refusal is copied so that a hint can be added to its message. The hint belongs to this
    // key alone: the command line accepts an outside file for known violations, while other
    // callers of `resolve_repository_file` pass its error on unchanged.
    if (!resolved) {
      Error refused = resolved.error();
      refused.message +=
          " (a file outside it may be given on the command line: `baseline -f FILE`, "
          "`--ignore-known FILE`)";
      return fail(std::move(refused));
    }
    fs::path file = std::move(*resolved);
    struct stat st {};
    // `lstat` looks at the entry itself, so a link whose target is gone still counts as present
    // and reading it is attempted. Only ENOENT means absent; a failure such as a denied folder
    // goes on to the read, which can report it. `errno` is tested directly after the call, before
    // anything else can change it.
    const bool absent = ::lstat(file.c_str(), &st) != 0 && errno == ENOENT;
    // An absent file is tolerated only when the caller asked for `kEmpty`. With any other setting
    // the read is made although the file is missing, so that the reader's own error ends the
    // build.
    if (!absent || context.options.missing_known_violations != MissingKnownViolations::kEmpty) {
      // Replaces the list taken from the options block; entries from the file are not added to it.
      AW_TRY(out.known_violations,
             read_known_violations_file(file.native(), context.repository_root.native()));
    }
    // Recorded even when the file is absent and that was allowed, so a later step still knows
    // which path the configuration names.
    out.known_violations_file = std::move(file);
  }
  return ok();
}

Result<std::pair<std::string, std::string>> rule_label(std::string_view list,
                                                       std::size_t index,
                                                       const JsonValue& rule) {
  // Until the name is known, errors can point only at the position, as in `rules.slices[2]`. Once
  // it is read, the label uses the name instead, as in `rules.slices[billing]`, and metadata
  // errors carry that label.
  if (!rule.is_object()) {
    return invalid_configuration(fmt::format("rules.{}[{}] must be an object", list, index));
  }
  const JsonValue* name = rule.find("name");
  if (name == nullptr || !name->is_string()) {
    return invalid_configuration(
        fmt::format("rules.{}[{}] needs a `name` (a string)", list, index));
  }
  return std::pair<std::string, std::string>(std::string(name->as_string()),
                                             fmt::format("rules.{}[{}]", list, name->as_string()));
}

Result<std::vector<ArchitectureRule>> BuildSteps::read_architecture_rules(
    std::string_view list, const JsonValue& value) const {
  std::vector<ArchitectureRule> rules;
  // Null means the list was not given and yields no rules. Any other value that is not an array is
  // refused.
  if (value.is_null()) {
    return rules;
  }
  if (!value.is_array()) {
    return invalid_configuration(fmt::format("`{}` must be an array", list));
  }
  const model::JsonArray& items = value.as_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    Result<std::pair<std::string, std::string>> label = rule_label(list, i, items[i]);
    if (!label) {
      return fail(label.error());
    }
    Result<RuleMetadata> metadata = read_rule_metadata(items[i].as_object(), label->second);
    if (!metadata) {
      return fail(metadata.error());
    }
    // The whole object is copied beside the name and metadata, because the builder's own object
    // does not outlive the build and the remaining keys of the rule are read later from this copy.
    rules.push_back(
        ArchitectureRule{std::move(label->first), std::move(*metadata), items[i].as_object()});
  }
  return rules;
}

// ---- The build

namespace {

// An absent or null `extends` gives an empty list, and a single string gives a list of one. Array
// entries keep their order and their duplicates; one entry that is not a string fails the whole
// list.
Result<std::vector<std::string>> read_extends(const JsonObject& object) {
  std::vector<std::string> extends;
  const JsonValue* v = object.find("extends");
  if (v == nullptr || v->is_null()) {
    return extends;
  }
  if (v->is_string()) {
    extends.emplace_back(v->as_string());
    return extends;
  }
  if (!v->is_array()) {
    return invalid_configuration("`extends` must be a string or an array of strings");
  }
  for (const JsonValue& e : v->as_array()) {
    if (!e.is_string()) {
      return invalid_configuration("`extends` entries must be strings");
    }
    extends.emplace_back(e.as_string());
  }
  return extends;
}

// The index of an "allowed[N]" name ("+N" accepted), when it has that form.
std::optional<std::size_t> allowed_index(std::string_view name) {
  constexpr std::string_view kPrefix = "allowed[";
  // The shortest accepted name is `allowed[0]`, ten characters: the eight of the prefix, one digit
  // and the bracket. The length is tested first, so `allowed[]` stops here and `back()` is never
  // called on an empty name.
  if (name.size() < kPrefix.size() + 2 || name.substr(0, kPrefix.size()) != kPrefix ||
      name.back() != ']') {
    return std::nullopt;
  }
  // For `allowed[+12]`, twelve characters long, this takes 12 - 8 - 1 = 3 characters from position
  // 8, `+12`; dropping the sign leaves `12` and the index 12. A second sign, or a sign with no
  // digit after it, is refused below.
  std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - 1);
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t index = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // The text is all digits here, so what can still fail is a number too large for `size_t`. Such a
  // name is treated as no index rather than as a wrapped-around one.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return index;
}

// Checks each listed name and marks the rules it names. It needs `out.ratchets`, `out.allowed`,
// `out.forbidden` and `out.required` already filled; run earlier, it would refuse good names and
// mark nothing. The `elements`, `slices` and `diagrams` rules are not read yet, so their names are
// taken from the JSON and the builder marks them afterwards.
Result<std::vector<std::string>> read_allow_empty(const JsonObject& object, Configuration& out) {
  std::vector<std::string> names;
  const JsonValue* v = object.find("allowEmpty");
  if (v == nullptr) {
    return names;
  }
  Result<std::vector<std::string>> listed = string_list_from_value(*v);
  if (!listed) {
    return invalid_configuration("`allowEmpty` must be a list of rule and ratchet names");
  }
  std::set<std::string, std::less<>> known;
  for (std::string_view family : {"forbidden", "required", "elements", "slices", "diagrams"}) {
    const JsonValue* list = object.find(family);
    if (list == nullptr || !list->is_array()) {
      // A malformed family or an unnamed rule is passed over without an error, since this loop
      // only collects names. For the three architecture lists, `read_architecture_rules` reports
      // the problem when it reaches them.
      continue;
    }
    for (const JsonValue& rule : list->as_array()) {
      const JsonValue* name = rule.is_object() ? rule.find("name") : nullptr;
      if (name != nullptr && name->is_string()) {
        known.emplace(name->as_string());
      }
    }
  }
  for (const std::string& name : *listed) {
    std::optional<std::size_t> index = allowed_index(name);
    bool is_ratchet = false;
    for (const Ratchet& r : out.ratchets) {
      is_ratchet = is_ratchet || r.name == name;
    }
    // The index counts from zero: with two allowed entries `allowed[1]` is accepted and
    // `allowed[2]` is refused. Allowed entries are addressed by position because normalisation
    // gives them all the same name.
    bool valid_index = index && *index < out.allowed.size();
    if (known.count(name) == 0 && !is_ratchet && !valid_index) {
      return invalid_configuration(fmt::format(
          "`allowEmpty` names `{}`, which is no rule or ratchet in this configuration; remove it "
          "from the list",
          name));
    }
    if (valid_index) {
      out.allowed[*index].allow_empty = true;
    }
    // Does not stop at the first match, so rules that share a display name are all marked. A name
    // that belongs to a ratchet alone passes through here without changing anything.
    for (std::vector<Rule>* rules : {&out.forbidden, &out.required}) {
      for (Rule& rule : *rules) {
        if (rule.display_name() == name) {
          rule.allow_empty = true;
        }
      }
    }
  }
  return std::move(*listed);
}

}  // namespace

namespace {

// Every string value of a configuration value, once each. Keys are left out: a message names
// the key it is about, and the keys are the configuration's own words.
std::set<std::string, std::less<>> texts_of(const JsonValue& root) {
  std::set<std::string, std::less<>> out;
  // An explicit stack instead of recursion, so deeply nested input does not deepen the call stack.
  // The pointers refer into `root`, which must stay unchanged during the walk; the order of visits
  // does not matter, as the result is a set.
  std::vector<const JsonValue*> work{&root};
  while (!work.empty()) {
    const JsonValue* v = work.back();
    work.pop_back();
    if (v->is_string()) {
      out.emplace(v->as_string());
    } else if (v->is_array()) {
      for (const JsonValue& e : v->as_array()) {
        work.push_back(&e);
      }
    } else if (v->is_object()) {
      for (const model::JsonMember& m : v->as_object()) {
        work.push_back(&m.value());
      }
    }
  }
  return out;
}

// The message with every quoted span (in backquotes or double quotes) that holds one of the
// texts replaced by an ellipsis in its quotes.
std::string mask_quoted_spans(std::string_view message,
                              const std::set<std::string, std::less<>>& texts) {
  std::string out;
  std::size_t i = 0;
  // With the text `hunter`, the message "`name` is `xhunter`" becomes "`name` is `…`": a span is
  // replaced whole even when only part of it matches, and characters outside quotes are copied as
  // they are.
  while (i < message.size()) {
    const char quote = message[i];
    const std::size_t close =
        quote == '`' || quote == '"' ? message.find(quote, i + 1) : std::string_view::npos;
    // Either an ordinary character or a quote with no partner further on. Both are copied singly,
    // and the scan goes on with the next character.
    if (close == std::string_view::npos) {
      out += message[i++];
      continue;
    }
    std::string_view span = message.substr(i + 1, close - i - 1);
    bool secret = false;
    for (const std::string& t : texts) {
      // Texts of fewer than two characters are ignored. An empty string is found in every span and
      // a single letter in nearly all, so counting them would blank messages that quote nothing of
      // the file.
      if (t.size() >= 2 && span.find(t) != std::string_view::npos) {
        secret = true;
        break;
      }
    }
    out += quote;
    out += secret ? std::string_view("…") : span;
    out += quote;
    // Continues behind the closing quote; otherwise that quote would be taken as the opening of
    // the next span.
    i = close + 1;
  }
  return out;
}

// A failed build whose chain read files outside the repository: its message and place must not
// quote what those files hold (they may be any file on the machine). Each such file is read
// again, only now, and every quoted span of the message that holds one of its string values is
// masked.
Error without_outside_texts(Error error,
                            const std::vector<fs::path>& sources,
                            const BuildContext& context) {
  // The root is brought to canonical form once, before the loop, because `path_inside` compares
  // path texts.
  const std::string root = js::sandbox_canonical_path(context.repository_root.native());
  std::set<std::string, std::less<>> texts;
  for (const fs::path& source : sources) {
    if (js::path_inside(source.native(), root)) {
      continue;
    }
    const std::optional<ConfigurationFormat> format = config_format_from_path(source.native());
    Result<std::string> text = base::read_file(source.native());
    if (!format || *format == ConfigurationFormat::kJavaScript || !text) {
      continue;
    }
    // The build has consumed its object by the time it fails, so the values can only come from
    // parsing the file's text again.
    Result<JsonValue> value =
        parse_configuration_text(*text, *format, source.native(), root, SandboxSettings());
    if (value) {
      // `merge` moves over the strings not yet present; repeated ones stay behind in the temporary
      // set and go with it.
      texts.merge(texts_of(*value));
    }
  }
  // With no outside file in the chain there is nothing to compare against, and the error goes back
  // exactly as it was.
  if (texts.empty()) {
    return error;
  }
  std::string masked = mask_quoted_spans(error.message, texts);
  // The note is added only when masking changed something, so a message without an ellipsis never
  // claims that a value was left out.
  if (masked != error.message) {
    masked += " (a value from a shared configuration outside the repository is not shown)";
  }
  error.message = std::move(masked);
  // The place is replaced as a whole at the first match, not span by span as the message is. The
  // same two-character minimum applies.
  for (const std::string& t : texts) {
    if (t.size() >= 2 && error.where.find(t) != std::string::npos) {
      error.where = "…";
      break;
    }
  }
  return error;
}

Result<Configuration> build_merged_configuration(JsonObject object,
                                                 const BuildContext& context,
                                                 std::vector<fs::path>& sources,
                                                 const BuildSteps& steps);

}  // namespace

// Wraps the real build so that each of its error returns passes through one masking point.
// `sources` is the caller's vector, so the files that the chain added are still listed after a
// failure, which is what the masking works from. A successful result is returned untouched.
Result<Configuration> build_configuration(JsonObject object,
                                          const BuildContext& context,
                                          std::vector<fs::path>& sources,
                                          const BuildSteps& steps) {
  Result<Configuration> built =
      build_merged_configuration(std::move(object), context, sources, steps);
  if (!built) {
    return fail(without_outside_texts(built.error(), sources, context));
  }
  return built;
}

namespace {

Result<Configuration> build_merged_configuration(JsonObject object,
                                                 const BuildContext& context,
                                                 std::vector<fs::path>& sources,
                                                 const BuildSteps& steps) {
  Configuration out;
  // `extends` and `$schema` are read before the object is moved into the chain. They therefore
  // describe the file itself and not what merging brought in. A `$schema` that is not a string is
  // left out without an error.
  Result<std::vector<std::string>> extends = read_extends(object);
  if (!extends) {
    return fail(extends.error());
  }
  out.extends = std::move(*extends);
  if (const JsonValue* schema = object.find("$schema"); schema != nullptr && schema->is_string()) {
    out.schema.emplace(schema->as_string());
  }
  std::vector<CompatFinding> text_warnings;
  Result<JsonObject> merged =
      steps.extends_chain(std::move(object), out.extends, context, sources, text_warnings);
  if (!merged) {
    return fail(merged.error());
  }
  // `object` was moved from above and is usable again from here on. Every later step works on the
  // merged object.
  object = std::move(*merged);
  AW_TRY(steps.substitute_defines(object, context));
  // The keys, the `options` copy and the compact text are taken at this exact point: after
  // defines, so they hold final values, and before the expansion, which removes `layers` and
  // `independence` and adds rules.
  for (const model::JsonMember& m : object) {
    out.value_keys.emplace_back(m.key());
  }
  if (const JsonValue* options = object.find("options")) {
    out.options_value = *options;
  }
  // The member starts as `{}`; clearing it leaves only what the writer puts there. The inner block
  // ends the writer's life before the string is shrunk.
  out.compact_value.clear();
  {
    model::JsonTextWriter w(out.compact_value, model::JsonStyle::kCompact);
    model::JsonCodec<JsonObject>::write(w, object);
  }
  out.compact_value.shrink_to_fit();  // kept for the whole run; grown by doubling
  AW_TRY(steps.expand_shorthands(object, out));
  Result<std::vector<CompatFinding>> findings = steps.check_keys(object, out, context);
  if (!findings) {
    return fail(findings.error());
  }
  // The warnings on the extended files' texts come before those on what the merged
  // configuration says.
  out.compat_findings = std::move(text_warnings);
  // This and the assignment above must precede `read_rule_lists`, which appends its own findings;
  // an assignment after it would discard them.
  out.compat_findings.insert(out.compat_findings.end(), findings->begin(), findings->end());
  AW_TRY(steps.read_rule_lists(object, out));
  Result<std::vector<CompatFinding>> pattern_findings = steps.check_pattern_keys(out, context);
  if (!pattern_findings) {
    return fail(pattern_findings.error());
  }
  for (CompatFinding& f : *pattern_findings) {
    out.compat_findings.push_back(std::move(f));
  }
  AW_TRY(steps.read_options(object, context, out));

  const JsonValue* languages = object.find("languages");
  if (languages != nullptr && languages->is_object()) {
    if (const JsonValue* dotnet = languages->find("dotnet")) {
      std::variant<DotnetOptions, model::PlacedError> read =
          model::read_json_value_placed<DotnetOptions>(*dotnet);
      if (auto* error = std::get_if<model::PlacedError>(&read)) {
        return placed_invalid("languages.dotnet", *error, "languages.dotnet");
      }
      // Points into `read`, so it is valid only within this block. The options are moved to `out`
      // after the pattern has compiled.
      DotnetOptions* d = &std::get<DotnetOptions>(read);
      // The projects' pattern is compiled when the projects are found; one that does not
      // compile is refused here, with its key, as a configuration error.
      if (d->exclude_projects) {
        const std::string source = model::join_patterns(*d->exclude_projects);
        RE2::Options options;
        // RE2 logs a failed compile by default. Here the reason goes into the returned error
        // instead.
        options.set_log_errors(false);
        const RE2 compiled(source, options);
        if (!compiled.ok()) {
          return labelled_invalid(
              "languages.dotnet.excludeProjects",
              fmt::format("`{}` is not a valid pattern: {}", base::echoed_input(source),
                          base::echoed_input(compiled.error())));
        }
      }
      out.dotnet = std::move(*d);
    }
    if (const JsonValue* python = languages->find("python")) {
      std::variant<PythonOptions, model::PlacedError> read =
          model::read_json_value_placed<PythonOptions>(*python);
      if (auto* error = std::get_if<model::PlacedError>(&read)) {
        return placed_invalid("languages.python", *error, "languages.python");
      }
      out.python = std::move(std::get<PythonOptions>(read));
    }
  }

  if (const JsonValue* ratchets = object.find("ratchets")) {
    Result<std::vector<Ratchet>> r = ratchets_from_value(*ratchets);
    if (!r) {
      return labelled_invalid("rules.ratchets", r.error().message);
    }
    out.ratchets = std::move(*r);
    for (std::size_t i = 0; i < out.ratchets.size(); ++i) {
      // Only the location is checked: the resolved path is dropped and the ratchet keeps `budget`
      // as written. The root is given as the base folder too, so a budget path counts from the
      // root, unlike a define's file, which counts from the configuration's folder.
      Result<fs::path> budget = resolve_repository_file(
          context.repository_root, context.repository_root, out.ratchets[i].budget,
          fmt::format("rules.ratchets[{}].budget", i));
      if (!budget) {
        return fail(budget.error());
      }
    }
  }

  if (const JsonValue* defines = object.find("defines")) {
    Result<Defines> d = defines_from_value(*defines);
    if (!d) {
      // The error's `where` holds the define's name when one is at fault: `apps` gives the label
      // `defines.apps`, and an empty one gives plain `defines`.
      const std::string& name = d.error().where;
      return labelled_invalid(name.empty() ? std::string("defines") : "defines." + name,
                              d.error().message);
    }
    out.defines = std::move(*d);
    for (const auto& [name, define] : out.defines) {
      Result<fs::path> file =
          resolve_repository_file(context.repository_root, context.config_folder, define.from_json,
                                  fmt::format("defines.{}.fromJson", name));
      if (!file) {
        return fail(file.error());
      }
    }
  }

  // Has to follow the rule lists and the ratchets, whose names it accepts, and to precede the loop
  // below, which uses the checked list.
  Result<std::vector<std::string>> allow_empty = read_allow_empty(object, out);
  if (!allow_empty) {
    return fail(allow_empty.error());
  }
  out.allow_empty = std::move(*allow_empty);

  struct Family {
    std::string_view list;
    std::vector<ArchitectureRule>* rules;
  };
  for (Family family : {Family{"elements", &out.elements}, Family{"slices", &out.slices},
                        Family{"diagrams", &out.diagrams}}) {
    const JsonValue* value = object.find(family.list);
    // A list that the object lacks goes in as a default value, so the step runs for all three
    // families and a replaced step sees the missing ones too.
    Result<std::vector<ArchitectureRule>> rules =
        steps.read_architecture_rules(family.list, value == nullptr ? JsonValue() : *value);
    if (!rules) {
      return fail(rules.error());
    }
    *family.rules = std::move(*rules);
    // `read_allow_empty` could not set these marks because the rules did not exist yet. The names
    // are compared exactly, and rules sharing a name are all marked.
    for (ArchitectureRule& rule : *family.rules) {
      for (const std::string& name : out.allow_empty) {
        if (rule.name == name) {
          rule.metadata.allow_empty = true;
        }
      }
    }
  }

  // `path`, `sources` and `config_via_node` are not set in this function; they are still at their
  // defaults unless a step changed them.
  out.native = context.native;
  return out;
}

}  // namespace

}  // namespace aw::config
