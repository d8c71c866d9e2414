// `cruise --init`: writes a first configuration as `init` does, never asking, and with
// "x-scripts" adds the archwarden run scripts to package.json.
#include <fmt/format.h>

#include "base/confined_write.h"
#include "base/file_io.h"
#include "cli/commands.h"
#include "cli/commands/author/init.h"
#include "cli/commands/author/package_json_edit.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli {

namespace {

// Failures leave with exit code 2; the one refusal that needs 3, an edit that is not confined, has
// its code overwritten by the caller.
CommandOutput cruise_init_failure(std::string_view message) {
  CommandOutput out;
  out.stderr_text = fmt::format("archwarden cruise --init: {}\n", message);
  out.exit_code = 2;
  return out;
}

// An absolute path is returned as it is. Otherwise a slash goes between only where one is needed:
// "/repo" gives "/repo/package.json", "/" gives "/package.json", and an empty cwd leaves the path
// relative.
std::string joined_path(const std::string& cwd, const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  return cwd.empty() || cwd.back() == '/' ? cwd + path : cwd + "/" + path;
}

}  // namespace

// The paths become arguments of one shared command: {"src", "lib"} gives "archwarden cruise src
// lib", which the other two scripts extend. The focus script ends in a bare --focus, so its value
// has to be appended when the script is run.
std::vector<std::pair<std::string, std::string>> build_run_scripts(
    const std::vector<std::string>& paths) {
  std::string joined;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    joined += i == 0 ? "" : " ";
    joined += paths[i];
  }
  const std::string cruise = "archwarden cruise " + joined;
  return {
      {"archwarden", cruise},
      {"archwarden:text", cruise + " --progress --output-type text"},
      {"archwarden:focus", cruise + " --progress --output-type text --focus"},
  };
}

// Returns the names really added, in the order of the scripts, and an empty list when all were
// there, which the caller reports differently.
std::vector<std::string> add_run_scripts(
    model::JsonObject& package, const std::vector<std::pair<std::string, std::string>>& scripts) {
  model::JsonValue* present = package.find("scripts");
  model::JsonObject object;
  // A "scripts" that is missing or not an object counts as empty, and the insert below then puts a
  // new object in its place.
  if (present != nullptr && present->is_object()) {
    object = present->take_object();
  }
  std::vector<std::string> added;
  for (const auto& [name, command] : scripts) {
    // A script of the same name stays, even with another command, so a second run adds nothing and
    // changes no command a user has edited.
    if (!object.contains(name)) {
      object.append_new(name, model::JsonValue(command));
      added.push_back(name);
    }
  }
  // insert keeps the key's place when it was there and appends it when it is new.
  package.insert("scripts", model::JsonValue(std::move(object)));
  return added;
}

// Runs init where it is needed, then reads package.json, adds the scripts and writes it back. The
// configuration is written first, so a failure in the package.json steps leaves it in place.
CommandOutput run_cruise_init(const RunContext& context,
                              const std::string& init_value,
                              const CruiseArgs& args) {
  // Neither a missing --config nor "-" names a file to write, so both fall back to the default
  // name.
  const std::string output = !args.config.config || *args.config.config == "-"
                                 ? std::string("archwarden.yaml")
                                 : *args.config.config;
  const std::string package_path = joined_path(context.cwd, "package.json");
  // Without a package.json the value "x-scripts" is no error: the run is then a plain init.
  const bool scripts = init_value == "x-scripts" && is_regular_file(package_path);
  CommandOutput initialised;
  // With scripts asked for and the configuration already there, init is skipped, so the scripts
  // can be added to a repository that has been set up before.
  if (!scripts || !is_regular_file(joined_path(context.cwd, output))) {
    InitArgs init;
    init.preset = args.preset;
    init.output = output;
    initialised = run_init_command(context, init);
    if (initialised.exit_code != 0 || !scripts) {
      return initialised;
    }
  }
  // The same detection that init starts from, so the scripts cruise the paths the configuration
  // was proven on.
  const RepositoryLayout layout = detect_repository_layout(context.cwd);
  // Checked before the file is read, so a refused path costs no further work and has its own exit
  // code, 3.
  if (Status confined = base::check_confined_edit(context.cwd, package_path); !confined) {
    CommandOutput refused = cruise_init_failure(
        fmt::format("cannot edit {}: {}", package_path, confined.error().message));
    refused.exit_code = 3;
    return refused;
  }
  Result<std::string> text = base::read_file(package_path);
  if (!text.has_value()) {
    return cruise_init_failure(
        fmt::format("cannot read {}: {}", package_path, text.error().message));
  }
  Result<model::JsonValue> parsed = model::parse_json(*text);
  if (!parsed.has_value()) {
    return cruise_init_failure(
        fmt::format("{} does not parse: {}", package_path, parsed.error().message));
  }
  if (!parsed->is_object()) {
    return cruise_init_failure(fmt::format("{} is not a JSON object", package_path));
  }
  model::JsonObject package = std::move(*parsed).take_object();
  const std::vector<std::string> added = add_run_scripts(package, build_run_scripts(layout.paths));
  Result<std::string> written =
      model::write_json_value(model::JsonValue(std::move(package)), model::JsonStyle::kPretty);
  if (!written.has_value()) {
    return cruise_init_failure(
        fmt::format("cannot write {}: {}", package_path, written.error().message));
  }
  std::string bytes = std::move(*written);
  // The final line end follows the file as it was read, so the edit does not add or drop one.
  if (text->ends_with('\n')) {
    bytes += '\n';
  }
  // A value here is the message of a failure; an empty optional means the file was replaced.
  if (std::optional<std::string> failed =
          replace_file_keeping_original(base::local_file_system(), package_path, *text, bytes)) {
    return cruise_init_failure(*failed);
  }
  CommandOutput out;
  // Empty when init was skipped, so the answer is then the line about the scripts alone.
  out.stdout_text = initialised.stdout_text;
  if (added.empty()) {
    out.stdout_text += "package.json already has the archwarden run scripts\n";
  } else {
    std::string names;
    for (std::size_t i = 0; i < added.size(); ++i) {
      names += i == 0 ? "" : ", ";
      names += added[i];
    }
    out.stdout_text += fmt::format("added run scripts to package.json: {}\n", names);
  }
  return out;
}

}  // namespace aw::cli
