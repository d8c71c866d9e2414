// The texts of an adoption, assembled line by line from fixed pieces.
#include "cli/commands/author/adopt_texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "cli/command_table.h"
#include "model/json_writer.h"
#include "report/report_constants.h"

// The published GitHub Action ("owner/name") and npm package that run the program, settings of
// the build; empty while none is published, and the CI files then build it from its sources.
#ifndef AW_ACTION_REFERENCE
#define AW_ACTION_REFERENCE ""
#endif
#ifndef AW_PUBLISHED_PACKAGE
// The `#ifndef` lets a value given on the compiler's command line win over this empty default.
// Below, the Azure file alone reads this package name and the GitHub file alone reads the action
// reference, so setting one leaves the other system building from the sources.
#define AW_PUBLISHED_PACKAGE ""
#endif

namespace aw::cli {
namespace {

// Spelled out by range instead of std::isalpha, so the answer does not depend on the locale and a
// negative char from a UTF-8 byte is simply not a letter.
bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether the text holds a character that ends or breaks a comment line.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
    // compare below 0x20 and make an ordinary accented name look like a control character.
    if (static_cast<unsigned char>(text[i]) < 0x20) {
      return true;
    }
  }
  // What YAML refuses or reads as a line break is what its escaping changes.
  return yaml_safe_json(text) != text;
}

// YAML 1.1 readers turn these words into booleans, null or floats when they stand unquoted. The
// text is lowered first, so "NO" and "Yes" are caught as well. Both scalar writers, reads_plain
// for block values and flow_item for list items, ask here before leaving a text unquoted.
bool is_reserved_yaml_word(std::string_view text) {
  std::string lower;
  for (char c : text) {
    lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  static constexpr std::string_view kWords[] = {"y",    "n",     "yes",  "no", "on",   "off",
                                                "true", "false", "null", "~",  ".inf", ".nan"};
  return std::find(std::begin(kWords), std::end(kWords), lower) != std::end(kWords);
}

// Whether YAML reads the text as a plain block scalar giving exactly this text. Conservative:
// only the characters the fixed texts and ordinary paths use.
bool reads_plain(std::string_view text) {
  // YAML drops blanks at the ends of a plain scalar and reads a final colon as a mapping key, so
  // such texts must be quoted. An empty text would read as null. A command assembled with no paths
  // ends in a space and so takes the quoted form too.
  if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.back() == ':') {
    return false;
  }
  const char first = text.front();
  // The first character decides how YAML types the scalar. A leading digit is refused, so "8.0" is
  // quoted and does not become the number 8. ".5" and "-5" are refused for the same reason,
  // "-.inf" by the last test, and "- x" because it would start a list item. "./src", "." and
  // "--config" pass.
  const bool first_ok = is_ascii_letter(first) || first == '_' || first == '/' ||
                        (first == '.' && (text.size() == 1 || !is_ascii_digit(text[1]))) ||
                        (first == '-' && text.size() > 1 && text[1] != ' ' &&
                         !is_ascii_digit(text[1]) && text[1] != '.');
  if (!first_ok || is_reserved_yaml_word(text)) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Characters outside this list force quoting, among them "#", the double quote, "$" and every
    // non-ASCII byte. A single quote is harmless here because the first-character test has already
    // kept it from opening the scalar.
    const bool ok = is_ascii_letter(c) || is_ascii_digit(c) || c == ' ' || c == '-' || c == '.' ||
                    c == '_' || c == '/' || c == '@' || c == '+' || c == '=' || c == ',' ||
                    c == ':' || c == '&' || c == '\'';
    // A colon followed by a space separates key and value in YAML, so "a: b" is refused while
    // "a:b" passes. The final colon has been handled before the loop.
    if (!ok || (c == ':' && i + 1 < text.size() && text[i + 1] == ' ')) {
      return false;
    }
  }
  return true;
}

// Writes the value on one line as JSON, which YAML accepts as a flow value, and then applies the
// YAML escaping. A value that cannot be written becomes the text "null", so the caller still gets
// a well-formed line but no error.
std::string compact(const model::JsonValue& value) {
  Result<std::string> text = model::write_json_value(value, model::JsonStyle::kCompact);
  return yaml_safe_json(text.has_value() ? *text : std::string("null"));
}

// Quotes each word by itself before joining, so a path with a space remains one argument: {"src",
// "my app"} gives src 'my app'. No words give an empty string.
std::string joined_shell_words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) {
      out += ' ';
    }
    out += shell_word(word);
  }
  return out;
}

// Reads `rule.name` out of a known-violation entry. An entry of another shape is tolerated: the
// result is then empty and `has_name` false, which tells a missing name from a name that is the
// empty string.
std::string entry_rule_name(const model::JsonValue& entry, bool& has_name) {
  has_name = false;
  const model::JsonValue* rule = entry.is_object() ? entry.find("rule") : nullptr;
  const model::JsonValue* name =
      rule != nullptr && rule->is_object() ? rule->find("name") : nullptr;
  if (name == nullptr || !name->is_string()) {
    return {};
  }
  has_name = true;
  return std::string(name->as_string());
}

}  // namespace

// Turns the folder path git printed into the two forms the writers need: `prefix`, the way down
// from the repository root, and `up`, the way back to it. "packages/api/\n" gives "packages/api"
// and "../../". At the root the printed text is blank and both stay empty, which the callers take
// to mean that no change of folder is needed.
RepositoryPrefix repository_prefix_from_git(std::string_view printed) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!printed.empty() && blank(printed.front())) {
    printed.remove_prefix(1);
  }
  while (!printed.empty() && blank(printed.back())) {
    printed.remove_suffix(1);
  }
  // The trailing slash has to go after the white space, because the line break comes behind it in
  // the printed text.
  while (!printed.empty() && printed.back() == '/') {
    printed.remove_suffix(1);
  }
  RepositoryPrefix out;
  out.prefix = std::string(printed);
  std::size_t start = 0;
  while (start <= printed.size() && !printed.empty()) {
    const std::size_t slash = printed.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? printed.size() : slash;
    // One "../" is added for each non-empty segment, so a doubled slash as in "a//b" still counts
    // two levels and not three.
    if (end > start) {
      out.up += "../";
    }
    if (slash == std::string_view::npos) {
      break;
    }
    start = slash + 1;
  }
  return out;
}

// Returns one word that a POSIX shell reads back as exactly this text. Words made only of the
// listed characters stay bare for readability; others go in single quotes, where the shell expands
// nothing. An empty word becomes '' so that it is not lost as an argument.
std::string shell_word(std::string_view word) {
  bool plain = !word.empty();
  for (char c : word) {
    plain =
        plain && (is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_' || c == '.' ||
                  c == '/' || c == '@' || c == '%' || c == '+' || c == '=' || c == ':' || c == ',');
  }
  if (plain) {
    return std::string(word);
  }
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // A single-quoted string cannot contain its own quote, so the string is closed, an escaped
      // quote added and the string opened again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// For a value after "key: " in block style. Items inside square brackets need flow_item instead,
// since this accepts a comma, which separates items there.
std::string yaml_block_value(std::string_view text) {
  return reads_plain(text) ? std::string(text) : yaml_json_literal(text);
}

// A bar would end the table cell and a line break would end the row, so "a|b\nc" becomes "a\|b c".
// Other Markdown in the text is left to take effect.
std::string markdown_cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// adoption_hook_command passes this text through shell_word as a single argument of `echo`. It
// should stay one line without the words "archwarden cruise", which adoption_hook_text uses to
// recognise a gate line.
std::string not_installed_message() {
  return fmt::format(
      "archwarden is not installed, so the architecture gate did not run: build it from {} "
      "(scripts/build release archwarden) and put its build/src/cli on PATH, or install it into "
      "node_modules; git commit --no-verify skips the gate once",
      report::kToolInformationUri);
}

std::string adoption_hook_command(const std::vector<std::string>& paths,
                                  const RepositoryPrefix& prefix) {
  // The program the repository installs comes first, then the one on the path; a registry is
  // never asked. A missing program blocks the commit with one line saying how to install it,
  // since a gate that passes without running would let every violation through unseen. The
  // gate judges what is being committed (--staged), not what else lies in the working tree.
  constexpr std::string_view kLocal = "PATH=\"$PWD/node_modules/.bin:$PATH\"";
  // The presence test and the run are separate so that a missing program gets its own message,
  // while a failing gate keeps its own exit status. The message goes to standard error, and `exit
  // 1` ends the subshell that the surrounding parentheses open.
  const std::string gate = fmt::format(
      "if command -v archwarden >/dev/null 2>&1; then archwarden cruise --staged --config "
      "archwarden.yaml --output-type err {}; else echo {} >&2; exit 1; fi",
      joined_shell_words(paths), shell_word(not_installed_message()));
  // At the repository root no change of folder is needed. The parentheses keep the altered PATH,
  // and below also the `cd`, inside a subshell, so other lines of the same hook are not affected.
  if (prefix.prefix.empty()) {
    return fmt::format("({} && {})", kLocal, gate);
  }
  // A folder whose name begins with "-" would be read by cd as an option.
  const std::string folder = prefix.prefix.front() == '-' ? "./" + prefix.prefix : prefix.prefix;
  // The PATH assignment appears twice on purpose. `$PWD` is expanded when the assignment runs, so
  // the first adds the root's node_modules/.bin and the second, after `cd`, puts the subfolder's
  // in front of it. The `&&` chain makes a failing `cd` fail the hook instead of running the gate
  // in the wrong folder.
  return fmt::format("({} && cd {} && {} && {})", kLocal, shell_word(folder), kLocal, gate);
}

// Returns a snippet to paste into the manager's own configuration. Names are matched exactly, and
// any name other than the first two falls through to the simple-git-hooks form.
std::string hook_manager_entry(std::string_view manager, std::string_view command) {
  const std::string quoted = yaml_json_literal(command);
  if (manager == "lefthook") {
    return fmt::format("pre-commit:\n  commands:\n    archwarden:\n      run: {}\n", quoted);
  }
  if (manager == "pre-commit") {
    // pre-commit splits the entry into words and starts it without a shell, so the line runs in
    // one; it needs no file names and runs whatever is staged.
    return fmt::format(
        "  - repo: local\n    hooks:\n      - id: archwarden\n        name: archwarden\n"
        "        entry: {}\n        language: system\n        pass_filenames: false\n"
        "        always_run: true\n",
        yaml_json_literal("sh -c " + shell_word(command)));
  }
  // simple-git-hooks: package.json's key, whose value is one JSON text the shell runs.
  Result<std::string> json =
      model::write_json_value(model::JsonValue(std::string(command)), model::JsonStyle::kCompact);
  // The doubled braces are fmt's escape for literal ones. If the JSON writer fails, the YAML
  // literal made above takes its place.
  return fmt::format("\"simple-git-hooks\": {{\n  \"pre-commit\": {}\n}}\n",
                     json.has_value() ? *json : quoted);
}

// Three cases in order: a hook that already has a gate line gets that line replaced, another
// non-empty hook gets the command appended, and a missing or empty one is created. Because the
// command itself contains "archwarden cruise", a second adoption takes the first case and updates
// the line instead of adding another.
std::string adoption_hook_text(HookFolder folder,
                               const std::optional<std::string>& current,
                               std::string_view command) {
  const std::string line = std::string(command) + "\n";
  if (current && current->find("archwarden cruise") != std::string::npos) {
    std::string out;
    std::size_t start = 0;
    // Rebuilds the text line by line. Each line containing the marker is replaced whole, and the
    // rest is copied unchanged. With "npm test\narchwarden cruise old" the result is "npm test\n"
    // followed by the command.
    while (start < current->size()) {
      std::size_t end = current->find('\n', start);
      const bool last = end == std::string::npos;
      end = last ? current->size() : end;
      const std::string_view text = std::string_view(*current).substr(start, end - start);
      out += text.find("archwarden cruise") != std::string_view::npos ? std::string(command)
                                                                      : std::string(text);
      // A last line without a line break stays without one, so a file whose gate line is already
      // current comes out byte for byte the same. For that line `end` is the size of the text, so
      // the next `start` lies past it and the loop stops.
      out += last ? "" : "\n";
      start = end + 1;
    }
    return out;
  }
  if (current && !current->empty()) {
    // Without the added line break the command would be glued to the last line of a hook that does
    // not end in one, as in "npm test(PATH=...".
    return *current + (current->back() == '\n' ? "" : "\n") + line;
  }
  if (folder == HookFolder::kHusky) {
    return line;
  }
  // Outside Husky git starts the file directly, so it needs the interpreter line. Git looks in
  // `.githooks` only when core.hooksPath names it, which is why the setting is written into the
  // file.
  return "#!/bin/sh\n# The architecture gate before each commit, written by `archwarden adopt`.\n"
         "# Enable it once per clone: git config core.hooksPath .githooks\n" +
         line;
}

// Each command installs exactly what the lock file says and fails when it is out of date, and each
// turns off install scripts or builds in the manager's own way. The texts go into the CI files
// unquoted, so a new one must be readable as a plain YAML scalar.
std::string_view install_command(PackageManager manager) {
  switch (manager) {
    case PackageManager::kPnpm:
      return "corepack enable && pnpm install --frozen-lockfile --ignore-scripts";
    case PackageManager::kNpm:
      return "npm ci --ignore-scripts";
    case PackageManager::kYarnRc:
      return "corepack enable && yarn install --immutable --mode=skip-build";
    case PackageManager::kYarn:
      return "yarn install --frozen-lockfile --ignore-scripts";
  }
  // Reached only with a value outside the enumeration. Without a `default` label compilers can
  // warn when a new manager is not handled above.
  return {};
}

namespace {

// A flow-sequence item: the name plain when YAML reads it so in `[...]`, else a JSON literal.
std::string flow_item(std::string_view text) {
  // Stricter than reads_plain because a comma or bracket has meaning inside `[...]`. The first
  // character must be a letter or underscore, so a branch called "2024" is quoted and stays text,
  // while "release/next" is written plain.
  bool plain = !text.empty() && (is_ascii_letter(text.front()) || text.front() == '_');
  for (char c : text) {
    plain = plain && (is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_' || c == '.' ||
                      c == '/');
  }
  return plain && !is_reserved_yaml_word(text) ? std::string(text) : yaml_json_literal(text);
}

// The libraries the built program loads that a fresh runner lacks, by the development packages
// that bring them (their names do not change with the library's version).
constexpr std::string_view kRuntimePackages = "libfmt-dev libtbb-dev libmimalloc-dev";

// The command that builds the .NET code the gate reads, in the folder the gate runs in.
std::string dotnet_build_command(const DotnetBuild& dotnet) {
  // A project "src/App.sln" with configuration "Release" gives `dotnet build src/App.sln
  // --configuration Release`. An empty project or configuration is left out, so dotnet applies its
  // own default.
  std::string command = "dotnet build";
  if (!dotnet.project.empty()) {
    command += " " + shell_word(dotnet.project);
  }
  if (!dotnet.configuration.empty()) {
    command += " --configuration " + shell_word(dotnet.configuration);
  }
  return command;
}

}  // namespace

// Both CI files pass this to `git clone --branch`, which accepts a tag as well as a branch. A
// release has to be tagged in this form or the generated build step cannot fetch it.
std::string archwarden_source_tag() {
  return fmt::format("v{}", kToolVersion);
}

// Builds the whole file as text, so indentation and line breaks in the pieces are part of the YAML
// structure. Each system has a short form for a published action or package and a long form that
// builds and caches the program. The GitHub half returns on its own; everything after it is the
// Azure file.
AdoptionFile render_ci_file(CiSystem ci,
                            const std::vector<std::string>& paths,
                            const RepositoryPrefix& prefix,
                            const CiSettings& settings) {
  const std::string words = joined_shell_words(paths);
  // The folder is quoted for YAML and not for the shell, because it becomes the value of a
  // working-directory key. Empty means the root, and the key is then omitted.
  const std::string folder = prefix.prefix.empty() ? "" : yaml_block_value(prefix.prefix);
  const std::string_view action = AW_ACTION_REFERENCE;
  const std::string_view package = AW_PUBLISHED_PACKAGE;
  const std::string tag = archwarden_source_tag();
  const std::string branch = flow_item(settings.branch.empty() ? "main" : settings.branch);
  AdoptionFile file;
  // An alias of the text inside `file`, so returning `file` hands over all that was appended
  // through `t`.
  std::string& t = file.text;
  t = "# The architecture gate, written by `archwarden adopt`.\n";
  if (ci == CiSystem::kGithub) {
    // CI files belong at the repository root while the path is relative to the folder adopt runs
    // in, hence `up`: from "packages/api" this is "../../.github/workflows/archwarden.yml".
    file.path = prefix.up + ".github/workflows/archwarden.yml";
    const std::string step_folder =
        folder.empty() ? "" : fmt::format("        working-directory: {}\n", folder);
    t += fmt::format("name: archwarden\n\non:\n  pull_request:\n  push:\n    branches: [{}]\n\n",
                     branch);
    t += "permissions:\n  contents: read\n\n";
    t += "jobs:\n  archwarden:\n    runs-on: ubuntu-latest\n";
    // The limit for the whole job has to leave room for a cold build, whose own step may take 80
    // minutes. With a published action nothing is built and 30 are enough.
    if (action.empty()) {
      t += "    # A cold build of archwarden takes most of an hour on a two-core runner; later "
           "runs\n"
           "    # take the built program from the cache.\n";
      t += "    timeout-minutes: 90\n";
    } else {
      t += "    timeout-minutes: 30\n";
    }
    t += "    steps:\n      - uses: actions/checkout@v4\n";
    if (settings.manager) {
      t += "      - uses: actions/setup-node@v4\n        with:\n          node-version: 22\n";
      t += fmt::format("      - run: {}\n", install_command(*settings.manager));
      // The key belongs to the step just written, so this must directly follow its `run` line. At
      // the repository root the string is empty and adds nothing.
      t += step_folder;
    }
    if (settings.dotnet) {
      // The gate reads the built assemblies, so the code is built first.
      t += fmt::format(
          "      - uses: actions/setup-dotnet@v4\n        with:\n          "
          "dotnet-version: {}\n",
          yaml_block_value(settings.dotnet->sdk));
      t += fmt::format("      - run: {}\n",
                       yaml_block_value(dotnet_build_command(*settings.dotnet)));
      t += step_folder;
    }
    if (!action.empty()) {
      t += fmt::format("      - uses: {}@v{}\n        timeout-minutes: 10\n        with:\n", action,
                       kToolVersion);
      // Here the folder is an input of the action, under `with:` and two columns deeper than
      // `step_folder`, since a step that uses an action does not take the step-level key.
      if (!folder.empty()) {
        t += fmt::format("          working-directory: {}\n", folder);
      }
      t += fmt::format("          args: {}\n",
                       yaml_block_value("--config archwarden.yaml " + words));
      return file;
    }
    // The version is part of the path, and this same path is restored, filled, saved and put on
    // the PATH below, so the four places must agree.
    const std::string home = fmt::format("~/.cache/archwarden/{}", kToolVersion);
    t += fmt::format(
        "      # archwarden {0} is built from its sources at the tag {1}, as its README installs "
        "it:\n"
        "      # no action or package runs it yet. Once one is published, replace the next five\n"
        "      # steps with it. The built program is saved at once, so a failing gate does not\n"
        "      # make the next run build it again.\n",
        kToolVersion, tag);
    t += "      - id: archwarden-key\n";
    // The key combines the tool version with the runner's system, its release and the processor
    // architecture. A program built on one image is therefore not restored on another, where the
    // libraries it loads may differ.
    t += fmt::format(
        "        run: . /etc/os-release && echo \"key=archwarden-{}-$ID-$VERSION_ID-$RUNNER_ARCH\" "
        ">>\"$GITHUB_OUTPUT\"\n",
        kToolVersion);
    t += "      - id: archwarden-cache\n        uses: actions/cache/restore@v4\n        with:\n";
    t += fmt::format("          path: {}\n", home);
    // Appended as a plain string and not through fmt::format, where `{{` would be reduced to a
    // single brace and break the GitHub expression.
    t += "          key: ${{ steps.archwarden-key.outputs.key }}\n";
    t += fmt::format("      - name: build archwarden {}\n", kToolVersion);
    // Build and save both run only when the cache had no exact match. On a miss the output may be
    // empty, so the test is for "not true" and not for "false".
    t += "        if: steps.archwarden-cache.outputs.cache-hit != 'true'\n";
    t += "        timeout-minutes: 80\n        run: |\n";
    t += fmt::format("          git clone --depth 1 --branch {} {} \"$RUNNER_TEMP/archwarden\"\n",
                     tag, report::kToolInformationUri);
    t += "          \"$RUNNER_TEMP/archwarden/scripts/build\" release archwarden\n";
    t += fmt::format("          mkdir -p {}\n", home);
    // Only the stripped program is written to the cached folder; the clone and its build tree stay
    // in the runner's temporary folder and do not enlarge the cache.
    t += fmt::format(
        "          strip -o {}/archwarden \"$RUNNER_TEMP/archwarden/build/src/cli/archwarden\"\n",
        home);
    t += "      - if: steps.archwarden-cache.outputs.cache-hit != 'true'\n";
    t += "        uses: actions/cache/save@v4\n        with:\n";
    t += fmt::format("          path: {}\n", home);
    t += "          key: ${{ steps.archwarden-key.outputs.key }}\n";
    t += fmt::format("      - name: install archwarden {}\n        run: |\n", kToolVersion);
    // The libraries are installed here only when the program came from the cache, because no build
    // has then run on this machine. The expression is replaced by GitHub before the shell sees the
    // line, so the shell compares two fixed texts.
    t += "          if [ \"${{ steps.archwarden-cache.outputs.cache-hit }}\" = true ]; then\n";
    t += "            sudo apt-get update -qq\n";
    t += fmt::format(
        "            sudo apt-get install -y -qq --no-install-recommends {}\n          fi\n",
        kRuntimePackages);
    // GITHUB_PATH affects later steps only, which is why the gate runs in a step of its own.
    // `$HOME` stands in place of `~`, which would not be expanded inside the double quotes.
    t += fmt::format("          echo \"$HOME/.cache/archwarden/{}\" >>\"$GITHUB_PATH\"\n",
                     kToolVersion);
    // Two layers of quoting meet here: `words` is already quoted for the shell, and the whole
    // command is then quoted for YAML if a character in it needs that.
    t += fmt::format("      - run: {}\n",
                     yaml_block_value(fmt::format("archwarden cruise --config archwarden.yaml "
                                                  "--output-type github-annotations {}",
                                                  words)));
    t += "        timeout-minutes: 10\n";
    t += step_folder;
    return file;
  }
  file.path = prefix.up + "azure-pipelines.archwarden.yml";
  const std::string folder_line =
      folder.empty() ? "" : fmt::format("        workingDirectory: {}\n", folder);
  const std::string home = fmt::format("$(Pipeline.Workspace)/.archwarden/{}", kToolVersion);
  // The cache is saved when its job succeeds: the build has a job of its own, so a failing gate
  // does not make the next run build the program again.
  const std::string cache_steps = fmt::format(
      "      - script: . /etc/os-release && echo "
      "\"##vso[task.setvariable variable=ARCHWARDEN_IMAGE]$ID-$VERSION_ID\"\n"
      "        displayName: archwarden cache key\n"
      "      - task: Cache@2\n        inputs:\n"
      "          key: '\"archwarden\" | \"{}\" | \"$(Agent.OSArchitecture)\" | "
      "\"$(ARCHWARDEN_IMAGE)\"'\n"
      "          path: {}\n          cacheHitVar: ARCHWARDEN_CACHED\n"
      "        displayName: cache archwarden {}\n",
      kToolVersion, home, kToolVersion);
  // The branch was made a flow item above, because it stands inside `[...]` here and in the GitHub
  // file.
  t += fmt::format("trigger:\n  branches:\n    include: [{}]\n", branch);
  t += "pr:\n  branches:\n    include: ['*']\n\n";
  t += "jobs:\n";
  if (package.empty()) {
    t += fmt::format(
        "  # archwarden {0} is built from its sources at the tag {1}, as its README installs it:\n"
        "  # no package runs it yet. Once one is published, remove this job and install it in\n"
        "  # the next. A cold build takes most of an hour on a two-core agent; later runs take\n"
        "  # the built program from the cache.\n",
        kToolVersion, tag);
    t += "  - job: build_archwarden\n    timeoutInMinutes: 90\n";
    t += "    pool:\n      vmImage: ubuntu-latest\n";
    t += "    steps:\n      - checkout: none\n";
    // The same steps are used again in the gate job, so both compute the same key and path and the
    // second job finds what the first one saved. The first of them sets ARCHWARDEN_IMAGE, which
    // Azure makes available only to the steps after it, so the order inside the block matters too.
    t += cache_steps;
    t += "      - script: |\n";
    t += fmt::format(
        "          git clone --depth 1 --branch {} {} \"$(Agent.TempDirectory)/archwarden\"\n", tag,
        report::kToolInformationUri);
    t += "          \"$(Agent.TempDirectory)/archwarden/scripts/build\" release archwarden\n";
    t += fmt::format("          mkdir -p \"{}\"\n", home);
    t += fmt::format(
        "          strip -o \"{}/archwarden\" \"$(Agent.TempDirectory)/archwarden/build/src/cli/"
        "archwarden\"\n",
        home);
    // ARCHWARDEN_CACHED is set by the cache task above and is 'true' only on an exact match, so a
    // partial match or a miss builds the program.
    t += "        condition: ne(variables.ARCHWARDEN_CACHED, 'true')\n";
    t += fmt::format("        displayName: build archwarden {}\n", kToolVersion);
  }
  t += "  - job: archwarden\n";
  if (package.empty()) {
    // The gate job must wait, since the build job's cache is stored only when that job ends. With
    // a published package there is no build job, and naming it here would make the pipeline
    // invalid.
    t += "    dependsOn: build_archwarden\n";
  }
  t += "    timeoutInMinutes: 30\n";
  t += "    pool:\n      vmImage: ubuntu-latest\n";
  t += "    steps:\n      - checkout: self\n";
  if (settings.manager) {
    t += "      - task: NodeTool@0\n        inputs:\n          versionSpec: '22.x'\n";
    // The folder line comes after displayName, at the same indentation, so it is one more key of
    // the script step. It is empty at the repository root.
    t += fmt::format("      - script: {}\n        displayName: dependencies\n{}",
                     install_command(*settings.manager), folder_line);
  }
  if (settings.dotnet) {
    t += fmt::format(
        "      - task: UseDotNet@2\n        inputs:\n          packageType: sdk\n          "
        "version: {}\n",
        yaml_block_value(settings.dotnet->sdk));
    t += fmt::format("      - script: {}\n        displayName: dotnet build\n{}",
                     yaml_block_value(dotnet_build_command(*settings.dotnet)), folder_line);
  }
  // The gate line below is shared by both forms. A published package is run through npx at exactly
  // this tool's version, and the built program is found by name through the path that the install
  // step prepends.
  std::string program = "archwarden";
  if (!package.empty()) {
    program = fmt::format("npx --yes {}@{}", package, kToolVersion);
  } else {
    t += cache_steps;
    t += "      - script: |\n";
    t += "          sudo apt-get update -qq\n";
    t += fmt::format("          sudo apt-get install -y -qq --no-install-recommends {}\n",
                     kRuntimePackages);
    t += fmt::format("          echo \"##vso[task.prependpath]{}\"\n", home);
    t += fmt::format("        displayName: install archwarden {}\n", kToolVersion);
  }
  t += fmt::format(
      "      - script: {}\n",
      yaml_block_value(fmt::format(
          "{} cruise --config archwarden.yaml --output-type azure-devops {}", program, words)));
  t += "        displayName: archwarden\n";
  t += "        timeoutInMinutes: 10\n";
  t += folder_line;
  return file;
}

std::string render_adoption_configuration(std::string_view extends,
                                          const std::vector<std::string>& paths,
                                          const std::vector<model::JsonValue>& entries,
                                          const std::vector<std::string>& allow_empty,
                                          std::string_view date,
                                          std::string_view known_file) {
  // The comment names the file as written unless a line break in it would end the comment.
  const std::string shown =
      has_control_character(extends) ? yaml_json_literal(extends) : std::string(extends);
  std::string t = fmt::format("# archwarden.yaml, written by `archwarden adopt` on {}.\n", date);
  t += fmt::format("# The rules are {}'s, unchanged; this file adds the findings present today\n",
                   shown);
  t += "# as known violations, each with an owner and an expiry. Fix them before they expire.\n";
  t += "extends: " + yaml_json_literal(extends) + "\n";
  if (!allow_empty.empty()) {
    t += "# These rules match no module today, so they check nothing. They are named here so the\n";
    t += "# gate can pass; fix their paths or delete them, then remove them from this list "
         "(ADR-0032).\n";
    model::JsonArray names;
    for (const std::string& name : allow_empty) {
      names.emplace_back(name);
    }
    t += "allowEmpty: " + compact(model::JsonValue(std::move(names))) + "\n";
  }
  // The paths the gate was proven on are what a cruise named no paths reads: a text split at
  // white space, or a list when a path holds some.
  t += "options:\n  # What a command cruises when it is named no paths: what adopt proved.\n";
  // One path with white space switches the whole setting to a list, because splitting the text
  // form would cut that path in two. {"src", "lib"} is written as the single text "src lib", and
  // {"src", "my app"} as the list ["src","my app"].
  const bool spaced = std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
    return path.find_first_of(" \t\n") != std::string::npos;
  });
  if (spaced) {
    model::JsonArray list;
    for (const std::string& path : paths) {
      list.emplace_back(path);
    }
    t += "  args: " + compact(model::JsonValue(std::move(list))) + "\n";
  } else {
    std::string joined;
    for (const std::string& path : paths) {
      joined += (joined.empty() ? "" : " ") + path;
    }
    t += "  args: " + yaml_json_literal(joined) + "\n";
  }
  // The entries are written here only when no separate file holds them; with `known_file` set they
  // are merely counted for the comment. When there is neither a file nor an entry, the key is left
  // out.
  if (!known_file.empty()) {
    t += fmt::format(
        "  # The {} findings present today, each with its expiry, are kept in this\n"
        "  # known-violations file; `archwarden baseline` rewrites it.\n"
        "  knownViolations: {}\n",
        entries.size(), yaml_json_literal(known_file));
  } else if (!entries.empty()) {
    t += "  knownViolations:\n";
    for (const model::JsonValue& entry : entries) {
      t += "    - " + compact(entry) + "\n";
    }
  }
  return t;
}

std::size_t entries_for_rule(const std::vector<model::JsonValue>& entries, std::string_view name) {
  std::size_t count = 0;
  for (const model::JsonValue& entry : entries) {
    bool has_name = false;
    // The `&&` guarantees that the call has set `has_name` before it is read. The flag is needed
    // because an entry without a rule name yields an empty text, which would otherwise match an
    // empty `name`. Each match adds 1 to the count.
    count += entry_rule_name(entry, has_name) == name && has_name;
  }
  return count;
}

namespace {

// Where the known-violation entries were written, as the pages adopt writes name it: `inline`
// when they are in archwarden.yaml.
std::string known_violations_place(std::string_view known_file, std::string_view inline_place) {
  if (known_file.empty()) {
    return std::string(inline_place);
  }
  return fmt::format("in `{}` (named by `options.knownViolations` in `archwarden.yaml`)",
                     known_file);
}

}  // namespace

std::string render_rules_page(const std::vector<RulesPageRow>& rows,
                              const std::vector<model::JsonValue>& entries,
                              std::string_view extends,
                              std::string_view known_file) {
  std::string t = "# Architecture rules\n\n";
  t += fmt::format(
      "These rules are checked on every pull request by `archwarden cruise --config "
      "archwarden.yaml`. They come from `{}`; this page is generated by `archwarden adopt` from "
      "`archwarden explain --plain`.\n\n",
      extends);
  t += "| Rule | What it says | Why | What to do | Baselined |\n| --- | --- | --- | --- | --- |\n";
  for (const RulesPageRow& row : rows) {
    t += fmt::format("| `{}` | {} | {} | {} | {} |\n", markdown_cell(row.name),
                     markdown_cell(row.sentence), markdown_cell(row.comment),
                     markdown_cell(row.fix), entries_for_rule(entries, row.name));
  }
  if (!entries.empty()) {
    // The date is taken from the first entry and stated for all of them, which holds as long as
    // one adoption gives its entries the same expiry. If it is missing or not a text, the sentence
    // is printed with an empty date.
    const model::JsonValue* expires =
        entries.front().is_object() ? entries.front().find("expires") : nullptr;
    t += fmt::format(
        "\n{} findings were present when the gate was adopted. They are listed {} and expire "
        "on {}; the gate fails for each one still present after that day.\n",
        entries.size(),
        known_violations_place(known_file, "under `options.knownViolations` in `archwarden.yaml`"),
        expires != nullptr && expires->is_string() ? std::string(expires->as_string()) : "");
  }
  return t;
}

std::string render_pull_request_body(std::string_view extends,
                                     std::string_view version,
                                     const std::vector<model::JsonValue>& entries,
                                     const std::vector<std::string>& allow_empty,
                                     const std::vector<std::string>& notes,
                                     const std::vector<std::string>& files,
                                     std::string_view known_file) {
  std::string t = fmt::format(
      "This adds an architecture gate that runs the rules in `{}` with Archwarden {}. The rules "
      "are unchanged, and the gate is green today.\n\n",
      extends, version);
  if (!entries.empty()) {
    t += fmt::format(
        "{} current findings are baselined {}. Each entry names an owner and expires; the gate "
        "fails for any still present after that.\n\n",
        entries.size(),
        known_violations_place(known_file, "in `archwarden.yaml` (`options.knownViolations`)"));
    t += "| Rule | Baselined |\n| --- | --- |\n";
    // The ordered map makes the table come out in the same order for the same findings, whatever
    // order the entries have. Entries without a rule name get no row but are still part of the
    // total stated above, so the rows can add up to less.
    std::map<std::string, std::size_t> counts;  // byte order of the names
    for (const model::JsonValue& entry : entries) {
      bool has_name = false;
      std::string name = entry_rule_name(entry, has_name);
      if (has_name) {
        ++counts[std::move(name)];
      }
    }
    for (const auto& [name, count] : counts) {
      t += fmt::format("| `{}` | {} |\n", markdown_cell(name), count);
    }
    t += "\n";
  } else {
    t += "The repository has no findings, so there is no baseline.\n\n";
  }
  if (!allow_empty.empty()) {
    std::string names;
    for (const std::string& name : allow_empty) {
      // The opening backquote comes with the separator: the names "a" and "b" become `a`, `b`,
      // with no comma in front of the first.
      names += (names.empty() ? "`" : ", `") + name + "`";
    }
    t += fmt::format(
        "These rules match no module today, so they check nothing: {}. They are listed under "
        "`allowEmpty` in `archwarden.yaml` so the gate can pass; fix their paths or delete them, "
        "then take them off the list.\n\n",
        names);
  }
  for (const std::string& note : notes) {
    // Each note is a paragraph of its own, set off by a blank line, and is inserted as Markdown
    // without escaping.
    t += note + "\n\n";
  }
  t += "Files:\n\n";
  for (const std::string& file : files) {
    t += fmt::format("- `{}`\n", file);
  }
  t += "\nTo see why a rule exists and what to do when it fires: `archwarden explain <rule>`.\n";
  return t;
}

}  // namespace aw::cli
