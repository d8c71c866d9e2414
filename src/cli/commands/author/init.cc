// `archwarden init`: a first configuration that passes on its first run. The repository is
// detected, rules are proposed, and the proposal is proven by cruising the repository with it:
// rules that match nothing are left out or switched off, the rules the graph suggests are added
// once, and what still fails becomes known-violation entries. Only then is the file written.
#include "cli/commands/author/init.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <variant>

#include "base/confined_write.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/commands/author/adopt.h"
#include "cli/commands/author/init_graph.h"
#include "cli/commands/author/init_text.h"
#include "cli/progress.h"
#include "cli/run/config_loading.h"
#include "cli/run/configuration_source.h"
#include "cli/run/cruise_options.h"
#include "cli/run/evaluation.h"
#include "cli/run/options_used.h"
#include "cli/run/reporting.h"
#include "config/config_file.h"
#include "model/json_reader.h"
#include "report/reporters.h"

namespace aw::cli {

namespace {

// The passes stop on their own once no proposed rule is vacuous; each pass removes at least one
// entry or adds one override, so the proposal's size bounds them. This bound is the backstop.
constexpr std::size_t kMostPasses = 64;

CommandOutput failure(std::string_view message, std::uint8_t code) {
  CommandOutput out;
  out.stderr_text = fmt::format("archwarden init: {}\n", message);
  out.exit_code = code;
  return out;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += i == 0 ? std::string_view() : separator;
    out += items[i];
  }
  return out;
}

std::string joined_path(const std::string& cwd, const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  return cwd.empty() || cwd.back() == '/' ? cwd + path : cwd + "/" + path;
}

// The extension of the last component, when the name has one (".yaml" alone has none).
bool names_yaml_file(std::string_view output) {
  const std::size_t slash = output.rfind('/');
  std::string_view name = slash == std::string_view::npos ? output : output.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") {
    return false;
  }
  std::string ext = base::ascii_lower(name.substr(dot + 1));
  return ext == "yaml" || ext == "yml";
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool proposal_has(const std::vector<ProposedRule>& proposal, std::string_view name) {
  return std::any_of(proposal.begin(), proposal.end(),
                     [&](const ProposedRule& rule) { return rule.name == name; });
}

// One extraction and evaluation of the repository with a loaded configuration.
run::RunResult<run::EvaluatedResult> cruise_with(const RunContext& context,
                                                 run::EffectiveConfiguration configuration,
                                                 const RepositoryLayout& layout) {
  CruiseArgs cruise;
  cruise.paths = layout.paths;
  run::RunResult<run::EvaluatedResult> out;
  if (Status applied = run::apply_cruise_args(configuration, cruise, context);
      !applied.has_value()) {
    out.error = run::RunError::invalid_configuration(applied.error().message);
    return out;
  }
  run::RunOptions options;
  options.options_used = run::build_options_used(&configuration.config, context, "err", "-");
  options.paths = layout.paths;
  options.liveness = true;
  StageRecorder log(ProgressMode::kNone);
  return run::extract_and_evaluate(context, configuration, options, log);
}

// Whether the package.json names packages to install: a dependency section that is a
// non-empty object. One that cannot be read names none.
bool declares_packages(const std::string& file) {
  Result<std::string> text = base::read_file(file);
  if (!text.has_value()) {
    return false;
  }
  Result<model::JsonValue> value = model::parse_json(*text);
  if (!value.has_value() || !value->is_object()) {
    return false;
  }
  for (std::string_view section :
       {"dependencies", "devDependencies", "peerDependencies", "optionalDependencies"}) {
    const model::JsonValue* listed = value->find(section);
    if (listed != nullptr && listed->is_object() && !listed->as_object().empty()) {
      return true;
    }
  }
  return false;
}

// The lock file of the folder with the command that installs what it names, as a person runs it.
struct LockFile {
  std::string_view name;
  std::string_view install;
};
std::optional<LockFile> lock_file_of(const std::string& cwd) {
  const std::optional<PackageManager> manager = detect_package_manager(cwd);
  if (!manager) {
    return std::nullopt;
  }
  switch (*manager) {
    case PackageManager::kPnpm:
      return LockFile{"pnpm-lock.yaml", "pnpm install --frozen-lockfile"};
    case PackageManager::kNpm:
      return LockFile{"package-lock.json", "npm ci"};
    case PackageManager::kYarnRc:
      return LockFile{"yarn.lock", "yarn install --immutable"};
    case PackageManager::kYarn:
      return LockFile{"yarn.lock", "yarn install --frozen-lockfile"};
  }
  return std::nullopt;
}

// How many of the baselined violations are on a dependency that did not resolve: the ones an
// install of the packages changes.
std::size_t unresolved_violations(const model::GraphDocument& document) {
  std::set<std::pair<std::string_view, std::string_view>> unresolved;
  for (const model::Module& module : document.modules) {
    for (const model::Dependency& dependency : module.dependencies) {
      if (dependency.could_not_resolve) {
        unresolved.emplace(module.source, dependency.resolved);
      }
    }
  }
  std::size_t count = 0;
  for (const model::Violation& violation : document.summary.violations) {
    count += violation.rule.severity != model::Severity::kIgnore &&
             unresolved.contains({violation.from, violation.to});
  }
  return count;
}

// Whether a Python repository names packages to install but has no environment they would be
// installed into: no VIRTUAL_ENV, and no .venv, venv or env folder at the top or in a root.
bool python_environment_missing(const std::string& cwd, const std::vector<std::string>& roots) {
  if (const char* active = std::getenv("VIRTUAL_ENV"); active != nullptr && *active != '\0') {
    return false;
  }
  bool declares = false;
  for (const auto& [name, mark] :
       {std::pair<std::string_view, std::string_view>{"requirements.txt", ""},
        {"Pipfile", "[packages]"},
        {"pyproject.toml", "dependencies"},
        {"setup.cfg", "install_requires"},
        {"setup.py", "install_requires"}}) {
    Result<std::string> text = base::read_file(joined_path(cwd, std::string(name)));
    if (text.has_value() && (mark.empty() ? !base::trim_unicode_white_space(*text).empty()
                                          : text->find(mark) != std::string::npos)) {
      declares = true;
      break;
    }
  }
  if (!declares) {
    return false;
  }
  std::vector<std::string> folders = {cwd};
  for (const std::string& root : roots) {
    folders.push_back(joined_path(cwd, root));
  }
  for (const std::string& folder : folders) {
    for (const char* name : {".venv", "venv", "env"}) {
      if (is_directory(joined_path(folder, name))) {
        return false;
      }
    }
  }
  return true;
}

// The rules other tools already hold, which `archwarden import` translates: one line for each
// tool whose settings the folder holds, naming the file and the command.
std::string import_suggestions(const std::string& cwd) {
  auto holds = [&cwd](std::string_view name, std::initializer_list<std::string_view> marks) {
    Result<std::string> text = base::read_file(joined_path(cwd, std::string(name)));
    if (!text.has_value()) {
      return false;
    }
    for (std::string_view mark : marks) {
      if (mark.empty() || text->find(mark) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  std::string out;
  for (const auto& [name, mark] :
       {std::pair<std::string_view, std::string_view>{".importlinter", ""},
        {"setup.cfg", "[importlinter"},
        {"pyproject.toml", "[tool.importlinter"}}) {
    if (holds(name, {mark})) {
      out += fmt::format(
          "{} holds import-linter contracts: `archwarden import import-linter` translates them "
          "into rules to merge into the configuration\n",
          name);
      break;
    }
  }
  for (std::string_view name :
       {".eslintrc", ".eslintrc.json", ".eslintrc.js", ".eslintrc.cjs", ".eslintrc.yml",
        ".eslintrc.yaml", "eslint.config.js", "eslint.config.mjs", "eslint.config.cjs",
        "eslint.config.ts", "package.json"}) {
    if (holds(name, {"no-restricted-paths", "boundaries/"})) {
      out += fmt::format(
          "{} holds ESLint boundary settings: `archwarden import eslint` translates them into "
          "forbidden rules to merge into the configuration\n",
          name);
      break;
    }
  }
  return out;
}

const model::GraphDocument& whole_document(const run::EvaluatedResult& result) {
  return result.unfiltered ? *result.unfiltered : result.document;
}

std::vector<std::string> vacuous_names(const run::EvaluatedResult& result) {
  std::vector<std::string> out;
  const auto& listed = whole_document(result).summary.vacuous_rules;
  if (listed) {
    for (const model::VacuousRule& rule : *listed) {
      out.push_back(rule.name);
    }
  } else {
    for (const model::VacuousRule& rule : result.vacuous) {
      out.push_back(rule.name);
    }
  }
  return out;
}

}  // namespace

bool splits_known_violations(std::size_t entries,
                             const std::string& known_path,
                             KnownFileReplacement replacement) {
  if (entries <= kMostInlineEntries) {
    return false;
  }
  std::error_code error;
  return replacement == KnownFileReplacement::kReplace ||
         !std::filesystem::exists(std::filesystem::symlink_status(known_path, error));
}

std::variant<run::EffectiveConfiguration, std::string> load_proposal_text(const std::string& cwd,
                                                                          std::string_view text) {
  run::ConfigLoadSettings settings;
  settings.repository_root = config::find_repository_root(cwd);
  settings.layout = run::LayoutChoice::kNative;
  Result<config::Configuration> loaded =
      run::load_configuration_from_text(text, run::TextSyntax::kYaml, cwd, settings);
  if (!loaded.has_value()) {
    return loaded.error().message;
  }
  return run::EffectiveConfiguration{std::move(*loaded), std::nullopt};
}

std::variant<InitProposal, CommandOutput> trial_run_proposal(const RunContext& context,
                                                             const RepositoryLayout& layout,
                                                             const BaselineEntryArgs& lifecycle) {
  std::vector<ProposedRule> proposal = propose_init_rules(layout);
  const std::string date = base::format_date(context.date);
  std::vector<std::string> preset_names;
  for (InitPreset language : layout.languages) {
    std::vector<std::string> names = preset_rule_names(language);
    preset_names.insert(preset_names.end(), names.begin(), names.end());
  }
  InitProposal out;
  std::optional<run::EvaluatedResult> last;
  bool asked_graph = false;
  for (std::size_t pass = 0;; ++pass) {
    if (pass == kMostPasses) {
      return failure(fmt::format("the proposal still has rules that match nothing after {} "
                                 "passes; please report this",
                                 kMostPasses),
                     2);
    }
    const std::string text = render_init_configuration(layout, proposal, {}, date);
    auto loaded = load_proposal_text(context.cwd, text);
    if (const std::string* error = std::get_if<std::string>(&loaded)) {
      return failure(fmt::format("the proposal does not load: {}", *error), 3);
    }
    run::RunResult<run::EvaluatedResult> evaluated =
        cruise_with(context, std::move(std::get<run::EffectiveConfiguration>(loaded)), layout);
    if (!evaluated.has_value()) {
      return failure(run::display_run_error(*evaluated.error), 2);
    }
    last = std::move(evaluated.value);
    if (!asked_graph) {
      asked_graph = true;
      bool appended = false;
      for (ProposedRule& rule : propose_graph_rules(whole_document(*last))) {
        if (!proposal_has(proposal, rule.name)) {
          proposal.push_back(std::move(rule));
          appended = true;
        }
      }
      if (appended) {
        continue;
      }
    }
    const std::vector<std::string> vacuous = vacuous_names(*last);
    if (vacuous.empty()) {
      break;
    }
    const std::vector<ProposedRule> before_pass = proposal;
    const std::size_t before = proposal.size();
    std::erase_if(proposal, [&](const ProposedRule& rule) { return contains(vacuous, rule.name); });
    const bool removed = proposal.size() != before;
    bool added = false;
    for (const std::string& name : vacuous) {
      if (contains(preset_names, name) && !proposal_has(proposal, name)) {
        proposal.push_back(ignore_override_text(name));
        added = true;
      }
    }
    if (!removed && !added) {
      return failure(
          fmt::format("rules {} match nothing and are not ones init proposed", join(vacuous, ", ")),
          2);
    }
    // An override that is itself reported would be removed and written again forever.
    if (proposal == before_pass) {
      return failure(fmt::format("rules {} match nothing even when switched off; please report "
                                 "this",
                                 join(vacuous, ", ")),
                     2);
    }
    out.left_out.insert(out.left_out.end(), vacuous.begin(), vacuous.end());
  }

  auto entries =
      adoption_baseline_entries(context, whole_document(*last).summary.violations,
                                lifecycle.expires, lifecycle.owner, base::system_process_runner());
  if (auto* invalid = std::get_if<CommandOutput>(&entries)) {
    return std::move(*invalid);
  }
  const std::vector<model::JsonValue>& baseline = std::get<std::vector<model::JsonValue>>(entries);
  out.text = render_init_configuration(layout, proposal, baseline, date);
  out.baselined = baseline.size();
  out.unresolved_baselined = unresolved_violations(whole_document(*last));
  auto loaded = load_proposal_text(context.cwd, out.text);
  if (const std::string* error = std::get_if<std::string>(&loaded)) {
    return failure(*error, 3);
  }
  run::RunResult<run::EvaluatedResult> checked =
      cruise_with(context, std::move(std::get<run::EffectiveConfiguration>(loaded)), layout);
  if (!checked.has_value()) {
    return failure(run::display_run_error(*checked.error), 2);
  }
  const model::GraphDocument& final_document = whole_document(*checked.value);
  const std::size_t errors = final_document.summary.error + checked.value->expired.size();
  if (errors > 0 || !vacuous_names(*checked.value).empty()) {
    return init_failure_output(fmt::format(
        "the proposal with its baseline still has {} errors; please report this", errors));
  }
  out.warnings = checked.value->warnings;
  out.stale_build = run::has_stale_build(final_document);
  // A long baseline moves into its own file, which the written text names; the entries are the
  // ones just proven inline.
  if (baseline.size() > kMostInlineEntries) {
    out.inline_text = std::move(out.text);
    out.text =
        render_init_configuration(layout, proposal, baseline, date, kKnownViolationsFileName);
    out.known_file_text = report::write_baseline_json(baseline);
  }
  return out;
}

CommandOutput run_init_command(const RunContext& context, const InitArgs& args) {
  const std::string output = args.output.empty() ? std::string("archwarden.yaml") : args.output;
  if (!names_yaml_file(output)) {
    return failure(fmt::format("{} is not a .yaml or .yml file; init writes YAML, so name the "
                               "output archwarden.yaml (or another .yaml or .yml file)",
                               output),
                   3);
  }
  // The expiry is checked before anything is looked at: a date already past would make every
  // entry expired, and the proof of the proposal fail after the whole trial run.
  if (std::optional<CommandOutput> refused =
          refused_adoption_expiry(context.date, args.baseline.expires)) {
    return *refused;
  }
  RepositoryLayout layout = detect_repository_layout(context.cwd);
  std::vector<InitPreset> presets = args.preset;
  std::sort(presets.begin(), presets.end());
  presets.erase(std::unique(presets.begin(), presets.end()), presets.end());
  std::vector<InitPreset> languages;
  layout.frameworks.clear();
  for (InitPreset preset : presets) {
    if (preset == InitPreset::kTypescript || preset == InitPreset::kDotnet ||
        preset == InitPreset::kPython) {
      languages.push_back(preset);
    } else {
      layout.frameworks.push_back(preset);
    }
  }
  if (!languages.empty()) {
    layout.languages = std::move(languages);
  }
  if (layout.languages.empty()) {
    return failure(
        "no package.json, tsconfig.json, .sln, .slnx, .csproj, Directory.Build.props, "
        "pyproject.toml, setup.py or setup.cfg here or in a folder directly below; run it at the "
        "repository root, or name the languages with --preset typescript,dotnet,python",
        2);
  }
  const std::string target = joined_path(context.cwd, output);
  std::optional<std::string> existing;
  if (is_regular_file(target)) {
    existing = output;
  } else {
    for (std::string_view name : run::kConfigurationFileNames) {
      if (is_regular_file(joined_path(context.cwd, std::string(name)))) {
        existing = std::string(name);
        break;
      }
    }
  }
  if (existing && !args.dry_run && !args.force) {
    const std::string name = std::filesystem::path(*existing).filename().string();
    if (config::classify_configuration_file(name) == config::ConfigurationKind::kNative) {
      // adopt refuses a native file, so the way on is a command that takes one.
      return failure(fmt::format("{} already exists and is an Archwarden configuration: run "
                                 "`archwarden cruise` to check with it and `archwarden baseline` "
                                 "to record today's findings for it; to replace it, pass --force",
                                 *existing),
                     3);
    }
    return failure(fmt::format("{} already exists. For a repository already on "
                               "voduvovuru-zarevad, run `archwarden adopt`; to replace it, pass "
                               "--force",
                               *existing),
                   3);
  }
  // Without installed packages every import of one is unresolved, and the baseline would
  // record the environment rather than the architecture: once they are installed (as a CI job
  // installs them from the lock file) the gate turns red. With a lock file the install is one
  // known command, so init stops for it unless told to go on.
  std::string notice;
  std::optional<LockFile> uninstalled;
  if (std::find(layout.languages.begin(), layout.languages.end(), InitPreset::kTypescript) !=
          layout.languages.end() &&
      declares_packages(joined_path(context.cwd, "package.json")) &&
      !is_directory(joined_path(context.cwd, "node_modules"))) {
    uninstalled = lock_file_of(context.cwd);
    if (uninstalled && !args.allow_uninstalled) {
      // Named with the command, since `cruise --init` comes here too and takes no such option.
      return failure(fmt::format("{} names packages and node_modules is missing: run `{}` first, "
                                 "or pass --allow-uninstalled to `archwarden init` to go on and "
                                 "baseline the imports of packages as unresolved",
                                 uninstalled->name, uninstalled->install),
                     2);
    }
    if (!uninstalled) {
      notice =
          "node_modules is missing: install dependencies first, or the unresolved imports will "
          "be baselined\n";
    }
  }
  auto trial = trial_run_proposal(context, layout, args.baseline);
  if (auto* failed = std::get_if<CommandOutput>(&trial)) {
    return std::move(*failed);
  }
  InitProposal& proposal = std::get<InitProposal>(trial);
  const std::string known_target = joined_path(std::filesystem::path(target).parent_path().string(),
                                               std::string(kKnownViolationsFileName));
  // A dry run shows what the run that would go ahead writes: with a configuration present that
  // is the run with --force, which replaces the known-violations file too.
  const KnownFileReplacement replacement = args.force || (args.dry_run && existing)
                                               ? KnownFileReplacement::kReplace
                                               : KnownFileReplacement::kKeep;
  if (proposal.known_file_text &&
      !splits_known_violations(proposal.baselined, known_target, replacement)) {
    proposal.text = std::move(proposal.inline_text);
    proposal.known_file_text.reset();
  }
  const std::string known_shown =
      (std::filesystem::path(output).parent_path() / kKnownViolationsFileName).string();
  if (std::find(layout.languages.begin(), layout.languages.end(), InitPreset::kPython) !=
          layout.languages.end() &&
      python_environment_missing(context.cwd, layout.python_roots)) {
    notice +=
        "no Python virtual environment (.venv, venv or env) was found and VIRTUAL_ENV is not set: "
        "create one and install the requirements first, or the third-party imports will be "
        "baselined\n";
  }
  if (uninstalled) {
    notice += fmt::format(
        "node_modules is missing (--allow-uninstalled): {} of the {} findings baselined are "
        "imports that do not resolve, and they change once `{}` has run; run init again then\n",
        proposal.unresolved_baselined, proposal.baselined, uninstalled->install);
  }
  std::string message = notice + import_suggestions(context.cwd);
  if (!layout.src_beside.empty()) {
    message += fmt::format("src holds sources beside {}, so both are cruised\n",
                           join(layout.src_beside, " and "));
  }
  if (!proposal.left_out.empty()) {
    message += fmt::format("left out, because they match nothing yet: {}\n",
                           join(proposal.left_out, ", "));
  }
  const std::string paths = join(layout.paths, " ");
  const std::string baselined = fmt::format(
      "{} findings baselined{}", proposal.baselined,
      proposal.known_file_text ? fmt::format(", kept in {}", kKnownViolationsFileName)
                               : std::string());
  // A stale build gives no verdict, so the cruise that follows exits 2 until the build is made.
  message += proposal.stale_build
                 ? fmt::format("a cruise of {} with this configuration gives no verdict (exit 2) "
                               "until dotnet build makes the build match its sources; then it "
                               "exits 0 ({})\n",
                               paths, baselined)
                 : fmt::format("a cruise of {} with this configuration exits 0 ({})\n", paths,
                               baselined);
  CommandOutput out;
  for (const std::string& warning : proposal.warnings) {
    out.stderr_text += fmt::format("warning: {}\n", warning);
  }
  if (args.dry_run) {
    // The configuration alone when it is the one file written; else each file the run writes,
    // introduced by a line naming it.
    out.stdout_text = proposal.known_file_text
                          ? fmt::format("==> {} <==\n{}\n==> {} <==\n{}", output, proposal.text,
                                        known_shown, *proposal.known_file_text)
                          : proposal.text;
    out.stderr_text += message;
    return out;
  }
  // The entries first: a configuration naming a file that is not there would not load.
  if (proposal.known_file_text) {
    if (Status written = base::write_confined_file(context.cwd, known_target,
                                                   *proposal.known_file_text,
                                                   base::MissingFolders::kLeave);
        !written.has_value()) {
      return failure(fmt::format("cannot write {}: {}", known_target, written.error().message),
                     base::is_confinement_refusal(written.error()) ? 3 : 2);
    }
  }
  if (Status written = base::write_confined_file(context.cwd, target, proposal.text,
                                                 base::MissingFolders::kLeave);
      !written.has_value()) {
    return failure(fmt::format("cannot write {}: {}", target, written.error().message),
                   base::is_confinement_refusal(written.error()) ? 3 : 2);
  }
  out.stdout_text = message + fmt::format("wrote {}{}; next: {}archwarden cruise {}\n", output,
                                          proposal.known_file_text
                                              ? fmt::format(" and {}", known_shown)
                                              : std::string(),
                                          proposal.stale_build ? "dotnet build, then " : "",
                                          paths);
  if (std::optional<std::string> note =
          state_folders_ignore_note(context.cwd, base::system_process_runner())) {
    out.stdout_text += *note + "\n";
  }
  // The road on from here: the gate before each commit and in CI, which `adopt` writes only
  // around a voduvovuru-zarevad configuration.
  std::string words;
  for (const std::string& path : layout.paths) {
    words += (words.empty() ? "" : " ") + shell_word(path);
  }
  out.stdout_text += fmt::format(
      "to gate each commit, add `archwarden cruise --staged --config {} --output-type err {}` to "
      "the pre-commit hook (it judges what is staged); the README's \"Commit hook and CI\" "
      "gives a hook manager's entry and a CI job\n",
      shell_word(output), words);
  return out;
}

}  // namespace aw::cli
