// `baseline`: writes every current violation to the known-violations file, shrinks the file to
// the entries that still occur, or rewrites it in canonical form.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <variant>

#include "base/confined_write.h"
#include "base/file_io.h"
#include "cli/commands.h"
#include "cli/commands/author/adopt.h"
#include "cli/commands/author/inline_known_violations.h"
#include "cli/cruise_args.h"
#include "cli/output_target.h"
#include "cli/progress.h"
#include "cli/run/config_loading.h"
#include "cli/run/configuration_source.h"
#include "cli/run/cruise_options.h"
#include "cli/run/evaluation.h"
#include "cli/run/known_violations_loading.h"
#include "cli/run/options_used.h"
#include "cli/run/saved_result.h"
#include "config/config_file.h"
#include "config/date.h"
#include "config/known_violations_file.h"
#include "config/parts_to_value.h"
#include "model/json_reader.h"
#include "report/reporters.h"
#include "rules/evaluate.h"
#include "rules/known.h"

namespace aw::cli {

namespace {

constexpr std::string_view kDefaultBaselineFile = ".voduvovuru-zarevad-known-violations.json";

CommandOutput baseline_failure(std::string_view message, std::uint8_t code) {
  CommandOutput out;
  out.stderr_text = fmt::format("archwarden baseline: {}\n", message);
  out.exit_code = code;
  return out;
}

// Only the written form YYYY-MM-DD is taken: a count of days, a signed or longer year is not.
bool is_plain_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) {
      return false;
    }
  }
  return config::parse_date(text).ok;
}

struct BaselineFile {
  std::vector<config::KnownViolation> entries;
  model::JsonArray objects;  // the same entries as stored, keys in their order
};

// Nothing when the path is missing or no regular file; the entries, or the failure output.
// The file is kept inside the repository of `cwd`: one that a link brings from outside is
// refused, so that nothing outside is echoed or copied in.
std::variant<std::monostate, BaselineFile, CommandOutput> read_baseline_file(
    const std::string& cwd,
    const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::monostate{};
  }
  Result<std::string> text = base::read_confined_file(cwd, path);
  if (!text.has_value()) {
    return baseline_failure(fmt::format("cannot read {}: {}", path, text.error().message), 3);
  }
  Result<std::vector<config::KnownViolation>> typed = config::parse_known_violations(path, *text);
  if (!typed.has_value()) {
    return baseline_failure(typed.error().message, 3);
  }
  Result<model::JsonValue> value = model::parse_json(*text);
  if (!value.has_value() || !value->is_array()) {
    return baseline_failure(fmt::format("{} is not a known-violations file", path), 3);
  }
  BaselineFile out;
  out.entries = std::move(*typed);
  out.objects = std::move(*value).take_array();
  return out;
}

std::string text_or_question(const model::JsonValue* value) {
  return value != nullptr && value->is_string() ? std::string(value->as_string()) : "?";
}

// "{id} (rule `{name}`: {from} -> {to})", or the inner text alone without an `id`.
std::string describe_known_violation(const model::JsonValue& entry) {
  const model::JsonValue* rule = entry.is_object() ? entry.find("rule") : nullptr;
  const model::JsonValue* name =
      rule != nullptr && rule->is_object() ? rule->find("name") : nullptr;
  const model::JsonValue* from = entry.is_object() ? entry.find("from") : nullptr;
  const model::JsonValue* to = entry.is_object() ? entry.find("to") : nullptr;
  std::string inner = fmt::format("rule `{}`: {} -> {}", text_or_question(name),
                                  text_or_question(from), text_or_question(to));
  const model::JsonValue* id = entry.is_object() ? entry.find("id") : nullptr;
  if (id != nullptr && id->is_string()) {
    return fmt::format("{} ({})", id->as_string(), inner);
  }
  return inner;
}

std::string target_path(const RunContext& context, const std::string& target) {
  if (!target.empty() && target.front() == '/') {
    return target;
  }
  return context.cwd + "/" + target;
}

CommandOutput write_target(const RunContext& context,
                           const std::string& target,
                           const std::string& text,
                           CommandOutput out) {
  if (std::optional<OutputFailure> failed =
          write_to_output_target(context, target, text, out.stdout_text)) {
    return baseline_failure(failed->text, failed->exit_code);
  }
  return out;
}

CommandOutput format_baseline(const RunContext& context,
                              const std::string& target,
                              const report::Lifecycle& lifecycle,
                              const std::optional<config::CalendarDate>& expires) {
  if (target == "-") {
    return baseline_failure("--baseline-mode format rewrites a file; name it with -f", 3);
  }
  const std::string path = target_path(context, target);
  auto read = read_baseline_file(context.cwd, path);
  if (auto* failed = std::get_if<CommandOutput>(&read)) {
    return std::move(*failed);
  }
  if (std::holds_alternative<std::monostate>(read)) {
    return baseline_failure(
        fmt::format("{} does not exist; write it with --baseline-mode full", target), 3);
  }
  std::vector<config::KnownViolation> entries = std::move(std::get<BaselineFile>(read).entries);
  // Of the keys beside the nine an entry defines only `type` stays: it is what lets a violation
  // match the entry by its parts; without it only the id matches, and a cycle's id moves as the
  // set of known violations changes, so a rewrite would turn known findings into new ones.
  for (config::KnownViolation& entry : entries) {
    model::JsonObject kept;
    if (const model::JsonValue* type = entry.extra.find("type")) {
      kept.append_new("type", *type);
    }
    entry.extra = std::move(kept);
    if (!entry.expires && expires) {
      entry.expires = *expires;
    }
    if (!entry.owner && lifecycle.owner) {
      entry.owner = *lifecycle.owner;
    }
    if (!entry.reason && lifecycle.reason) {
      entry.reason = *lifecycle.reason;
    }
  }
  auto key = [](const config::KnownViolation& e) {
    return std::make_tuple(e.rule ? e.rule->name : std::string(), e.from.value_or(""),
                           e.to.value_or(""), e.id.value_or(""));
  };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const config::KnownViolation& a, const config::KnownViolation& b) {
                     return key(a) < key(b);
                   });
  model::JsonArray objects;
  objects.reserve(entries.size());
  for (const config::KnownViolation& entry : entries) {
    objects.push_back(config::cli_known_violation_to_value(entry));
  }
  return write_target(context, target, report::write_baseline_json(objects), CommandOutput{});
}

// Sets `key` to `text` where the object lacks it (added at the end) or holds null (in place).
void fill_lifecycle_key(model::JsonValue& entry,
                        std::string_view key,
                        const std::optional<std::string>& text) {
  if (!text || !entry.is_object()) {
    return;
  }
  if (model::JsonValue* value = entry.find(key)) {
    if (value->is_null()) {
      *value = model::JsonValue(*text);
    }
    return;
  }
  entry.as_object().append_new(key, model::JsonValue(*text));
}

// What an entry is matched by between two writes: its id, else its rule, type and ends.
std::string entry_key(const model::JsonValue& entry) {
  const model::JsonValue* id = entry.is_object() ? entry.find("id") : nullptr;
  if (id != nullptr && id->is_string()) {
    return "id:" + std::string(id->as_string());
  }
  const model::JsonValue* rule = entry.is_object() ? entry.find("rule") : nullptr;
  const model::JsonValue* name =
      rule != nullptr && rule->is_object() ? rule->find("name") : nullptr;
  const model::JsonValue* type = entry.is_object() ? entry.find("type") : nullptr;
  const model::JsonValue* from = entry.is_object() ? entry.find("from") : nullptr;
  const model::JsonValue* to = entry.is_object() ? entry.find("to") : nullptr;
  return fmt::format("parts:{}\n{}\n{}\n{}", text_or_question(name), text_or_question(type),
                     text_or_question(from), text_or_question(to));
}

// "kept K known violations; N new, G gone": K entries of the earlier ones written again.
std::string rewrite_summary(const model::JsonArray& earlier,
                            const std::vector<model::JsonValue>& entries) {
  std::vector<std::string> before;
  before.reserve(earlier.size());
  for (const model::JsonValue& entry : earlier) {
    before.push_back(entry_key(entry));
  }
  std::sort(before.begin(), before.end());
  std::size_t kept = 0;
  for (const model::JsonValue& entry : entries) {
    auto found = std::lower_bound(before.begin(), before.end(), entry_key(entry));
    if (found != before.end() && *found == entry_key(entry)) {
      ++kept;
      before.erase(found);  // each earlier entry is kept once
    }
  }
  return fmt::format("kept {} known violations; {} new, {} gone\n", kept, entries.size() - kept,
                     earlier.size() - kept);
}

// The owner and expiry new entries get when the command names none, as init and adopt give
// them: an expiry 90 days from today, and the owner every earlier entry shares, else the git
// user, else "unowned". Entries kept from the file keep their own.
report::Lifecycle new_entry_lifecycle(const RunContext& context,
                                      report::Lifecycle lifecycle,
                                      const model::JsonArray& earlier) {
  if (!lifecycle.expires) {
    auto expiry = resolve_adoption_expiry(context.date, std::nullopt);
    if (const base::CivilDate* date = std::get_if<base::CivilDate>(&expiry)) {
      lifecycle.expires = base::format_date(*date);
    }
  }
  if (lifecycle.owner) {
    return lifecycle;
  }
  std::optional<std::string> shared;
  bool one_owner = !earlier.empty();
  for (const model::JsonValue& entry : earlier) {
    const model::JsonValue* owner = entry.is_object() ? entry.find("owner") : nullptr;
    if (owner == nullptr || !owner->is_string() || (shared && *shared != owner->as_string())) {
      one_owner = false;
      break;
    }
    shared = std::string(owner->as_string());
  }
  if (one_owner && shared) {
    lifecycle.owner = shared;
  } else if (std::optional<std::string> name = run_git_capture(context.cwd, {"config", "user.name"},
                                                               base::system_process_runner());
             name && !name->empty()) {
    lifecycle.owner = *name;
  } else {
    lifecycle.owner = "unowned";
  }
  return lifecycle;
}

// The entries as the next run should match them: with `--expires` every entry kept takes the new
// day, so none keeps an expiry of its own.
model::JsonArray renewable(model::JsonArray earlier, const std::optional<std::string>& expires) {
  if (expires) {
    for (model::JsonValue& entry : earlier) {
      if (entry.is_object()) {
        entry.as_object().remove("expires");
      }
    }
  }
  return earlier;
}

// A note when entries written again have expired already: the gate stays red on them, and the
// way to accept them for longer is the option this run was not given.
std::string expired_entries_note(const RunContext& context,
                                 const std::vector<model::JsonValue>& entries) {
  const std::int64_t today = base::days_from_civil(context.date);
  std::size_t expired = 0;
  std::string first;
  for (const model::JsonValue& entry : entries) {
    const model::JsonValue* expires = entry.is_object() ? entry.find("expires") : nullptr;
    if (expires == nullptr || !expires->is_string()) {
      continue;
    }
    std::optional<base::CivilDate> date = parse_plain_date(expires->as_string());
    if (date && base::days_from_civil(*date) < today) {
      ++expired;
      if (first.empty() || std::string(expires->as_string()) < first) {
        first = std::string(expires->as_string());
      }
    }
  }
  if (expired == 0) {
    return {};
  }
  return fmt::format(
      "note: {} of the entries written have expired (the first on {}), so a cruise still fails on "
      "them; fix them, or give them a new last day with `archwarden baseline --expires "
      "YYYY-MM-DD`\n",
      expired, first);
}

// The configuration file whose own text holds options.knownViolations as an inline list, when
// the entries are to be kept there: a native YAML file read from disk, naming no known-violations
// file. Its path, text and the text with `entries` in place of its list.
struct InlinePlace {
  std::string path;
  std::string text;
};

std::optional<InlinePlace> inline_place(const RunContext& context,
                                        const config::Configuration& configuration) {
  if (!configuration.path || configuration.known_violations_file) {
    return std::nullopt;
  }
  const std::string name = configuration.path->filename().string();
  if (config::classify_configuration_file(name) != config::ConfigurationKind::kNative ||
      !(name.ends_with(".yaml") || name.ends_with(".yml"))) {
    return std::nullopt;
  }
  Result<std::string> text = base::read_confined_file(context.cwd, configuration.path->native());
  if (!text.has_value() || !replace_inline_known_violations(*text, {})) {
    return std::nullopt;
  }
  return InlinePlace{configuration.path->native(), std::move(*text)};
}

// Writes the entries into the configuration's inline list, after reading the new text back: it
// must load and hold exactly these entries, or the file is left as it was.
CommandOutput write_inline_entries(const RunContext& context,
                                   const BaselineArgs& args,
                                   const InlinePlace& place,
                                   const std::vector<model::JsonValue>& entries,
                                   CommandOutput out) {
  std::vector<model::JsonValue> lines;
  lines.reserve(entries.size());
  for (const model::JsonValue& entry : entries) {
    lines.push_back(inline_known_violation(entry));
  }
  std::optional<std::string> text = replace_inline_known_violations(place.text, lines);
  const std::string shown = std::filesystem::path(place.path).filename().string();
  if (!text) {
    return baseline_failure(
        fmt::format("cannot rewrite options.knownViolations in {}; name a known-violations file "
                    "there (`knownViolations: FILE`) and run baseline again",
                    place.path),
        3);
  }
  run::ConfigLoadSettings settings;
  settings.repository_root = config::find_repository_root(context.cwd);
  settings.strict_compat = args.config.strict_compat;
  settings.config_via_node = args.config.config_via_node;
  settings.layout = run::LayoutChoice::kNative;
  Result<config::Configuration> reread = run::load_configuration_from_text(
      *text, run::TextSyntax::kYaml, std::filesystem::path(place.path).parent_path().string(),
      settings);
  if (!reread.has_value() || reread->known_violations.size() != entries.size()) {
    return baseline_failure(
        fmt::format("the entries written into {} do not read back{}; it was left as it was", shown,
                    reread.has_value() ? std::string() : ": " + reread.error().message),
        2);
  }
  out.stdout_text += fmt::format("wrote them to options.knownViolations in {}\n", shown);
  std::string ignored;
  if (std::optional<OutputFailure> failed =
          write_to_output_target(context, place.path, *text, ignored)) {
    return baseline_failure(failed->text, failed->exit_code);
  }
  return out;
}

}  // namespace

CommandOutput run_baseline_command(const RunContext& context, const BaselineArgs& args) {
  report::Lifecycle lifecycle{args.expires, args.owner, args.reason};
  std::optional<config::CalendarDate> expires;
  if (args.expires) {
    if (!is_plain_date(*args.expires)) {
      return baseline_failure(
          fmt::format("--expires `{}`: give a date as YYYY-MM-DD", *args.expires), 3);
    }
    expires = config::parse_date(*args.expires).date;
  }
  std::string target = args.output_to.empty() ? std::string(kDefaultBaselineFile) : args.output_to;
  if (args.baseline_mode == BaselineMode::kFormat) {
    return format_baseline(context, target, lifecycle, expires);
  }
  const bool shrink = args.baseline_mode == BaselineMode::kShrinkOnly;

  // The known-violations file the configuration names is what this command writes, so a
  // missing one is no entries yet.
  run::ConfigLoadOutcome loaded =
      run::load_configuration_to_write_known_violations(context, args.config);
  if (const Error* failed = std::get_if<Error>(&loaded)) {
    return baseline_failure(failed->message, 3);
  }
  const bool found = std::holds_alternative<run::EffectiveConfiguration>(loaded);
  run::EffectiveConfiguration configuration =
      found ? std::move(std::get<run::EffectiveConfiguration>(loaded))
            : run::EffectiveConfiguration{};
  // The file the configuration reads its known violations from is the one to keep, unless
  // another one is named (the default name counts as none named).
  const bool default_target = args.output_to.empty() || args.output_to == kDefaultBaselineFile;
  if (default_target && configuration.config.known_violations_file) {
    target = configuration.config.known_violations_file->native();
  }
  // A configuration holding its entries inline keeps them there: a file beside it would not be
  // read. Shrink-only reports on those entries and leaves their editing to the user.
  const std::optional<InlinePlace> in_config =
      found && default_target ? inline_place(context, configuration.config) : std::nullopt;
  CruiseArgs cruise;
  cruise.paths = args.paths;
  if (Status applied = run::apply_cruise_args(configuration, cruise, context);
      !applied.has_value()) {
    return baseline_failure(applied.error().message, 3);
  }

  std::optional<BaselineFile> file;
  if (target != "-" && !in_config) {
    auto read = read_baseline_file(context.cwd, target_path(context, target));
    if (auto* failed = std::get_if<CommandOutput>(&read)) {
      return std::move(*failed);
    }
    if (auto* present = std::get_if<BaselineFile>(&read)) {
      file = std::move(*present);
    }
  }
  // The entries the mode works on: the file's, else the configuration's.
  model::JsonArray earlier;
  if (file) {
    earlier = file->objects;
    if (shrink) {
      configuration.config.known_violations = file->entries;
    }
  } else if (!configuration.config.known_violations.empty()) {
    if (shrink && (args.expires || args.owner || args.reason)) {
      return baseline_failure(
          "--expires, --owner and --reason under shrink-only edit a baseline file; the "
          "configuration's options.knownViolations are edited in the configuration",
          3);
    }
    for (const config::KnownViolation& entry : configuration.config.known_violations) {
      earlier.push_back(config::cli_known_violation_to_value(entry));
    }
  } else if (shrink) {
    return baseline_failure(
        fmt::format("--baseline-mode shrink-only: {} does not exist and the configuration has no "
                    "options.knownViolations; write a baseline with --baseline-mode full first",
                    target),
        3);
  }

  run::RunOptions options;
  options.options_used =
      run::build_options_used(found ? &configuration.config : nullptr, context, "baseline", target);
  options.paths = run::cruise_paths(configuration.config, args.paths);
  StageRecorder log(ProgressMode::kNone);
  run::RunResult<run::EvaluatedResult> evaluated;
  if (args.graph) {
    run::SavedGraph saved = run::read_saved_result(context, *args.graph);
    if (!saved.document) {
      return baseline_failure(saved.error, 2);
    }
    rules::clear_evaluation_results(*saved.document);
    evaluated =
        run::run_evaluation(context, configuration, std::move(*saved.document), options, log);
  } else {
    evaluated = run::extract_and_evaluate(context, configuration, options, log);
  }
  if (!evaluated.has_value()) {
    return baseline_failure(run::display_run_error(*evaluated.error),
                            run::run_error_exit_code(*evaluated.error));
  }
  const run::EvaluatedResult& result = *evaluated.value;
  const model::GraphDocument& document = result.unfiltered ? *result.unfiltered : result.document;

  if (!shrink) {
    // The known entries the cruise applied are lowered to "ignore"; written again they keep the
    // severity their rule gives them.
    model::GraphDocument restored = document;
    if (Status s = rules::restore_rule_severities(restored); !s.has_value()) {
      return baseline_failure(s.error().message, 2);
    }
    const model::JsonValue tree = model::cli_graph_document_to_value(restored);
    const std::vector<model::JsonValue> entries = report::build_baseline_entries(
        tree, new_entry_lifecycle(context, lifecycle, earlier), renewable(earlier, args.expires));
    CommandOutput written;
    (target == "-" ? written.stderr_text : written.stdout_text) = rewrite_summary(earlier, entries);
    written.stderr_text += expired_entries_note(context, entries);
    if (in_config) {
      return write_inline_entries(context, args, *in_config, entries, std::move(written));
    }
    if (found && target != "-" && !configuration.config.known_violations_file) {
      // A file that no cruise reads would look like a baseline and hold nothing back: say how
      // it is applied.
      const std::string name = configuration.config.path
                                   ? configuration.config.path->filename().string()
                                   : std::string("the configuration");
      written.stderr_text += fmt::format(
          "note: {} does not read {}: a cruise applies it with `--ignore-known {}`, or on every "
          "cruise once {} sets `options.knownViolations: {}`\n",
          name, target, target, name, target);
    }
    return write_target(context, target, report::write_baseline_json(entries), std::move(written));
  }

  CommandOutput out;
  std::vector<std::size_t> vanished = result.unmatched_known;
  std::sort(vanished.begin(), vanished.end());
  vanished.erase(std::unique(vanished.begin(), vanished.end()), vanished.end());
  const std::string where = file ? target_path(context, target)
                                 : (configuration.config.path ? configuration.config.path->native()
                                                              : std::string("the configuration"));
  for (std::size_t position : vanished) {
    if (position >= earlier.size()) {
      continue;
    }
    out.stderr_text +=
        file ? fmt::format(
                   "error: known violation {} no longer occurs; shrink-only removed it "
                   "from {}\n",
                   describe_known_violation(earlier[position]), where)
             : fmt::format(
                   "error: known violation {} no longer occurs; remove it from "
                   "options.knownViolations in {}\n",
                   describe_known_violation(earlier[position]), where);
  }
  if (file) {
    model::JsonArray kept;
    for (std::size_t i = 0; i < earlier.size(); ++i) {
      if (!std::binary_search(vanished.begin(), vanished.end(), i)) {
        kept.push_back(earlier[i]);
        // A new last day renews every entry that still occurs, in its place in the entry.
        if (model::JsonValue* day = kept.back().is_object() ? kept.back().find("expires") : nullptr;
            day != nullptr && args.expires) {
          *day = model::JsonValue(*args.expires);
        }
        fill_lifecycle_key(kept.back(), "expires", args.expires);
        fill_lifecycle_key(kept.back(), "owner", args.owner);
        fill_lifecycle_key(kept.back(), "reason", args.reason);
      }
    }
    if (kept != earlier) {
      std::string ignored;
      if (std::optional<OutputFailure> failed =
              write_to_output_target(context, target, report::write_baseline_json(kept), ignored)) {
        return baseline_failure(failed->text, failed->exit_code);
      }
    }
  }
  std::size_t findings = 0;
  for (const model::Violation& v : document.summary.violations) {
    findings += v.rule.severity != model::Severity::kIgnore;
  }
  if (findings > 0) {
    out.stderr_text += fmt::format(
        "warning: {} finding(s) are not in the baseline; shrink-only does not add them "
        "(--baseline-mode full does)\n",
        findings);
  }
  out.exit_code = static_cast<std::uint8_t>(std::min<std::size_t>(vanished.size(), 255));
  return out;
}

}  // namespace aw::cli
