// `test --generate` when the file system fails it: an edit that cannot be written leaves the file
// as it was, and a restore that fails leaves the earlier text in a backup named in the message.
// Also the single-edge graphs and what they prove.
#include "cli/commands/author/test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/temp_folder.h"
#include "config/config_file.h"
#include "config/load.h"

namespace aw::cli {
namespace {

// Real reads; the writes to `target` after the first `allowed` ones fail.
class FailingWrites : public base::FileSystem {
 public:
  FailingWrites(int allowed, std::string target) : allowed_(allowed), target_(std::move(target)) {}
  Result<std::string> read_file(const std::string& path) const override {
    return base::local_file_system().read_file(path);
  }
  Status write_file_atomic(const std::string& path, std::string_view bytes) const override {
    if (path != target_ || writes_++ < allowed_) {
      return base::local_file_system().write_file_atomic(path, bytes);
    }
    return fail(ErrorKind::kIo, "No space left on device (os error 28)");
  }
  Status create_directories(const std::string& path) const override {
    return base::local_file_system().create_directories(path);
  }

 private:
  int allowed_;
  std::string target_;
  mutable int writes_ = 0;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A repository in `folder` whose two rules share a name, so the written examples never read back
// alike.
std::string repository(const base::testing::TempFolder& folder) {
  const std::string root = folder.root().string();
  std::filesystem::create_directories(root + "/.git");
  std::filesystem::create_directories(root + "/src/ui");
  std::filesystem::create_directories(root + "/src/db");
  std::ofstream(root + "/src/ui/a.js") << "import \"../db/b.js\";\n";
  std::ofstream(root + "/src/db/b.js") << "export const b = 1;\n";
  std::ofstream(root + "/archwarden.yaml")
      << "rules:\n  dependencies:\n    forbidden:\n      - name: same\n        from: {path: "
         "\"^src/ui/\"}\n        to: {path: \"^src/db/\"}\n      - name: same\n        from: "
         "{path: \"^src/db/\"}\n        to: {path: \"^src/ui/\"}\n";
  return root;
}

TEST(GenerateRestore, FailedWritesNeverLoseTheEarlierText) {
  std::istringstream no_input;
  TestArgs args;
  args.generate = true;
  args.no_cache = true;
  {
    const base::testing::TempFolder folder("aw-generate-write-fails");
    const std::string root = repository(folder);
    const std::string before = slurp(root + "/archwarden.yaml");
    RunContext context{root, "", base::CivilDate{2026, 1, 1}, &no_input};
    CommandOutput out =
        generate_rule_examples(context, args, FailingWrites(0, root + "/archwarden.yaml"));
    EXPECT_EQ(out.exit_code, 2);
    EXPECT_EQ(out.stderr_text, "archwarden test --generate: cannot write " + root +
                                   "/archwarden.yaml: No space left on device (os error 28); " +
                                   root + "/archwarden.yaml is unchanged\n");
    EXPECT_EQ(slurp(root + "/archwarden.yaml"), before);
  }
  {
    const base::testing::TempFolder folder("aw-generate-restore-fails");
    const std::string root = repository(folder);
    const std::string before = slurp(root + "/archwarden.yaml");
    RunContext context{root, "", base::CivilDate{2026, 1, 1}, &no_input};
    // The edit is written, it reads back wrong, the restore fails, the backup is written.
    CommandOutput out =
        generate_rule_examples(context, args, FailingWrites(1, root + "/archwarden.yaml"));
    EXPECT_EQ(out.exit_code, 2);
    EXPECT_EQ(out.stdout_text, "");
    EXPECT_EQ(out.stderr_text,
              "archwarden test --generate: `same` reads different examples back after the edit; "
              "restoring " +
                  root +
                  "/archwarden.yaml failed too (No space left on device (os error 28)), so it "
                  "holds the edited text; its earlier text is in " +
                  root + "/archwarden.yaml.before-generate\n");
    EXPECT_NE(slurp(root + "/archwarden.yaml"), before);
    EXPECT_EQ(slurp(root + "/archwarden.yaml.before-generate"), before);
  }
}

TEST(ExampleGraphs, OneEdgeJudgedByOneRule) {
  const model::GraphDocument graph =
      build_example_graph({{"a.js", "b.js"}, {"b.js", "a.js"}, {"c.js", "c.js"}});
  ASSERT_EQ(graph.modules.size(), 3u);
  EXPECT_EQ(graph.modules[0].source, "a.js");
  EXPECT_EQ(graph.modules[2].dependencies.size(), 1u);
  const model::Dependency& d = graph.modules[0].dependencies.front();
  EXPECT_EQ(d.resolved, "b.js");
  EXPECT_EQ(d.module_system, model::ModuleSystem::kEs6);
  EXPECT_TRUE(d.followable);

  config::Rule rule;
  rule.name = "no-ui-to-db";
  rule.from.path = model::Patterns{std::string("^src/ui/")};
  rule.to.path = model::Patterns{std::string("^src/db/")};
  config::Configuration configuration;
  configuration.allowed_severity = model::Severity::kWarn;
  const base::CivilDate date{2026, 1, 1};
  EXPECT_TRUE(example_is_flagged(rule, RuleFamily::kForbidden, configuration,
                                 {"src/ui/a.ts", "src/db/b.ts"}, date));
  EXPECT_FALSE(example_is_flagged(rule, RuleFamily::kForbidden, configuration,
                                  {"src/ui/a.ts", "src/ui/c.ts"}, date));
  // As an allowed rule it flags what it does not cover, whatever name the violation carries.
  EXPECT_TRUE(example_is_flagged(rule, RuleFamily::kAllowed, configuration,
                                 {"src/ui/a.ts", "src/ui/c.ts"}, date));
  EXPECT_FALSE(example_is_flagged(rule, RuleFamily::kAllowed, configuration,
                                  {"src/ui/a.ts", "src/db/b.ts"}, date));
}

// A rule that flags nothing today gets a forbidden example from its patterns, which the rule
// alone flags; where none can be made the note says why.
TEST(ExampleGraphs, ForbiddenExamplesFromPatterns) {
  struct Case {
    std::string_view rules;
    std::string_view want;  // "from -> to", or the start of the note
  };
  const Case cases[] = {
      {"forbidden: [{name: r, from: {path: '^src/ui/'}, to: {path: '^src/db/'}}]",
       "src/ui/source.ts -> src/db/target.ts"},
      // The first choice of the to side is its own folder, which pathNot shuts out.
      {"forbidden: [{name: r, from: {path: '^src/([^/]+)/'}, to: {path: '^src/[^/]+/', "
       "pathNot: '^src/$1/'}}]",
       "src/a/source.ts -> src/z/target.ts"},
      {"forbidden: [{name: r, from: {path: '^src/(ui|api)/[a-z]+\\.ts$'}, to: {path: 'lodash'}}]",
       "src/ui/a.ts -> lodash/target.ts"},
      {"allowed: [{from: {path: '^src/'}, to: {path: '^src/'}}]",
       "outside/source.ts -> src/target.ts"},
      {"required: [{name: r, module: {path: '^src/app/'}, to: {path: '^src/lib/'}}]",
       "src/app/source.ts -> outside/target.ts"},
      {"forbidden: [{name: r, from: {}, to: {circular: true}}]",
       "no forbidden example: the rule flags nothing today"},
      // Its findings that are known violations are counted, not called nothing.
      {"forbidden: [{name: r, from: {orphan: true}, to: {}}]\noptions: {knownViolations: "
       "[{from: a.ts, to: a.ts, rule: {name: r}}, {from: b.ts, to: b.ts, rule: {name: r}}, "
       "{from: c.ts, to: c.ts, rule: {name: other}}]}",
       "no forbidden example: the rule flags nothing new today; 2 are known violations, and"},
      {"forbidden: [{name: r, from: {orphan: true}, to: {}}]\noptions: {knownViolations: "
       "[{from: a.ts, to: a.ts, rule: {name: r}}]}",
       "no forbidden example: the rule flags nothing new today; 1 is a known violation, and"},
      {"forbidden: [{name: r, from: {path: '^src/\\u0061pi/'}, to: {}}]",
       "no forbidden example: the pattern ^src/\\u0061pi/ yields no literal path"},
  };
  const base::CivilDate date{2026, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    Result<config::Configuration> configuration = config::load_configuration_from_text(
        c.rules, config::ConfigurationFormat::kYaml, "/nonexistent", config::LoadOptions{});
    ASSERT_TRUE(configuration.has_value()) << configuration.error().message;
    const bool allowed = !configuration->allowed.empty();
    const bool required = !configuration->required.empty();
    const config::Rule& rule = allowed    ? configuration->allowed.front()
                               : required ? configuration->required.front()
                                          : configuration->forbidden.front();
    const RuleFamily list = allowed    ? RuleFamily::kAllowed
                            : required ? RuleFamily::kRequired
                                       : RuleFamily::kForbidden;
    const PatternExample made =
        forbidden_example_from_patterns(rule, list, *configuration, ".ts", date);
    if (made.edge) {
      EXPECT_EQ(made.edge->first + " -> " + made.edge->second, c.want);
      EXPECT_TRUE(made.note.empty());
    } else {
      EXPECT_TRUE(made.note.starts_with(c.want)) << made.note;
    }
  }
}

}  // namespace
}  // namespace aw::cli
