// The pieces of init's text: JSON literals YAML reads back, pattern escapes, the extends line,
// the proposal for small layouts, the expiry of baseline entries and the kept-file replacement.
#include "cli/commands/author/init_text.h"

#include <gtest/gtest.h>

#include <map>

#include "cli/commands/author/adopt.h"
#include "cli/commands/author/package_json_edit.h"
#include "config/yaml_value.h"

namespace aw::cli {
namespace {

// Each literal is checked twice: against the exact text expected, and by letting the YAML reader
// turn it back into the original. The first check catches a change in escaping that YAML would
// still accept, the second an escape that YAML reads differently.
TEST(InitText, JsonLiteralsReadBackByYaml) {
  struct Case {
    std::string_view text, literal;
  };
  // Ordinary multi-byte text stays raw: the bytes of U+00E9 and U+20AC pass through, and so does
  // U+FFFD, although U+FFFE and U+FFFF beside it in the same case are escaped.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a \"q\" \\ b", "\"a \\\"q\\\" \\\\ b\""},
      {"tab\tnl\n", "\"tab\\tnl\\n\""},
      {"\x01", "\"\\u0001\""},
      {"del\x7f", "\"del\\u007f\""},
      {"nel\xc2\x85", "\"nel\\u0085\""},
      {"c1\xc2\x9b", "\"c1\\u009b\""},
      {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "\"ls\\u2028ps\\u2029\""},
      {"nc\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "\"nc\\ufffe\\uffff\xef\xbf\xbd\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"# not: a comment", "\"# not: a comment\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string literal = yaml_json_literal(c.text);
    EXPECT_EQ(literal, c.literal);
    // The literal stands after a key, where bare text starting with # would be read as a comment;
    // the quotes keep the last case a value.
    Result<model::JsonValue> read = config::yaml_to_json_value("k: " + literal + "\n");
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->find("k")->as_string(), c.text);
  }
  // Bytes that are not UTF-8 cannot stand in YAML; they become U+FFFD.
  EXPECT_EQ(yaml_json_literal("a\xff"), "\"a\xef\xbf\xbd\"");
}

TEST(InitText, PatternEscapesAndExtends) {
  // The slash and both bytes of U+00E9 get no backslash, so a path keeps its separators and its
  // non-ASCII names.
  EXPECT_EQ(escape_for_pattern("a.b^c$d*e+f?g(h)i[j]k{l}m|n\\o/p\xc3\xa9"),
            "a\\.b\\^c\\$d\\*e\\+f\\?g\\(h\\)i\\[j\\]k\\{l\\}m\\|n\\\\o/p\xc3\xa9");
  using P = InitPreset;
  struct Case {
    std::vector<P> languages, frameworks;
    std::string_view want;
  };
  // One language puts its own preset before recommended; two languages, or none, leave recommended
  // alone and therefore bare. The last case passes vertical-slices before nextjs and expects the
  // reverse, so the output does not follow the order of the arguments.
  const Case cases[] = {
      {{P::kTypescript}, {}, "[archwarden:typescript, archwarden:recommended]"},
      {{P::kTypescript, P::kPython}, {}, "archwarden:recommended"},
      {{}, {}, "archwarden:recommended"},
      {{P::kDotnet, P::kPython},
       {P::kVerticalSlices, P::kNextjs},
       "[archwarden:recommended, archwarden:nextjs, archwarden:vertical-slices]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_extends_value(c.languages, c.frameworks), c.want);
  }
}

TEST(InitText, ProposalForLayouts) {
  // A single app has no sibling to be kept apart from, so apps-are-independent is not expected
  // here; the package beside it brings packages-not-to-apps.
  RepositoryLayout one_app;
  one_app.languages = {InitPreset::kTypescript};
  one_app.apps = {"web"};
  one_app.packages = {"ui"};
  // The folder at the root gets the plain rule name. The nested one gets a suffix made of what
  // precedes /src/features, with slashes turned into dashes: apps/web.app gives -in-apps-web.app.
  one_app.feature_folders = {"src/features", "apps/web.app/src/features"};
  one_app.tools = {"next", "jest"};
  std::vector<std::string> names;
  const std::vector<ProposedRule> proposal = propose_init_rules(one_app);
  for (const ProposedRule& rule : proposal) {
    names.push_back(rule.name);
  }
  // Comparing whole vectors fixes the order too, which the indexes into proposal below rely on.
  EXPECT_EQ(names, (std::vector<std::string>{"no-orphans", "packages-not-to-apps",
                                             "features-are-independent",
                                             "features-are-independent-in-apps-web.app"}));
  // Four backslashes here are two in the written file, where the pattern is a JSON string, and one
  // in the regular expression once YAML has read it.
  EXPECT_NE(proposal[0].text.find("            - \"\\\\.(spec|test)\\\\.[cm]?[jt]sx?$\"\n"),
            std::string::npos);
  EXPECT_NE(proposal[0].text.find("            - \"(^|/)pages/\"\n"), std::string::npos);
  // The dot of web.app is kept in the rule's name but must be escaped in its pattern, or it would
  // match any character.
  EXPECT_NE(proposal[3].text.find("^(apps/web\\\\.app/src/features/[^/]+)/"), std::string::npos);

  // The feature folders and tools stay set, so only the change in apps and packages can move the
  // rules: with two apps the independence rule takes the second place.
  one_app.apps = {"admin", "web"};
  one_app.packages.clear();
  const std::vector<ProposedRule> two_apps = propose_init_rules(one_app);
  EXPECT_EQ(two_apps[1].name, "apps-are-independent");
  EXPECT_NE(two_apps[2].name, "packages-not-to-apps");

  // The whole text loads as YAML, with the override's four lines and the entries.
  RepositoryLayout dotnet;
  dotnet.languages = {InitPreset::kDotnet, InitPreset::kPython};
  // The quotes in the path show up in two places of the text: raw in the comment line that tells
  // what was found, escaped in the value of the dotnet option.
  dotnet.dotnet = ChosenSolution{"backend/Api \"x\".sln"};
  dotnet.python_roots = {"svc/src"};
  dotnet.frameworks = {InitPreset::kFastapi};
  std::vector<ProposedRule> rules = propose_init_rules(dotnet);
  rules.push_back(ignore_override_text("no-circular"));
  model::JsonObject entry;
  // DEL has to be escaped for YAML, so reading this entry back shows that entries go through the
  // same escaping as single strings.
  entry.append_new("from", model::JsonValue("a\x7f.cs"));
  // No known_file is passed, so the entries are expected inline under options.knownViolations.
  const std::string text =
      render_init_configuration(dotnet, rules, {model::JsonValue(entry)}, "2026-01-01");
  EXPECT_NE(text.find("# Found: .NET (backend/Api \"x\".sln), Python (svc/src).\n"),
            std::string::npos);
  EXPECT_NE(text.find("# Framework presets named with --preset, each an opinion that is off "
                      "unless named: archwarden:fastapi.\n"),
            std::string::npos);
  EXPECT_NE(text.find("  dotnet: { solution: \"backend/Api \\\"x\\\".sln\" }\n"),
            std::string::npos);
  EXPECT_NE(text.find("      - name: no-circular\n        severity: ignore\n        allowEmpty: "
                      "true\n"),
            std::string::npos);
  Result<model::JsonValue> read = config::yaml_to_json_value(text);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(
      read->find("options")->find("knownViolations")->as_array().at(0).find("from")->as_string(),
      "a\x7f.cs");
  EXPECT_EQ(text.back(), '\n');
}

TEST(InitText, ExpiryOfBaselineEntries) {
  // A fixed day keeps the expected dates independent of the clock.
  const base::CivilDate today{2026, 1, 1};
  struct Case {
    std::optional<std::string> expires;
    std::string want;  // a date, or the error text
  };
  // Without a value the expiry is 90 days on: 31 + 28 + 31 days lead from January 1 to April 1.
  // Today itself is accepted, the day before is not. 2025-02-29 does not exist, so it gets the
  // format error although it would also lie in the past. 2147483647 still counts as a number of
  // days and fails only when added to the date; one more is refused as a number.
  const Case cases[] = {
      {std::nullopt, "2026-04-01"},
      {"30", "2026-01-31"},
      {"+30", "2026-01-31"},
      {"0", "2026-01-01"},
      {"2025-12-31",
       "--expires `2025-12-31` lies in the past, so every entry would have expired; give a later "
       "date (YYYY-MM-DD) or a number of days"},
      {"2028-02-29", "2028-02-29"},
      {"2025-02-29", "--expires `2025-02-29`: give a date (YYYY-MM-DD) or a number of days"},
      {"-3", "--expires `-3`: give a date (YYYY-MM-DD) or a number of days"},
      {"3d", "--expires `3d`: give a date (YYYY-MM-DD) or a number of days"},
      {"+", "--expires `+`: give a date (YYYY-MM-DD) or a number of days"},
      {"2147483648", "--expires `2147483648`: give a date (YYYY-MM-DD) or a number of days"},
      {"1000000", "4763-11-29"},
      {"2147483647", "the date overflows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expires.value_or("(none)"));
    auto got = resolve_adoption_expiry(today, c.expires);
    // Either outcome is compared as text with the same field, so a date where an error was
    // expected fails with the date shown.
    if (const auto* date = std::get_if<base::CivilDate>(&got)) {
      EXPECT_EQ(base::format_date(*date), c.want);
    } else {
      EXPECT_EQ(std::get<std::string>(got), c.want);
    }
  }
}

// Files in memory; writes to the named paths fail, and a failed write of `truncates` leaves it
// cut short, as a write in place would.
class FakeFiles final : public base::FileSystem {
 public:
  // Mutable because the write method of the interface is const.
  mutable std::map<std::string, std::string> files;
  std::vector<std::string> refused;
  // Takes effect only for a path that is also in refused, since it is looked at after the write
  // has been turned down.
  std::string truncates;
  Result<std::string> read_file(const std::string& path) const override {
    auto it = files.find(path);
    if (it == files.end()) {
      return fail(ErrorKind::kIo, "No such file or directory");
    }
    return it->second;
  }
  Status write_file_atomic(const std::string& path, std::string_view bytes) const override {
    if (std::find(refused.begin(), refused.end(), path) != refused.end()) {
      if (path == truncates) {
        // Three bytes remain: {old} becomes {ol, which no longer equals the original.
        files[path] = files[path].substr(0, 3);
      }
      return fail(ErrorKind::kIo, "No space left on device");
    }
    files[path] = std::string(bytes);
    return ok();
  }
  Status create_directories(const std::string&) const override { return ok(); }
};

TEST(InitText, KeptFileReplacement) {
  const std::string path = "/r/package.json";
  const std::string backup = path + ".archwarden-backup";
  {
    FakeFiles fs;
    fs.files[path] = "{old}";
    // An empty result means success; any failure comes back as the message to show.
    EXPECT_EQ(replace_file_keeping_original(fs, path, "{old}", "{new}"), std::nullopt);
    EXPECT_EQ(fs.files[path], "{new}");
  }
  {  // The write failed and left the file alone: only the failure is told.
    FakeFiles fs;
    fs.files[path] = "{old}";
    fs.refused = {path};
    EXPECT_EQ(replace_file_keeping_original(fs, path, "{old}", "{new}"),
              "cannot write /r/package.json: No space left on device");
  }
  {  // The file was cut short and cannot be restored: the original goes to a backup.
    FakeFiles fs;
    fs.files[path] = "{old}";
    // Refusing the path also refuses the attempt to restore it. The first write leaves {ol, the
    // second fails as well, and only the backup path still accepts the original.
    fs.refused = {path};
    fs.truncates = path;
    EXPECT_EQ(replace_file_keeping_original(fs, path, "{old}", "{new}"),
              "cannot write /r/package.json: No space left on device; restoring it failed too "
              "(No space left on device), so the earlier content is in "
              "/r/package.json.archwarden-backup");
    EXPECT_EQ(fs.files[backup], "{old}");
  }
  {  // Nothing can be saved: every failure is named.
    FakeFiles fs;
    fs.files[path] = "{old}";
    // With the backup refused too, the message carries three reasons: for the write, the restore
    // and the backup.
    fs.refused = {path, backup};
    fs.truncates = path;
    EXPECT_EQ(replace_file_keeping_original(fs, path, "{old}", "{new}"),
              "cannot write /r/package.json: No space left on device; restoring it failed too "
              "(No space left on device) and so did saving it to "
              "/r/package.json.archwarden-backup (No space left on device)");
  }
}

}  // namespace
}  // namespace aw::cli
