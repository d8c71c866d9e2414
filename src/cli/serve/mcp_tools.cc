// The tool catalogue and its argument readers.
#include "cli/serve/mcp_tools.h"

#include <fmt/format.h>

#include <optional>

#include "base/message_text.h"
#include "base/result.h"

namespace aw::cli {

namespace {

using Line = std::vector<std::string>;

// Turns a tool's name and JSON arguments into the words of a command line, and describes each tool
// for the listing. A catalogue row ties a name and description to a schema builder and an argument
// reader; find_mcp_tool picks the row and runs its reader. A reader stops at its first bad
// argument, and that message goes back to the caller in place of a command line. Nothing here runs
// a command. Schemas and readers are written separately, so an argument added to one must be added
// to the other.
constexpr std::string_view kGraphDescription =
    "A saved cruise result to answer from instead of the server's warm graph (--graph)";

// ---- Typed argument readers; absent and null read as not given.

const model::JsonValue* given(const model::JsonObject& args, std::string_view key) {
  const model::JsonValue* value = args.find(key);
  // Folding null into absent here means that no reader below needs a null test of its own:
  // "graph": null builds the same line as no graph at all.
  return value == nullptr || value->is_null() ? nullptr : value;
}

// Has three outcomes: an error for a wrong type, an empty optional when not given, and otherwise
// the string. An empty string counts as given, so "graph": "" still adds "--graph=".
Result<std::optional<std::string>> read_string_arg(const model::JsonObject& args,
                                                   std::string_view key) {
  const model::JsonValue* value = given(args, key);
  if (value == nullptr) {
    return std::optional<std::string>();
  }
  if (!value->is_string()) {
    return fail(fmt::format("{} is a string", key));
  }
  return std::optional<std::string>(std::string(value->as_string()));
}

// Because it builds on read_string_arg, a null gives "from is required" while a number gives "from
// is a string". An empty string is accepted.
Result<std::string> read_required_string_arg(const model::JsonObject& args, std::string_view key) {
  AW_TRY(std::optional<std::string> value, read_string_arg(args, key));
  if (!value) {
    return fail(fmt::format("{} is required", key));
  }
  return std::move(*value);
}

// An absent list and an empty one both return an empty vector, so callers cannot tell them apart.
// One element that is not a string, null included, rejects the whole list.
Result<std::vector<std::string>> read_string_list_arg(const model::JsonObject& args,
                                                      std::string_view key) {
  std::vector<std::string> out;
  const model::JsonValue* value = given(args, key);
  if (value == nullptr) {
    return out;
  }
  if (!value->is_array()) {
    return fail(fmt::format("{} is a list of strings", key));
  }
  for (const model::JsonValue& element : value->as_array()) {
    if (!element.is_string()) {
      return fail(fmt::format("{} holds strings", key));
    }
    out.emplace_back(element.as_string());
  }
  return out;
}

// An explicit false and an absent flag build the same command line.
Result<bool> read_bool_arg(const model::JsonObject& args, std::string_view key) {
  const model::JsonValue* value = given(args, key);
  if (value == nullptr) {
    return false;
  }
  if (!value->is_bool()) {
    return fail(fmt::format("{} is a boolean", key));
  }
  return value->as_bool();
}

// The digits of a non-negative integer; the command judges the value itself.
Result<std::optional<std::string>> read_whole_number_arg(const model::JsonObject& args,
                                                         std::string_view key) {
  const model::JsonValue* value = given(args, key);
  if (value == nullptr) {
    return std::optional<std::string>();
  }
  // A string such as "3" is refused too. The number is turned back into digits below because a
  // command line is made of words.
  if (!value->is_unsigned()) {
    return fail(fmt::format("{} is a whole number", key));
  }
  return std::optional<std::string>(fmt::format("{}", value->as_unsigned()));
}

// "a.ts" and "b.ts" become "a.ts,b.ts", the single value of --imports or --imported-by. An empty
// list would give an empty string, so place_line tests for that first.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += ',';
    }
    out += items[i];
  }
  return out;
}

// An option and its value as one word, "--name=value": a value that starts with "-" (a pattern
// such as "-x", a file named "-n.ts") is then never read as another option.
void push_option(Line& line, std::string_view option, std::string_view value) {
  line.push_back(fmt::format("{}={}", option, value));
}

// Appends to the line in place, and adds nothing when no graph is given. Callers run it before
// they push "--", since the words after that are operands and no longer options.
Status push_graph_arg(const model::JsonObject& args, Line& line) {
  AW_TRY(std::optional<std::string> graph, read_string_arg(args, "graph"));
  if (graph) {
    push_option(line, "--graph", std::move(*graph));
  }
  return ok();
}

// An empty configuration name is passed as "--config" alone: the parser then decides.
void push_config_arg(const ConfigArgs& config, Line& line) {
  // The configuration comes from the caller's ConfigArgs, not from the tool's arguments; a
  // "config" key among the arguments is not looked up.
  if (!config.config) {
    return;
  }
  if (config.config->empty()) {
    line.push_back("--config");
  } else {
    push_option(line, "--config", *config.config);
  }
}

// ---- The argument readers, each in the order its command line is built.

Result<Line> rules_line(const model::JsonObject& args, const ConfigArgs& config) {
  // With unused true and releases 3 this becomes rules --json --unused --releases=3, followed by
  // the graph and configuration options. releases is passed on even when unused is not set.
  Line line{"rules", "--json"};
  AW_TRY(bool unused, read_bool_arg(args, "unused"));
  if (unused) {
    line.push_back("--unused");
  }
  AW_TRY(std::optional<std::string> releases, read_whole_number_arg(args, "releases"));
  if (releases) {
    push_option(line, "--releases", std::move(*releases));
  }
  AW_TRY(push_graph_arg(args, line));
  push_config_arg(config, line);
  return line;
}

Result<Line> explain_line(const model::JsonObject& args, const ConfigArgs& config) {
  Line line{"explain", "--json"};
  AW_TRY(bool plain, read_bool_arg(args, "plain"));
  if (plain) {
    line.push_back("--plain");
  }
  AW_TRY(push_graph_arg(args, line));
  push_config_arg(config, line);
  // The rule name is free text from the client. Behind "--" a name that starts with a dash is
  // still an operand, which is what the "--name=value" form does for options.
  line.push_back("--");
  // The order of reads decides which error the client sees: a call with a numeric graph and no
  // rule is told about the graph.
  AW_TRY(std::string rule, read_required_string_arg(args, "rule"));
  line.push_back(std::move(rule));
  return line;
}

// From "a.ts" to "b.ts" becomes can-import --json -- a.ts b.ts, with any graph and configuration
// options before the "--". Both files are positional, so their order carries the meaning: the
// importing file comes first.
Result<Line> can_import_line(const model::JsonObject& args, const ConfigArgs& config) {
  Line line{"can-import", "--json"};
  AW_TRY(push_graph_arg(args, line));
  push_config_arg(config, line);
  line.push_back("--");
  AW_TRY(std::string from, read_required_string_arg(args, "from"));
  AW_TRY(std::string to, read_required_string_arg(args, "to"));
  line.push_back(std::move(from));
  line.push_back(std::move(to));
  return line;
}

Result<Line> place_line(const model::JsonObject& args, const ConfigArgs& config) {
  AW_TRY(std::string language, read_required_string_arg(args, "language"));
  // The language is part of the initial words, so it has to be read before the line exists. The
  // concatenation gives the same one-word form as push_option.
  Line line{"place", "--json", "--language=" + language};
  AW_TRY(std::vector<std::string> imports, read_string_list_arg(args, "imports"));
  // An empty list adds no option, which makes it equal to leaving imports out instead of passing a
  // bare "--imports=".
  if (!imports.empty()) {
    push_option(line, "--imports", joined(imports));
  }
  AW_TRY(std::vector<std::string> imported_by, read_string_list_arg(args, "importedBy"));
  if (!imported_by.empty()) {
    push_option(line, "--imported-by", joined(imported_by));
  }
  AW_TRY(std::optional<std::string> name, read_string_arg(args, "name"));
  if (name) {
    push_option(line, "--name", std::move(*name));
  }
  AW_TRY(push_graph_arg(args, line));
  push_config_arg(config, line);
  return line;
}

Result<Line> impact_line(const model::JsonObject& args, const ConfigArgs& config) {
  Line line{"impact", "--json"};
  AW_TRY(std::optional<std::string> depth, read_whole_number_arg(args, "depth"));
  // This tests presence, not value: a depth of 0 is passed on as --depth=0, in keeping with the
  // minimum of 0 in the schema.
  if (depth) {
    push_option(line, "--depth", std::move(*depth));
  }
  AW_TRY(push_graph_arg(args, line));
  push_config_arg(config, line);
  line.push_back("--");
  AW_TRY(std::string file, read_required_string_arg(args, "file"));
  line.push_back(std::move(file));
  return line;
}

// `count` and `query` take no configuration options.
Result<Line> edges_line(std::string_view command, const model::JsonObject& args, bool with_budget) {
  AW_TRY(std::string from, read_required_string_arg(args, "from"));
  AW_TRY(std::string to, read_required_string_arg(args, "to"));
  // Both patterns travel as option values, so this line needs no "--": a from of "^src/" becomes
  // the word --from=^src/.
  Line line{std::string(command), "--json", "--from=" + from, "--to=" + to};
  // For query a budget is not even looked up, so one that is sent has no effect and raises no
  // error, whatever its type.
  if (with_budget) {
    AW_TRY(std::optional<std::string> budget, read_string_arg(args, "budget"));
    if (budget) {
      push_option(line, "--budget", std::move(*budget));
    }
  }
  AW_TRY(push_graph_arg(args, line));
  return line;
}

// The unnamed ConfigArgs is there to fit the signature that adapt takes; query_line has it for the
// same reason.
Result<Line> count_line(const model::JsonObject& args, const ConfigArgs&) {
  return edges_line("count", args, true);
}

Result<Line> query_line(const model::JsonObject& args, const ConfigArgs&) {
  return edges_line("query", args, false);
}

// Picks the form by which strings are present. old and new without base compare two saved results,
// and base without either compares a revision with the working tree. Any other mix, such as old
// alone, fails with kForms. All three are read before the choice, so a wrong type is reported
// ahead of a wrong mix.
Result<Line> diff_line(const model::JsonObject& args, const ConfigArgs& config) {
  constexpr std::string_view kForms = "diff takes either old and new, two saved results, or base";
  AW_TRY(std::optional<std::string> base, read_string_arg(args, "base"));
  AW_TRY(std::optional<std::string> old_result, read_string_arg(args, "old"));
  AW_TRY(std::optional<std::string> new_result, read_string_arg(args, "new"));
  // The other readers ask for JSON with --json; diff is given its format as the two words -T json.
  Line line{"diff", "-T", "json"};
  // paths is not read in this form, so it is ignored when two saved results are compared.
  if (!base && old_result && new_result) {
    push_config_arg(config, line);
    line.push_back("--");
    line.push_back(std::move(*old_result));
    line.push_back(std::move(*new_result));
    return line;
  }
  if (base && !old_result && !new_result) {
    AW_TRY(std::vector<std::string> paths, read_string_list_arg(args, "paths"));
    push_option(line, "--base", std::move(*base));
    push_config_arg(config, line);
    // Pushed even when paths is empty: a base of "main" alone gives diff -T json --base=main, then
    // the configuration option if there is one, then "--".
    line.push_back("--");
    for (std::string& path : paths) {
      line.push_back(std::move(path));
    }
    return line;
  }
  return fail(std::string(kForms));
}

// Gives every reader the one function type the catalogue stores. The reader is a template
// argument, so each instantiation is a plain function whose address can stand in a constexpr
// table. A failure becomes the string alternative of ToolCommandLine and a success the list of
// words; tools_call tells them apart by that alternative alone.
template <Result<Line> (*Reader)(const model::JsonObject&, const ConfigArgs&)>
ToolCommandLine adapt(const model::JsonObject& args, const ConfigArgs& config) {
  Result<Line> line = Reader(args, config);
  if (!line) {
    return std::move(line).error().message;
  }
  return std::move(*line);
}

// ---- Schemas.

model::JsonObject typed_property(std::string_view type, std::string_view description) {
  model::JsonObject property;
  property.append_new("type", type);
  property.append_new("description", description);
  return property;
}

// Declaring the items as strings matches read_string_list_arg, which refuses any other element.
model::JsonObject list_property(std::string_view description) {
  model::JsonObject items;
  items.append_new("type", "string");
  model::JsonObject property;
  property.append_new("type", "array");
  property.append_new("items", std::move(items));
  property.append_new("description", description);
  return property;
}

// The minimum informs the client only. read_whole_number_arg does not compare with it, so a
// releases of 0 still reaches the command as --releases=0.
model::JsonObject integer_property(std::uint64_t minimum, std::string_view description) {
  model::JsonObject property;
  property.append_new("type", "integer");
  property.append_new("minimum", minimum);
  property.append_new("description", description);
  return property;
}

// Leaves out the required key when no name is needed, as for rules and diff, instead of writing an
// empty list. The names passed here should be those the tool's reader fetches with
// read_required_string_arg.
model::JsonObject schema(std::vector<std::string_view> required, model::JsonObject properties) {
  model::JsonObject out;
  out.append_new("type", "object");
  if (!required.empty()) {
    model::JsonArray names;
    for (std::string_view name : required) {
      names.emplace_back(name);
    }
    out.append_new("required", std::move(names));
  }
  out.append_new("properties", std::move(properties));
  return out;
}

// The property names must equal the keys rules_line looks up. A name spelt differently here would
// be offered to clients and then silently ignored by the reader; the same holds for each schema
// below.
model::JsonObject rules_schema() {
  model::JsonObject p;
  p.append_new("unused", typed_property("boolean",
                                        "List the rules that matched nothing in each of the last "
                                        "--releases snapshots (--unused)"));
  p.append_new("releases",
               integer_property(1, "With unused: how many snapshots to read (--releases)"));
  p.append_new("graph", string_schema_property(kGraphDescription));
  return schema({}, std::move(p));
}

model::JsonObject explain_schema() {
  model::JsonObject p;
  p.append_new("rule",
               string_schema_property("The rule's name, or allowed[n] for an allowed entry"));
  p.append_new("plain", typed_property("boolean", "The sentence alone, no graph read (--plain)"));
  p.append_new("graph", string_schema_property(kGraphDescription));
  return schema({"rule"}, std::move(p));
}

model::JsonObject can_import_schema() {
  model::JsonObject p;
  p.append_new("from", string_schema_property("The importing file"));
  p.append_new("to", string_schema_property("The file or package imported"));
  p.append_new("graph", string_schema_property(kGraphDescription));
  return schema({"from", "to"}, std::move(p));
}

model::JsonObject place_schema() {
  model::JsonObject p;
  p.append_new("language", string_schema_property(
                               "The new module's language: ts, js, python or dotnet (--language)"));
  p.append_new("imports", list_property("Files the new module would import (--imports)"));
  p.append_new("importedBy",
               list_property("Files that would import the new module (--imported-by)"));
  p.append_new("name", string_schema_property("The new module's file name (--name)"));
  p.append_new("graph", string_schema_property(kGraphDescription));
  return schema({"language"}, std::move(p));
}

model::JsonObject impact_schema() {
  model::JsonObject p;
  p.append_new("file", string_schema_property("The file about to be edited"));
  p.append_new("depth", integer_property(0, "How many levels of dependents to list (--depth)"));
  p.append_new("graph", string_schema_property(kGraphDescription));
  return schema({"file"}, std::move(p));
}

// Holds the two properties that count and query share, as edges_line reads them for both. It is
// called first, so they are added ahead of budget and graph.
void edge_properties(model::JsonObject& p) {
  p.append_new("from", string_schema_property("Sources, a regular expression (--from)"));
  p.append_new("to", string_schema_property(
                         "Targets, a regular expression; $1 takes the capture from from (--to)"));
}

model::JsonObject count_schema() {
  model::JsonObject p;
  edge_properties(p);
  p.append_new("budget", string_schema_property(
                             "A budget file, { \"ceiling\": n }, to compare with (--budget)"));
  p.append_new("graph", string_schema_property(kGraphDescription));
  return schema({"from", "to"}, std::move(p));
}

model::JsonObject query_schema() {
  model::JsonObject p;
  edge_properties(p);
  p.append_new("graph", string_schema_property(kGraphDescription));
  return schema({"from", "to"}, std::move(p));
}

// Nothing is marked as required because the two forms need different keys; the either-or rule is
// kept by diff_line alone. There is no graph property, since diff_line does not read one.
model::JsonObject diff_schema() {
  model::JsonObject p;
  p.append_new("old", string_schema_property("The earlier saved cruise result"));
  p.append_new("new", string_schema_property("The later saved cruise result"));
  p.append_new("base", string_schema_property(
                           "A revision to compare the working tree with, instead of two results "
                           "(--base)"));
  p.append_new("paths", list_property("With base: what to cruise on each side"));
  return schema({}, std::move(p));
}

// The order of the rows is the order in which tools/list sends them, and the test of the loop
// depends on it. The name is what a client calls and may differ from the command, as can_import
// does from can-import. A row holds a pointer to its schema builder, so the schema is built anew
// for each listing.
constexpr McpTool kCatalogue[] = {
    {"rules",
     "Every rule with its family, severity, comment, fix and what it matched on each side "
     "(archwarden rules --json)",
     &rules_schema, &adapt<&rules_line>},
    {"explain",
     "One rule: its sentence, why it exists, its fix, what it matches and the first edges it "
     "flagged (archwarden explain <rule> --json)",
     &explain_schema, &adapt<&explain_line>},
    {"can_import",
     "Would an import from one file to another be allowed, and if not which rule says so and "
     "what to do (archwarden can-import <from> <to> --json)",
     &can_import_schema, &adapt<&can_import_line>},
    {"place",
     "The folders where a new module with these imports and importers would be legal "
     "(archwarden place --json)",
     &place_schema, &adapt<&place_line>},
    {"impact",
     "What a file is subject to before an edit: the rules that reach it, its dependents and the "
     "violations it is in (archwarden impact <file> --json)",
     &impact_schema, &adapt<&impact_line>},
    {"count",
     "How many direct edges go from modules matching one pattern to targets matching another, "
     "against a ratchet's budget when given (archwarden count --json)",
     &count_schema, &adapt<&count_line>},
    {"query",
     "The direct edges from modules matching one pattern to targets matching another "
     "(archwarden query --json)",
     &query_schema, &adapt<&query_line>},
    {"diff",
     "Added and removed edges, new and resolved violations and moved ratchets between two saved "
     "results, or between a revision and the working tree (archwarden diff -T json)",
     &diff_schema, &adapt<&diff_line>},
};

}  // namespace

// Declared in mcp_tools.h, which is why the schema builders above can call it ahead of this
// definition.
model::JsonObject string_schema_property(std::string_view description) {
  return typed_property("string", description);
}

// The span views a constant array with static storage, so it stays valid for the whole run and the
// caller frees nothing.
std::span<const McpTool> mcp_tool_catalogue() {
  return kCatalogue;
}

// Matches the name exactly, then checks the shape of the arguments, then runs the row's reader, so
// an unknown tool is reported before bad arguments. The result is either the command line or a
// message for the client: can_import with only a "to" gives "from is required".
ToolCommandLine find_mcp_tool(std::string_view name,
                              const model::JsonValue& arguments,
                              const ConfigArgs& config) {
  const McpTool* tool = nullptr;
  for (const McpTool& row : kCatalogue) {
    if (row.name == name) {
      tool = &row;
      break;
    }
  }
  if (tool == nullptr) {
    // The name is the client's own text, so a long one is cut before it is quoted. A missing or
    // non-string name arrives empty and gives "no tool " with its trailing space, which the test
    // expects.
    return fmt::format("no tool {}", base::echoed_input(name));
  }
  // tools_call leaves arguments null when the call carries none. The reader then sees an empty
  // object, which is enough for rules but gives "rule is required" for explain.
  if (arguments.is_null()) {
    return tool->read_arguments(model::JsonObject{}, config);
  }
  if (!arguments.is_object()) {
    return std::string("arguments is an object");
  }
  return tool->read_arguments(arguments.as_object(), config);
}

}  // namespace aw::cli
