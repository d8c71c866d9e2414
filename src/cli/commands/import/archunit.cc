// The C# test import run. It gathers the test files under DIR and the declaration files of the
// solution and of every --sources folder, parses each into a source model, indexes the types
// they declare (and those of a saved result's code layer), then finds the rules the tests
// assert, translates each one, and lays out the document: a header that counts what was read,
// `$schema`, `languages.dotnet` from the loaders, and the rules, each preceded by its chain.
#include "cli/commands/import/archunit.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "cli/commands/import/archunit_chains.h"
#include "cli/commands/import/archunit_loaders.h"
#include "cli/commands/import/archunit_rules.h"
#include "cli/commands/import/cs_project.h"
#include "cli/commands/import/cs_syntax.h"
#include "cli/commands/import/dotnet_names.h"
#include "cli/commands/import/import.h"
#include "model/graph_document.h"

namespace aw::cli {
namespace {

namespace fs = std::filesystem;

// Added to a rule that did translate; the rule is still written out in full, but commented out.
constexpr std::string_view kExpectsBroken =
    "not imported: the test expects this rule to be broken (Assert.False, Assert.Throws, "
    "AssertOnlyViolations), so it is not a rule to enforce";

// The comment lines of a chain: split before its first ".Should()" (else ".ShouldNot()").
void chain_comment_lines(const std::string& text, std::vector<std::string>& out) {
  // The chain is cut in front of the match, so `Types().That().X().Should().Y()` becomes
  // `Types().That().X()` and an indented `.Should().Y()`. `.ShouldNot()` is tried only when
  // `.Should()` occurs nowhere, and a chain with neither stays on one line.
  std::size_t at = text.find(".Should()");
  if (at == std::string::npos) {
    at = text.find(".ShouldNot()");
  }
  if (at == std::string::npos) {
    out.push_back(text);
    return;
  }
  out.push_back(text.substr(0, at));
  out.push_back(fmt::format("  {}", text.substr(at)));
}

// One record of either list, in the order the rules are written.
struct Ordered {
  // The file's index in the source set, used instead of its name so that the output follows
  // reading order.
  std::size_t file_position;
  std::uint64_t line;
  // Exactly one of `finding` and `checked` is set, and it tells which kind of record this is. Both
  // borrow from lists that must outlive the sorted order.
  const RuleFinding* finding;
  const CsCheckedTest* checked;
};

// One project that uses the enhanced library settles the answer for the whole run, so the search
// stops at the first. Folders with no project found contribute nothing.
bool uses_enhanced_netarchtest(const std::vector<SourceFileEntry>& tests,
                               const std::string& solution_folder) {
  std::set<std::string> asked;  // the answer depends on the test file's folder alone
  for (const SourceFileEntry& test : tests) {
    if (!asked.insert(fs::path(test.path).parent_path().string()).second) {
      continue;
    }
    std::optional<ProjectIdentity> identity =
        read_project_assembly_name(test.path, solution_folder);
    if (!identity.has_value()) {
      continue;
    }
    for (const std::string& project : list_project_files(identity->project_folder)) {
      if (uses_netarchtest_enhanced(project)) {
        return true;
      }
    }
  }
  return false;
}

// The assemblies of every architecture the findings' rules are checked on.
std::set<std::string> all_architecture_assemblies(const std::vector<RuleFinding>& findings) {
  // The set collapses repeats, so its size is the number of distinct assemblies.
  // `classify_found_rules` compares each finding's own list with that size.
  std::set<std::string> out;
  for (const RuleFinding& f : findings) {
    out.insert(f.architecture_assemblies.begin(), f.architecture_assemblies.end());
  }
  return out;
}

// Narrows an element rule's selection to the assemblies its own architecture loads (the merged
// `languages.dotnet` block loads those of every test); false when the selection already names
// assemblies, or the rule has none.
bool scope_to_assemblies(std::vector<YamlPair>& entries, const std::vector<std::string>& names) {
  // Edits the first `select` that is a mapping, in place. An existing `where` gets one more key,
  // and a missing one is created. For names A and B the added key is `resideInAssembly` over the
  // sequence of A and B.
  for (YamlPair& pair : entries) {
    if (pair.key != "select" || pair.node.kind != YamlNode::Kind::kMapping) {
      continue;
    }
    YamlNode* where = nullptr;
    for (YamlPair& p : pair.node.pairs) {
      if (p.key == "where") {
        where = &p.node;
      }
    }
    if (where == nullptr) {
      pair.node.pairs.push_back(YamlPair{"where", YamlNode::mapping()});
      where = &pair.node.pairs.back().node;
    }
    // Only a mapping can take another key. For any other form of `where` the result is false, and
    // the caller writes a note about the wider scope instead.
    if (where->kind != YamlNode::Kind::kMapping) {
      return false;
    }
    for (const YamlPair& p : where->pairs) {
      // Matching by prefix also catches longer keys that begin the same way, so any assembly
      // condition already in the selection is left to stand alone.
      if (p.key.starts_with("resideInAssembly")) {
        return false;
      }
    }
    std::vector<YamlNode> nodes;
    for (const std::string& name : names) {
      nodes.push_back(YamlNode::string(name));
    }
    where->pairs.push_back(YamlPair{"resideInAssembly", build_yaml_seq(std::move(nodes))});
    return true;
  }
  return false;
}

}  // namespace

// Works in two stages: reading and parsing run in parallel, then the results are merged into the
// index one file at a time. Test files come first, so the first `test_file_count` entries of the
// set are the tests, and file order stays the same from run to run.
std::variant<CsSourceSet, ImportError> load_cs_source_set(
    const std::vector<SourceFileEntry>& tests,
    const std::vector<SourceFileEntry>& declarations,
    const std::string& solution_folder,
    const std::string& working_directory) {
  // Holds pointers into the two argument lists, which gives both one index range without copying
  // entries.
  std::vector<const SourceFileEntry*> entries;
  entries.reserve(tests.size() + declarations.size());
  for (const std::vector<SourceFileEntry>* list : {&tests, &declarations}) {
    for (const SourceFileEntry& entry : *list) {
      entries.push_back(&entry);
    }
  }
  // Files are read and parsed on the pool, each into its own slot; the first failure in file
  // order is the one reported, as a one-by-one reading would report it.
  std::vector<std::optional<CsFileModel>> models(entries.size());
  // Each worker writes only at its own index, and the vectors are not resized during the loop, so
  // no lock is needed. After it, every entry has either a model or a failure.
  std::vector<std::optional<ImportError>> failures(entries.size());
  tbb::parallel_for(std::size_t{0}, entries.size(), [&](std::size_t i) {
    const SourceFileEntry& entry = *entries[i];
    Result<std::string> text = read_utf8_file(entry.path);
    if (!text.has_value()) {
      failures[i] = ImportError::read(entry.display, text.error().message);
      return;
    }
    std::variant<CsFileModel, CsParseError> model = parse_cs_for_import(*text, entry.display);
    if (const CsParseError* error = std::get_if<CsParseError>(&model)) {
      failures[i] = ImportError::parse(entry.display, error->message);
      return;
    }
    models[i] = std::get<CsFileModel>(std::move(model));
  });
  CsSourceSet set;
  set.files.reserve(entries.size());
  // Scanning by index makes the reported error independent of which worker finished first: if
  // files 2 and 5 both fail, file 2 is named. An empty failure slot means the model is set, which
  // the dereference below relies on.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (failures[i].has_value()) {
      return std::move(*failures[i]);
    }
    set.files.push_back(CsSourceFile{entries[i]->path, entries[i]->display, std::move(*models[i])});
  }
  // The project above a file depends on its folder alone, so each folder is asked once.
  std::map<std::string, std::optional<ProjectIdentity>> identities;
  for (const CsSourceFile& file : set.files) {
    const std::string folder = fs::path(file.path).parent_path().string();
    auto known = identities.find(folder);
    if (known == identities.end()) {
      // A folder without a project is remembered as well, as an empty value, so it is not asked
      // again for its next file.
      known =
          identities.emplace(folder, read_project_assembly_name(file.path, solution_folder)).first;
    }
    // Stays empty for a file with no project above it. Its types are still merged into the index,
    // only without an assembly name.
    std::optional<std::string> assembly;
    if (const std::optional<ProjectIdentity>& identity = known->second) {
      record_assembly_directory(set.index.assembly_folders, identity->assembly_name,
                                project_folder_text(identity->project_folder, working_directory));
      record_project_assembly(set.index, file.path, identity->assembly_name);
      assembly = identity->assembly_name;
    }
    merge_cs_source_model(set.index, file.model, assembly);
  }
  set.test_file_count = tests.size();
  // Only a starting value: `run_archunit_import` sets the flag after loading, and it must do so
  // before the rules are translated.
  set.uses_enhanced_netarchtest = false;
  return set;
}

// For callers that need only the rules. `build_archunit_document` finds the findings itself and
// passes them on, because the loaders need the same list.
ClassifiedRules classify_rule_findings(const CsSourceSet& sources, const std::string& dir_text) {
  return classify_found_rules(sources, dir_text, find_rule_findings(sources));
}

// Merges rule findings and C#-checked tests into one sequence in source order, then turns each
// record into an item. Records that cannot become active rules are kept as commented-out items
// with a reason, so none is dropped.
ClassifiedRules classify_found_rules(const CsSourceSet& sources,
                                     const std::string& dir_text,
                                     const std::vector<RuleFinding>& findings) {
  ClassifiedRules out;
  const std::vector<CsCheckedTest> checked = find_csharp_checked_tests(sources, findings);
  // The keys are views of the display names inside `sources.files`, so the map is valid only while
  // that list is unchanged. For a repeated display name the first position is kept.
  std::map<std::string_view, std::size_t> position;
  for (std::size_t i = 0; i < sources.files.size(); ++i) {
    position.emplace(sources.files[i].display, i);
  }
  auto position_of = [&](const std::string& file) {
    auto it = position.find(file);
    // A record whose file is not in the set gets a position past the last one and so sorts after
    // all known files.
    return it == position.end() ? sources.files.size() : it->second;
  };
  std::vector<Ordered> order;
  order.reserve(findings.size() + checked.size());
  for (const RuleFinding& f : findings) {
    order.push_back(Ordered{position_of(f.file), f.line, &f, nullptr});
  }
  for (const CsCheckedTest& c : checked) {
    order.push_back(Ordered{position_of(c.file), c.line, nullptr, &c});
  }
  // Stability matters for records that share a file and line: they keep the order in which they
  // were added, rule findings ahead of C#-checked tests.
  std::stable_sort(order.begin(), order.end(), [](const Ordered& a, const Ordered& b) {
    return a.file_position != b.file_position ? a.file_position < b.file_position : a.line < b.line;
  });

  // Shared by every record, whether it ends up in elements, in slices or commented out, so that
  // one name is not handed to two rules.
  std::set<std::string> used_names;
  const ChainTranslationContext context{sources.uses_enhanced_netarchtest};
  const std::set<std::string> loaded = all_architecture_assemblies(findings);
  for (const Ordered& record : order) {
    const std::string& file = record.finding ? record.finding->file : record.checked->file;
    const std::string& method = record.finding ? record.finding->method : record.checked->method;
    const std::string path_text = archunit_location_path(dir_text, file);
    const std::string_view file_name = location_file_name(path_text);
    std::vector<YamlPair> mapping;
    mapping.push_back(
        YamlPair{"name", YamlNode::string(unique_rule_name(kebab_case_name(method), used_names))});
    mapping.push_back(YamlPair{
        "comment", YamlNode::string(fmt::format("imported from {}:{}", path_text, record.line))});
    YamlItem item;
    if (record.checked != nullptr) {
      // These tests have their own counter and stay out of `chains_read`; otherwise the header's
      // count of commented-out chains would include tests that run no rule.
      ++out.csharp_checked;
      item.comments.push_back(fmt::format("{}()   [{}:{}]", method, file_name, record.line));
      item.comments.push_back(
          fmt::format("stays in {}: the test checks the architecture in C#, not with a rule",
                      record.checked->framework));
      item.node = build_yaml_map(std::move(mapping));
      item.commented_out = true;
      out.elements.push_back(std::move(item));
      continue;
    }
    const RuleFinding& finding = *record.finding;
    // Counted before any refusal, so that subtracting `imported` later gives the number of chains
    // commented out for whatever reason.
    ++out.chains_read;
    chain_comment_lines(finding.chain_text, item.comments);
    item.comments.push_back(
        fmt::format("  {}   [{}:{}]", finding.assertion_text, file_name, record.line));
    if (finding.row_text.has_value()) {
      item.comments.push_back(fmt::format("  with {}", *finding.row_text));
    }
    // Ends a record as a commented-out element holding only its name and origin. It moves from
    // both `item` and `mapping`, so each use must be followed by `continue`.
    auto refuse = [&](std::string reason) {
      item.comments.push_back(std::move(reason));
      item.node = build_yaml_map(std::move(mapping));
      item.commented_out = true;
      out.elements.push_back(std::move(item));
    };
    if (finding.skip_reason) {
      // A skipped test asserts nothing today: its rule stays out until the test runs again.
      refuse(finding.skip_reason->empty()
                 ? std::string("not imported: the test is skipped")
                 : fmt::format("not imported: the test is skipped: {}", *finding.skip_reason));
      continue;
    }
    // A string in place of a value is the reason why the chain could not be evaluated, and it goes
    // into the comment as it is.
    if (const std::string* message = std::get_if<std::string>(&finding.result)) {
      refuse(fmt::format("not imported: {}", *message));
      continue;
    }
    const CsValue& value = std::get<CsValue>(finding.result);
    // The pointer is dereferenced directly, so a finding that carries a value instead of a message
    // has to hold a `ChainValue`.
    const ChainValue& chain = *value.get<ChainValue>();
    ChainTranslation translation = translate_rule_chain(context, chain);
    std::vector<YamlItem>* list = &out.elements;
    switch (translation.kind) {
      case ChainTranslation::Kind::kSliceRule:
        // Slice rules go to their own list, then share the handling below with element rules,
        // except that their selection is never narrowed.
        list = &out.slices;
        [[fallthrough]];
      case ChainTranslation::Kind::kElementRule: {
        const std::vector<std::string>& own = finding.architecture_assemblies;
        // `loaded` is the union over all findings, so a shorter own list means that the merged
        // configuration loads assemblies this rule was not checked on. With A, B and C loaded, a
        // rule on A alone is scoped, while a rule on all three needs nothing. An empty list names
        // no assemblies to narrow to.
        if (!own.empty() && own.size() < loaded.size()) {
          const std::string names = fmt::format("{}", fmt::join(own, ", "));
          if (translation.kind == ChainTranslation::Kind::kElementRule &&
              scope_to_assemblies(translation.entries, own)) {
            item.comments.push_back(
                fmt::format("scoped to the assemblies its architecture loads: {}", names));
          } else {
            // Reached for slice rules and for selections that could not be narrowed. The rule is
            // still imported, and the comment tells the reader that it now covers more than the
            // test did.
            item.comments.push_back(fmt::format(
                "ArchUnitNET checks this rule on {} alone; here it sees every assembly that "
                "languages.dotnet loads",
                names));
          }
        }
        // The entries are moved only now because the scoping above edits them in place. They
        // follow the name and the comment in the written rule.
        for (YamlPair& pair : translation.entries) {
          mapping.push_back(std::move(pair));
        }
        break;
      }
      case ChainTranslation::Kind::kCustomPredicate:
        // The form of the selection tells which library the chain was written for, and so which
        // one the comment names.
        refuse(std::holds_alternative<ChainNetArchTestSelection>(chain.selection.form)
                   ? "stays in NetArchTest: custom predicate (MeetCustomRule)"
                   : "stays in ArchUnitNET: custom predicate");
        // Inside the switch, `continue` moves on to the next record. A `break` would fall through
        // to the code below, which uses the item and mapping that `refuse` has moved away.
        continue;
      case ChainTranslation::Kind::kNotTranslated:
        refuse(fmt::format("not imported: {}", translation.reason));
        continue;
    }
    item.node = build_yaml_map(std::move(mapping));
    // Such a rule keeps its full translation and its place in the elements or slices list, but it
    // is not counted as imported.
    if (finding.expects_failure) {
      item.comments.emplace_back(kExpectsBroken);
      item.commented_out = true;
    } else {
      ++out.imported;
    }
    list->push_back(std::move(item));
  }
  return out;
}

YamlDocument build_archunit_document(const CsSourceSet& sources, const std::string& dir_text) {
  // The loaders read the NetArchTest selections of the same findings.
  const std::vector<RuleFinding> findings = find_rule_findings(sources);
  // Both steps take the same findings, so the rules and the `languages.dotnet` block describe the
  // same set of tests.
  ClassifiedRules rules = classify_found_rules(sources, dir_text, findings);
  LoaderBlock loaders = import_assembly_loaders(sources, findings);
  YamlDocument document;
  document.header.push_back(
      fmt::format("Imported from {} by `archwarden import archunit`.", dir_text));
  document.header.emplace_back(
      "Each rule is preceded by the C# chain it came from; a chain that cannot be translated is "
      "kept, commented out, with the reason.");
  // With 10 chains read and 7 imported, the line reports 3 commented out. These cover skipped
  // tests, chains that could not be evaluated or translated, custom predicates and rules expected
  // to be broken.
  document.header.push_back(fmt::format("{} rule chains read: {} imported, {} commented out.",
                                        rules.chains_read, rules.imported,
                                        rules.chains_read - rules.imported));
  if (rules.imported != 0) {
    document.header.emplace_back(
        "These rules need the code layer, which compiled mode builds from the assemblies: run "
        "`dotnet build`, then `archwarden cruise` without `languages.dotnet.mode: source`.");
  }
  if (rules.csharp_checked != 0) {
    document.header.push_back(fmt::format(
        "{} tests run no rule (they check the architecture in C#) and stay, commented out.",
        rules.csharp_checked));
  }
  // Without a `languages` entry the notes have no key to stand above, so they close the header
  // after an empty line. Otherwise they are attached to that key below.
  if (!loaders.dotnet.has_value() && !loaders.notes.empty()) {
    document.header.emplace_back();
    document.header.insert(document.header.end(), loaders.notes.begin(), loaders.notes.end());
  }
  document.entries.push_back(YamlPair{"$schema", YamlNode::string(std::string(kConfigSchemaUrl))});
  if (loaders.dotnet.has_value()) {
    document.entries.push_back(YamlPair{"languages", std::move(*loaders.dotnet)});
    document.key_comments.emplace_back("languages", std::move(loaders.notes));
  }
  std::vector<YamlPair> rule_keys;
  // A list without items is left out, while the `rules` key is written even when both are empty.
  if (!rules.elements.empty()) {
    rule_keys.push_back(YamlPair{"elements", YamlNode::sequence(std::move(rules.elements))});
  }
  if (!rules.slices.empty()) {
    rule_keys.push_back(YamlPair{"slices", YamlNode::sequence(std::move(rules.slices))});
  }
  document.entries.push_back(YamlPair{"rules", build_yaml_map(std::move(rule_keys))});
  return document;
}

// Runs the import from folder to document, and the order matters: the library flag and the types
// of the saved result have to be in the source set before `build_archunit_document` reads it. The
// first failure ends the run, and `read_graph` is written only once the saved result has been read
// and indexed.
std::variant<YamlDocument, ImportError> run_archunit_import(
    const ArchunitImportRequest& request, std::optional<model::GraphDocument>* read_graph) {
  const std::vector<SourceFileEntry> tests = collect_test_files(request.dir);
  if (tests.empty()) {
    return ImportError::sentence(fmt::format("{} holds no .cs file", request.dir_text));
  }
  const std::string solution = find_solution_root(request.dir);
  // The solution folder comes first, followed by the extra source folders in the order they were
  // requested.
  std::vector<std::string> roots{solution};
  roots.insert(roots.end(), request.sources.begin(), request.sources.end());
  const std::vector<SourceFileEntry> declarations = collect_declaration_files(roots, request.dir);
  std::variant<CsSourceSet, ImportError> loaded =
      load_cs_source_set(tests, declarations, solution, request.working_directory);
  if (ImportError* error = std::get_if<ImportError>(&loaded)) {
    return std::move(*error);
  }
  // A mutable reference into `loaded`, because the flag and the index are still completed below.
  CsSourceSet& sources = std::get<CsSourceSet>(loaded);
  sources.uses_enhanced_netarchtest = uses_enhanced_netarchtest(tests, solution);
  if (request.graph.has_value()) {
    Result<std::string> text = read_utf8_file(*request.graph);
    if (!text.has_value()) {
      return ImportError::read(*request.graph, text.error().message);
    }
    Result<model::GraphDocument> graph = model::read_graph_document_from_str(*text);
    if (!graph.has_value()) {
      return ImportError::parse(*request.graph, graph.error().message);
    }
    // A saved result without a code layer is accepted and adds no types; it is still handed back
    // to a caller that asked for it.
    if (graph->code.has_value()) {
      for (const model::TypeElement& type : graph->code->types) {
        index_compiled_type(sources.index, std::string(type.full_name),
                            type.namespace_name.value_or(""), type.assembly.to_optional());
      }
    }
    // A null pointer means the caller does not want the graph. It is moved out only after its
    // types are indexed, since nothing here reads it afterwards.
    if (read_graph != nullptr) {
      *read_graph = std::move(*graph);
    }
  }
  return build_archunit_document(sources, request.dir_text);
}

}  // namespace aw::cli
