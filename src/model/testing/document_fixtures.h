// Test fixtures: fully populated parts of a result document, and synthetic documents of any size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/graph_document.h"

namespace aw::model::testing {

// Every key of the summary present, every nested record fully populated, and JSON values of
// every kind inside the two embedded objects.
inline constexpr std::string_view kFullSummary =
    R"({"violations":[{"from":"src/a.ts","to":"src/b.ts","unresolvedTo":"./b",)"
    R"("dependencyTypes":["local","import"],"type":"dependency",)"
    R"("rule":{"name":"no-b","severity":"error"},)"
    R"("cycle":[{"name":"src/b.ts","dependencyTypes":["local"]}],"via":[],)"
    R"("metrics":{"from":{"instability":0.5},"to":{"instability":1}},"comment":"keep a off b",)"
    R"("id":"AW-0123abcd","fix":"move it","decision":"adr:12"}],)"
    R"("error":1,"warn":0,"info":0,"ignore":0,"totalCruised":2,"totalDependenciesCruised":1,)"
    R"("environment":{"version":"1.0.0","nodeVersionSupported":">=18",)"
    R"("nodeVersionFound":"v20.1.0","osVersionFound":"linux 6.1",)"
    R"("transpilersFound":[{"name":"typescript","version":">=2","available":true,)"
    R"("currentVersion":"5.4.0"}],"extensionsFound":[{"extension":".ts","available":false}],)"
    R"("issues":[{"severity":"warn","name":"old-node","description":"Node is old"}]},)"
    R"("ruleSetUsed":{"forbidden":[{"name":"no-b","to":{"path":"^b"}}],"note":null},)"
    R"("optionsUsed":{"tsConfig":{"fileName":"tsconfig.json"},"ratio":2.0,"depth":1.5,)"
    R"("neg":-3,"big":18446744073709551615,"flag":false,"reporterOptions":{}},)"
    R"("inspected":{"typescript":{"files":1,"assemblies":0,"modules":1},)"
    R"("dotnet":{"files":10,"assemblies":2,"modules":12,"projects":3,"pdbDocuments":4,)"
    R"("attribution":{"pdb":5,"inferred":6,"none":7},"roots":["src"],"stdlibVersion":"3.12",)"
    R"("site":"none","mode":"compiled"}},)"
    R"("vacuousRules":[{"name":"r","side":"from","severity":"fatal"},{"name":"q","side":"from"}],)"
    R"("ratchets":[{"name":"q","budget":"budgets/q.json","count":9,"ceiling":3,"status":"held"},)"
    R"({"name":"p","budget":"budgets/p.json","count":1,"status":"no-budget"}],)"
    R"("expired":[{"name":"old","expires":"2024-01-01","kind":"baseline"}],)"
    R"("affected":{"revision":"HEAD~1","changed":["src/a.ts"],"closure":[],"depth":2},)"
    R"("cache":{"hit":false,"strategy":"content"},)"
    R"("sidecar":{"tool":"voduvovuru-zarevad","version":"","files":1},)"
    R"("plugins":["plugins/p.js"]})";

// A dependency with every key present.
inline Dependency full_dependency(std::string target) {
  Dependency d;
  // Has to come before `resolved` is set, because `target` is moved from there. For "src/b.ts"
  // this gives "./src/b.ts".
  d.module = "./" + target;
  d.protocol = DependencyProtocol::kNode;
  d.mime_type = "text/plain";
  d.resolved = std::move(target);
  d.dependency_types = {DependencyType::kLocal, DependencyType::kImport};
  d.license = "MIT";
  d.followable = true;
  d.exotic_require = "want";
  d.matches_do_not_follow = false;
  d.pre_compilation_only = false;
  d.type_only = true;
  d.circular = true;
  // A cycle of a single step; its one entry pairs a name with its own list of dependency types.
  d.cycle = std::vector<MiniDependency>{{"src/a.ts", {DependencyType::kLocal}}};
  d.rules = std::vector<RuleSummary>{{"no-cycle", Severity::kError}};
  d.valid = false;
  d.instability = 0.25;
  d.line = 3;
  d.column = 7;
  d.dependency_kind = DependencyKind::kImport;
  d.member = "run";
  d.sidecar = false;
  d.declared = true;
  d.approximate = false;
  return d;
}

// A document with every optional part present and populated.
inline GraphDocument full_document() {
  // Module `a` carries nearly all the data and `b` very little. The summary and the revision data
  // are read from JSON text, the rest is assigned field by field.
  GraphDocument doc;
  Module a;
  a.source = "src/a.ts";
  // Resolves to the `source` of module `b` below, so the edge ends at a module of this document.
  a.dependencies = {full_dependency("src/b.ts")};
  a.valid = false;
  a.dependents = std::vector<std::string>{"src/b.ts"};
  a.followable = true;
  a.matches_do_not_follow = false;
  a.matches_focus = true;
  a.matches_reaches = false;
  a.matches_highlight = true;
  a.core_module = false;
  a.could_not_resolve = false;
  a.dependency_types = std::vector<DependencyType>{DependencyType::kLocal};
  a.license = "MIT";
  a.orphan = false;
  a.reachable = std::vector<Reachable>{{true, "r", "src/b.ts"}};
  // From the outside in, the braces are the list, one Reaches, its list of one module, and that
  // module's name with a one-item list of its own. The final "r" belongs to the Reaches and
  // repeats the name used in `reachable`.
  a.reaches = std::vector<Reaches>{{{{"src/b.ts", {{"src/b.ts", {DependencyType::kLocal}}}}}, "r"}};
  a.rules = std::vector<RuleSummary>{{"no-cycle", Severity::kWarn}};
  a.consolidated = false;
  a.instability = 0.5;
  a.experimental_stats = ExperimentalStats{4, 120};
  a.checksum = "abc";
  a.language = Language::kTypeScript;
  a.project = "web";
  a.namespaces = std::vector<std::string>{"App"};
  a.attribution = Attribution::kSource;
  // Sets only `source` and `language`, so the document also contains a module whose other fields
  // are at their defaults.
  Module b;
  b.source = "src/b.ts";
  b.language = Language::kTypeScript;
  // The braced list copies both modules; a later change to `a` or `b` would not reach the
  // document.
  doc.modules = {a, b};

  Folder folder;
  folder.name = "src";
  folder.dependents = std::vector<FolderDependent>{{"lib"}};
  FolderDependency edge;
  edge.name = "lib";
  edge.instability = 1.0;
  edge.circular = true;
  // A list that is present but empty, unlike the one-step cycle in `full_dependency`.
  edge.cycle = std::vector<MiniDependency>{};
  edge.rules = std::vector<RuleSummary>{{"layers", Severity::kError}};
  folder.dependencies = std::vector<FolderDependency>{edge};
  folder.module_count = 2;
  folder.afferent_couplings = -1;
  folder.efferent_couplings = 3;
  folder.instability = 0.75;
  folder.experimental_stats = ExperimentalStats{1, 2};
  doc.folders = std::vector<Folder>{folder};
  // Assigned as an empty list, so that `projects` is present without entries while `folders` has
  // one.
  doc.projects = std::vector<Folder>{};

  // Reading the shared text keeps this summary equal to the one other tests get from
  // `kFullSummary`. The check comes before `value()`, which needs a successful result.
  Result<Summary> summary = read_json_text<Summary>(kFullSummary);
  AW_CHECK(summary.has_value());
  doc.summary = std::move(summary).value();

  // Contains extra keys at both levels (`x`, `zeta`, `Alpha`) and puts `zeta` before `Alpha` and
  // `b` before `a`, so a changed key order can be seen after writing.
  Result<RevisionData> revision = read_json_text<RevisionData>(
      R"({"cacheFormatVersion":16,"SHA1":"0f3c","changes":[{"name":"a.ts","type":"modified",)"
      R"("args":[],"x":1}],"zeta":[1,2.5,-3],"Alpha":{"b":null,"a":true}})");
  AW_CHECK(revision.has_value());
  doc.revision_data = std::move(revision).value();

  CodeLayer code;
  TypeElement type;
  type.full_name = "App.Main";
  type.name = "Main";
  type.set_kind("class");
  type.location = Location{Language::kDotnet, "src/Main.cs", 3, 1};
  type.is_sealed = false;
  type.interfaces = {"IRun"};
  type.dependencies = {ElementDependency{"IRun", "implements", std::nullopt, 3, std::nullopt}};
  code.types = {type};
  MemberElement member;
  member.declaring_type = "App.Main";
  member.name = "Run";
  member.set_kind("method");
  member.location = Location{Language::kDotnet, "src/Main.cs", 5, 3};
  code.members = {member};
  AttributeElement attribute;
  attribute.target = "App.Main";
  attribute.attribute_type = "Obsolete";
  // The quotes are part of the value, which is five characters long.
  attribute.arguments = {"\"old\""};
  attribute.named_arguments = {NamedArgument{"Error", "true"}};
  attribute.arguments_unknown = true;
  // Only the language is known here. With the full locations above and the default one in the call
  // below, the code layer holds three degrees of completeness.
  attribute.location = Location{Language::kDotnet, std::nullopt, std::nullopt, std::nullopt};
  code.attributes = {attribute};
  code.calls = {CallElement{"App.Main.Run", "System.Console.WriteLine", Location{}}};
  doc.code = std::move(code);
  return doc;
}

// A document of `modules` modules with `per_module` dependencies each, shaped like a cruise of
// a TypeScript repository.
inline GraphDocument synthetic_document(std::size_t modules, std::size_t per_module) {
  // Nothing here is random: equal arguments give equal documents. With zero modules the loop does
  // not run, so the remainder by `modules` below is never taken.
  GraphDocument doc;
  doc.modules.reserve(modules);
  for (std::size_t i = 0; i < modules; ++i) {
    Module m;
    // Modules are spread over at most 97 folders by index: module 100 becomes
    // "src/feature3/module100.ts".
    m.source = "src/feature" + std::to_string(i % 97) + "/module" + std::to_string(i) + ".ts";
    m.dependencies.reserve(per_module);
    for (std::size_t j = 1; j <= per_module; ++j) {
      // Steps through the modules in strides of 7919, wrapping at the end: with 1000 modules,
      // module 0 has 919 as its first target. Since 7919 is prime, a module's targets are distinct
      // and never itself as long as `per_module` is below `modules` and `modules` is not a
      // multiple of 7919.
      std::size_t target = (i + j * 7919) % modules;
      Dependency d;
      // Must build the path in the same way as `m.source`, or the edge would name a module that
      // the document does not contain.
      d.resolved =
          "src/feature" + std::to_string(target % 97) + "/module" + std::to_string(target) + ".ts";
      d.module = "../feature" + std::to_string(target % 97) + "/module" + std::to_string(target);
      d.dependency_types = {DependencyType::kLocal, DependencyType::kImport};
      d.followable = true;
      d.module_system = ModuleSystem::kEs6;
      // The extra one in the divisor keeps the value strictly between 0 and 1: four dependencies
      // get 0.2, 0.4, 0.6 and 0.8.
      d.instability = static_cast<double>(j) / static_cast<double>(per_module + 1);
      m.dependencies.push_back(std::move(d));
    }
    m.dependents = std::vector<std::string>{};
    m.orphan = false;
    // Cycles through 0.0 to 0.9 by index, so module 13 gets 0.3.
    m.instability = static_cast<double>(i % 10) / 10.0;
    m.language = Language::kTypeScript;
    doc.modules.push_back(std::move(m));
  }
  // The totals follow from the loops, where each module gets exactly `per_module` dependencies: 3
  // modules with 2 each give 6. A change to the loops has to be carried over here.
  doc.summary.total_cruised = modules;
  doc.summary.total_dependencies_cruised = modules * per_module;
  doc.summary.inspected = ReceiptMap{{Language::kTypeScript, counts_receipt(modules, modules)}};
  return doc;
}

}  // namespace aw::model::testing
