// CPython's readers as oracles for the import-linter settings readers: configparser (what
// import-linter reads INI files with) and tomllib read the fixtures and a generated corpus, and
// give the same sections, keys and value lines as ours. Differences kept on purpose:
// - configparser refuses duplicate sections and keys, lines before the first header, key lines
//   without a separator and empty keys; such texts are left out of the comparison (ours keeps the
//   last key, a second section of the name, and ignores the lines);
// - configparser keeps blank lines inside a multi-line value; ours drops them, and import-linter
//   drops them too when it splits the value into lines, so value lines are compared;
// - configparser copies the keys of a [DEFAULT] section into every section, and reads
//   "[name] # note" as the section name; the corpus has neither;
// - tomllib gives non-string values as Python values where ours keeps their TOML text, so only
//   strings and arrays of strings are compared.
#include <gtest/gtest.h>

#include <random>

#include "base/process.h"
#include "cli/commands/import/import_linter.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

constexpr const char* kOracle = R"(
import configparser, json, sys, tomllib
out = []
for kind, text in json.load(sys.stdin):
    try:
        if kind == "ini":
            p = configparser.ConfigParser(interpolation=None)
            p.read_string(text)
            out.append([[s, {k: [l.strip() for l in p.get(s, k, raw=True).split("\n") if l.strip()]
                             for k in p.options(s)}] for s in p.sections()])
        else:
            t = tomllib.loads(text)["tool"]["importlinter"]
            cs = []
            for c in t.get("contracts", []):
                if isinstance(c, dict):
                    cs.append({k: v for k, v in c.items()
                               if isinstance(v, str) or (isinstance(v, list) and all(isinstance(i, str) for i in v))})
            out.append(cs)
    except Exception:
        out.append(None)
print(json.dumps(out, ensure_ascii=False))
)";

model::JsonValue lines_value(const std::vector<std::string>& lines) {
  model::JsonArray a;
  for (const std::string& l : lines) {
    a.push_back(model::JsonValue(l));
  }
  return a;
}

std::string text_of(const model::JsonValue& v) {
  return *model::write_json_value(v, model::JsonStyle::kCompact);
}

std::vector<std::string> ini_corpus() {
  std::vector<std::string> corpus = {
      "[importlinter]\nroot_packages =\n    b\n    # c\n\n    a\n",
      "[importlinter]\nroot_package: pkg\n[importlinter:contract:one]\nname = One\n"
      "type = layers\nlayers=\n  high\n  ; note\n  low\nignore_imports =\n  a -> b\n",
      "[tool:importlinter]\nA = b: c\nd: e = f\n  g = h\n",
  };
  const std::vector<std::string> lines = {
      "x = 1",     "y: 2", "Key = a:b = c", "  continued", "\tmore # not a comment", "# comment",
      "; comment", "",     "   ",           "z=",          "w :  spaced  ",          "u = ü",
      "v = x;y"};
  std::mt19937 rng(35);
  for (int n = 0; n < 300; ++n) {
    std::string text;
    const int sections = 1 + static_cast<int>(rng() % 3);
    for (int s = 0; s < sections; ++s) {
      text += "[sec" + std::to_string(s) + (rng() % 2 ? ":contract:c" : "") + "]\n";
      for (int l = static_cast<int>(rng() % 6); l > 0; --l) {
        text += lines[rng() % lines.size()] + "\n";
      }
    }
    corpus.push_back(std::move(text));
  }
  return corpus;
}

std::vector<std::string> toml_corpus() {
  return {
      "[tool.importlinter]\nroot_packages = [\"a\"]\n[[tool.importlinter.contracts]]\n"
      "name = \"N\"\ntype = \"forbidden\"\nsource_modules = [\"a.x\", \" a.y\"]\n"
      "forbidden_modules = [\"a.z\"]\nas_packages = false\n",
      "[tool.importlinter]\ncontracts = [\"s\", {name = \"x\", id = 3, layers = [\"a\", \"b | "
      "c\"]},"
      " {type = 'independence', modules = '''\na\nb'''}]\n",
      "[tool.importlinter]\n[[tool.importlinter.contracts]]\nname = \"é \\u00e9\"\n"
      "[tool.importlinter.contracts.nested]\nk = 1\n",
  };
}

TEST(ImportLinterDifferential, ConfigparserAndTomllib) {
  model::JsonArray requests;
  const std::vector<std::string> ini = ini_corpus();
  const std::vector<std::string> toml = toml_corpus();
  for (const std::string& t : ini) {
    requests.push_back(model::JsonArray{model::JsonValue("ini"), model::JsonValue(t)});
  }
  for (const std::string& t : toml) {
    requests.push_back(model::JsonArray{model::JsonValue("toml"), model::JsonValue(t)});
  }
  base::ProcessRequest request;
  request.argv = {"python3", "-c", kOracle};
  request.stdin_bytes = text_of(model::JsonValue(std::move(requests)));
  Result<base::ProcessResult> run = base::system_process_runner().run(request);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  ASSERT_EQ(run->exit_status, 0) << "python3 (3.11, with tomllib) is needed: " << run->stderr_bytes;
  Result<model::JsonValue> oracle = model::parse_json(run->stdout_bytes);
  ASSERT_TRUE(oracle.has_value());
  const model::JsonArray& answers = oracle->as_array();
  ASSERT_EQ(answers.size(), ini.size() + toml.size());
  std::size_t compared = 0;
  for (std::size_t i = 0; i < ini.size(); ++i) {
    if (answers[i].is_null()) {
      continue;  // configparser refuses the text (see above)
    }
    SCOPED_TRACE(ini[i]);
    model::JsonArray ours;
    for (const IniSection& s : read_ini_sections(ini[i])) {
      model::JsonObject keys;
      for (const auto& [k, v] : s.keys) {
        (void)keys.insert(k, lines_value(import_linter_value_lines(ImportLinterValue::of_text(v))));
      }
      ours.push_back(model::JsonArray{model::JsonValue(s.name), model::JsonValue(std::move(keys))});
    }
    // configparser keeps keys in file order, ours sorted: compare both sorted.
    model::JsonArray theirs;
    for (const model::JsonValue& section : answers[i].as_array()) {
      std::map<std::string, model::JsonValue> sorted;
      for (const model::JsonMember& m : section.as_array()[1].as_object()) {
        sorted.emplace(std::string(m.key()), m.value());
      }
      model::JsonObject keys;
      for (auto& [k, v] : sorted) {
        (void)keys.insert(k, std::move(v));
      }
      theirs.push_back(model::JsonArray{section.as_array()[0], model::JsonValue(std::move(keys))});
    }
    EXPECT_EQ(text_of(model::JsonValue(std::move(ours))),
              text_of(model::JsonValue(std::move(theirs))));
    ++compared;
  }
  EXPECT_GT(compared, ini.size() / 3);
  for (std::size_t i = 0; i < toml.size(); ++i) {
    SCOPED_TRACE(toml[i]);
    const model::JsonValue& want = answers[ini.size() + i];
    ASSERT_TRUE(want.is_array());
    auto read = read_import_linter_toml(toml[i], "pyproject.toml");
    ASSERT_TRUE(std::holds_alternative<ImportLinterSettings>(read));
    const auto& contracts = std::get<ImportLinterSettings>(read).contracts;
    ASSERT_EQ(contracts.size(), want.as_array().size());
    for (std::size_t c = 0; c < contracts.size(); ++c) {
      for (const model::JsonMember& m : want.as_array()[c].as_object()) {
        const ImportLinterValue& ours = contracts[c].options.at(std::string(m.key()));
        if (m.value().is_string()) {
          EXPECT_EQ(ours, ImportLinterValue::of_text(std::string(m.value().as_string())));
        } else {
          std::vector<std::string> items;
          for (const model::JsonValue& item : m.value().as_array()) {
            items.emplace_back(item.as_string());
          }
          EXPECT_EQ(ours, ImportLinterValue::of_list(items));
        }
      }
    }
  }
}

}  // namespace
}  // namespace aw::cli
