// Tool arguments turned into command lines, and the messages of arguments that do not read.
#include "cli/serve/mcp_tools.h"

#include <gtest/gtest.h>

#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

// Either outcome becomes one string, so a table row needs a single expected text: a failure is
// "error: " plus its message, a command line is its words joined by spaces. The join hides word
// boundaries, so a word that itself holds a space would read as two.
std::string line_text(const ToolCommandLine& line) {
  if (const auto* message = std::get_if<std::string>(&line)) {
    return "error: " + *message;
  }
  std::string out;
  for (const std::string& word : std::get<std::vector<std::string>>(line)) {
    // The separator goes before a word, so an empty word at the end would still show as a trailing
    // space. The row expecting "rules --json --config" therefore also proves that an empty config
    // adds no separate empty word.
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

// Option values are joined with "=" and positional ones follow "--", so a value that starts with a
// dash cannot be taken for an option: "-x" becomes --from=-x for count but a plain word after "--"
// for can_import. The order of options belongs to the tool, not to the JSON: place given language,
// name, importedBy still writes --imported-by before --name.
TEST(FindMcpTool, CommandLinesAndArgumentFailures) {
  struct Case {
    std::string_view tool;
    std::string_view arguments;  // JSON
    // The marker keeps an absent config apart from an empty one, which are different command
    // lines: absent adds nothing, while "" adds a bare --config without "=".
    std::string_view config;     // the server's --config, "<none>" for none
    std::string_view want;
  };
  // Null, false and an empty list add no word, and unknown keys are ignored, even diff's paths of
  // the wrong type when old and new are given. A whole number is judged by how it is written: 0
  // passes, but 1e3 is refused like 2.5 and -1. For place, the missing language is reported before
  // the badly typed imports. The count and query rows with c.yaml expect no --config. The base
  // form of diff ends in "--" even without paths.
  const Case cases[] = {
      {"can_import", R"({"from":"src/a.ts","to":"src/b.ts"})", "<none>",
       "can-import --json -- src/a.ts src/b.ts"},
      {"can_import", R"({"from":"src/a.ts","to":"src/b.ts","graph":"g.json"})", "aw.yaml",
       "can-import --json --graph=g.json --config=aw.yaml -- src/a.ts src/b.ts"},
      {"can_import", R"({"to":"b"})", "<none>", "error: from is required"},
      {"can_import", R"({"from":1,"to":"b"})", "<none>", "error: from is a string"},
      {"can_import", R"({})", "<none>", "error: from is required"},
      {"can_import", R"({"from":"-x","to":"--help"})", "<none>", "can-import --json -- -x --help"},
      {"count", R"({"from":"-x","to":"--y","graph":"-g.json"})", "<none>",
       "count --json --from=-x --to=--y --graph=-g.json"},
      {"place", R"({"language":"-ts","name":"-n.ts","importedBy":["-a.ts"]})", "-c",
       "place --json --language=-ts --imported-by=-a.ts --name=-n.ts --config=-c"},
      {"diff", R"({"base":"-main"})", "<none>", "diff -T json --base=-main --"},
      {"rules", R"({"unused":true,"releases":3})", "<none>", "rules --json --unused --releases=3"},
      {"rules", R"({"releases":0})", "<none>", "rules --json --releases=0"},
      {"rules", R"({"releases":-1})", "<none>", "error: releases is a whole number"},
      {"rules", R"({"releases":2.5})", "<none>", "error: releases is a whole number"},
      {"rules", R"({"releases":1e3})", "<none>", "error: releases is a whole number"},
      {"rules", R"({"releases":"3"})", "<none>", "error: releases is a whole number"},
      {"rules", R"({"unused":"yes"})", "<none>", "error: unused is a boolean"},
      {"rules", R"({"unused":false,"releases":null})", "<none>", "rules --json"},
      {"rules", R"({"unused":null,"other":5})", "", "rules --json --config"},
      {"explain", R"({"rule":"-no-cycles","plain":true})", "c.yaml",
       "explain --json --plain --config=c.yaml -- -no-cycles"},
      {"explain", R"({"plain":true})", "<none>", "error: rule is required"},
      {"place", R"({"language":"ts","imports":["a.ts","b.ts"],"importedBy":[]})", "<none>",
       "place --json --language=ts --imports=a.ts,b.ts"},
      {"place", R"({"language":"ts","importedBy":["c.ts"],"name":"n.ts","graph":"g"})", "x",
       "place --json --language=ts --imported-by=c.ts --name=n.ts --graph=g --config=x"},
      {"place", R"({"language":"ts","imports":"a.ts"})", "<none>",
       "error: imports is a list of strings"},
      {"place", R"({"language":"ts","imports":["a",1]})", "<none>", "error: imports holds strings"},
      {"place", R"({"imports":"a.ts"})", "<none>", "error: language is required"},
      {"impact", R"({"file":"src/a.ts","depth":2})", "c",
       "impact --json --depth=2 --config=c -- src/a.ts"},
      {"impact", R"({"depth":2})", "<none>", "error: file is required"},
      {"count", R"({"from":"^src","to":"^lib","budget":"b.json","graph":"g"})", "c.yaml",
       "count --json --from=^src --to=^lib --budget=b.json --graph=g"},
      {"query", R"({"from":"^src","to":"$1"})", "c.yaml", "query --json --from=^src --to=$1"},
      {"query", R"({"from":"^src"})", "<none>", "error: to is required"},
      {"diff", R"({"old":"a.json","new":"b.json"})", "<none>", "diff -T json -- a.json b.json"},
      {"diff", R"({"old":"a.json","new":"b.json","paths":7})", "<none>",
       "diff -T json -- a.json b.json"},
      {"diff", R"({"base":"main"})", "<none>", "diff -T json --base=main --"},
      {"diff", R"({"base":"main","paths":["src","test"]})", "c",
       "diff -T json --base=main --config=c -- src test"},
      {"diff", R"({"base":"main","old":"a.json"})", "<none>",
       "error: diff takes either old and new, two saved results, or base"},
      {"diff", R"({"old":"a.json"})", "<none>",
       "error: diff takes either old and new, two saved results, or base"},
      {"diff", R"({})", "<none>",
       "error: diff takes either old and new, two saved results, or base"},
      {"diff", R"({"base":"main","paths":"src"})", "<none>", "error: paths is a list of strings"},
      {"rules", "null", "<none>", "rules --json"},
      {"rules", "[]", "<none>", "error: arguments is an object"},
      {"rules", "\"x\"", "<none>", "error: arguments is an object"},
      {"Rules", "{}", "<none>", "error: no tool Rules"},
      {"", "{}", "<none>", "error: no tool "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + std::string(c.arguments));
    ConfigArgs config;
    if (c.config != "<none>") {
      config.config = std::string(c.config);
    }
    Result<model::JsonValue> arguments = model::parse_json(c.arguments);
    // A row whose JSON does not parse ends the test before the result is dereferenced. "null",
    // "[]" and a bare string do parse, so what happens to them is decided by find_mcp_tool.
    ASSERT_TRUE(arguments);
    EXPECT_EQ(line_text(find_mcp_tool(c.tool, *arguments, config)), c.want);
  }
}

TEST(McpToolCatalogue, OrderAndSchemaShape) {
  std::vector<std::string_view> names;
  for (const McpTool& tool : mcp_tool_catalogue()) {
    names.push_back(tool.name);
  }
  // The checks below pick tools by position (0 is rules, 3 is place, 5 is count), so a change of
  // order has to be carried into those indices too.
  EXPECT_EQ(names, (std::vector<std::string_view>{"rules", "explain", "can_import", "place",
                                                  "impact", "count", "query", "diff"}));
  // Comparing the whole text fixes the order of the keys as well as their content: type, then
  // required, then properties. Only language is required, and each list argument states that its
  // items are strings.
  EXPECT_EQ(
      *model::write_json_value(mcp_tool_catalogue()[3].input_schema(), model::JsonStyle::kCompact),
      R"j({"type":"object","required":["language"],"properties":{)j"
      R"j("language":{"type":"string","description":"The new module's language: ts, js, python or dotnet (--language)"},)j"
      R"j("imports":{"type":"array","items":{"type":"string"},"description":"Files the new module would import (--imports)"},)j"
      R"j("importedBy":{"type":"array","items":{"type":"string"},"description":"Files that would import the new module (--imported-by)"},)j"
      R"j("name":{"type":"string","description":"The new module's file name (--name)"},)j"
      R"j("graph":{"type":"string","description":"A saved cruise result to answer from instead of the server's warm graph (--graph)"}}})j");
  // With no required argument the "required" key is left out rather than written as an empty list,
  // so "properties" directly follows the type. The 40 characters are exactly the length of the
  // expected prefix.
  EXPECT_EQ(
      model::write_json_value(mcp_tool_catalogue()[0].input_schema(), model::JsonStyle::kCompact)
          .value()
          .substr(0, 40),
      R"j({"type":"object","properties":{"unused":)j");
  const std::string count =
      *model::write_json_value(mcp_tool_catalogue()[5].input_schema(), model::JsonStyle::kCompact);
  // The description contains double quotes, which the writer must escape. The backslashes in this
  // raw string are literal, so the search succeeds only if the escapes are in the written text.
  EXPECT_NE(count.find(R"j("A budget file, { \"ceiling\": n }, to compare with (--budget)")j"),
            std::string::npos);
}

}  // namespace
}  // namespace aw::cli
