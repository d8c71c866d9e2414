// Result-document texts for tests: fully populated and minimal modules, dependencies and
// folders, each in compact form with its keys in declaration order.
#pragma once

#include <string_view>

namespace aw::model::testing {

// Every one of the 28 keys, with false, zero and empty lists where they must survive.
inline constexpr std::string_view kFullDependency =
    R"({"module":"node:fs/promises","protocol":"node:","mimeType":"text/javascript",)"
    R"("resolved":"fs/promises","coreModule":true,"dependencyTypes":["core","import","import"],)"
    R"("license":"MIT \"or\" BSD/é\t","followable":false,"dynamic":true,)"
    R"("exoticallyRequired":true,"exoticRequire":"want","matchesDoNotFollow":false,)"
    R"("couldNotResolve":false,"preCompilationOnly":false,"typeOnly":true,"circular":true,)"
    R"("cycle":[{"name":"src/b.ts","dependencyTypes":["local"]},)"
    R"({"name":"src/a.ts","dependencyTypes":[]}],"moduleSystem":"es6","valid":false,)"
    R"("rules":[{"name":"no-circular","severity":"error"},{"name":"unnamed","severity":"ignore"}],)"
    R"("instability":0.25,"line":3,"column":0,"dependencyKind":"generic-argument","member":"run",)"
    R"("sidecar":false,"declared":true,"approximate":false})";

// Carries only 11 of the 28 keys and none of the other 17, so a reader has to accept their absence
// and a writer has to leave them out again. The false flags and the empty "dependencyTypes" are
// spelled out: a writer that dropped false or empty values would fail a byte-for-byte check such
// as expect_round_trip. The second edge in kFullModule uses the same 11 keys, so a change to that
// set touches both texts.
inline constexpr std::string_view kMinimalDependency =
    R"({"module":"./b","resolved":"src/b.ts","coreModule":false,"dependencyTypes":[],)"
    R"("followable":true,"dynamic":false,"exoticallyRequired":false,"couldNotResolve":false,)"
    R"("circular":false,"moduleSystem":"cjs","valid":true})";

// Every one of the 25 keys; the dependencies are one full and one minimal edge.
inline constexpr std::string_view kFullModule =
    R"({"source":"src/a.ts","dependencies":[)"
    R"({"module":"./b","protocol":"file:","mimeType":"text/x","resolved":"src/b.ts",)"
    R"("coreModule":false,"dependencyTypes":["local","type-only"],"license":"0BSD",)"
    R"("followable":true,"dynamic":false,"exoticallyRequired":false,"exoticRequire":"r",)"
    R"("matchesDoNotFollow":true,"couldNotResolve":false,"preCompilationOnly":true,)"
    R"("typeOnly":false,"circular":true,"cycle":[{"name":"src/b.ts","dependencyTypes":[]}],)"
    R"("moduleSystem":"tsd","valid":false,"rules":[],"instability":1,"line":4294967295,)"
    R"("column":12,"dependencyKind":"call","member":"m","sidecar":true,"declared":false,)"
    R"("approximate":true},)"
    R"({"module":"fs","resolved":"fs","coreModule":true,"dependencyTypes":["core"],)"
    R"("followable":false,"dynamic":false,"exoticallyRequired":false,"couldNotResolve":false,)"
    R"("circular":false,"moduleSystem":"cjs","valid":true}],)"
    R"("valid":false,"dependents":["src/c.ts",""],"followable":true,"matchesDoNotFollow":false,)"
    R"("matchesFocus":true,"matchesReaches":false,"matchesHighlight":true,"coreModule":false,)"
    R"("couldNotResolve":false,"dependencyTypes":["local","npm-dev"],"license":"Apache-2.0",)"
    R"("orphan":false,)"
    R"("reachable":[{"value":true,"asDefinedInRule":"unnamed","matchedFrom":"src/index.ts"}],)"
    R"("reaches":[{"modules":[{"source":"src/b.ts",)"
    R"("via":[{"name":"src/b.ts","dependencyTypes":["local"]}]},)"
    R"({"source":"src/c.ts","via":[]}],"asDefinedInRule":"reach"},)"
    R"({"modules":[],"asDefinedInRule":"empty"}],)"
    R"("rules":[{"name":"not-in-allowed","severity":"warn"}],"consolidated":false,)"
    R"("instability":0.3333333333333333,"experimentalStats":{"topLevelStatementCount":12,)"
    R"("size":4096},"checksum":"abc123","language":"typescript","project":"web",)"
    R"("namespaces":["App","App.Core"],"attribution":"pdb"})";

// Three of the 25 keys, in the same relative order as in kFullModule; a byte-for-byte comparison
// also pins that order, so a swapped pair would fail even with equal values. "dependencies" is
// present as an empty list, which is not the same as a missing key: the writer has to print []
// here, yet must not print empty lists for "dependents", "rules" or the other absent keys.
inline constexpr std::string_view kMinimalModule =
    R"({"source":"a.ts","dependencies":[],"valid":true})";

// Every one of the 8 folder keys, with a full and a minimal folder-level edge.
inline constexpr std::string_view kFullFolder =
    R"({"name":"src/app","dependents":[{"name":"src"}],)"
    R"("dependencies":[{"name":"src/lib","instability":0.75,"valid":false,"circular":true,)"
    R"("cycle":[{"name":"src/lib","dependencyTypes":[]},)"
    R"({"name":"src/app","dependencyTypes":["local"]}],)"
    R"("rules":[{"name":"no-folder-cycles","severity":"info"}]},)"
    R"({"name":"src/util","valid":true,"circular":false}],)"
    R"("moduleCount":-1,"afferentCouplings":0,"efferentCouplings":9223372036854775807,)"
    R"("instability":1,"experimentalStats":{"topLevelStatementCount":0,)"
    R"("size":18446744073709551615}})";

// Two of the 8 folder keys. The zero count is written out, so zero must not be taken for "absent",
// and the coupling counts left out here must not come back as 0. Unlike kMinimalModule, this text
// has no "dependencies" key at all, so a missing list must not turn into []. The count's other
// extreme is in kFullFolder, where "moduleCount" is -1 and has to keep its sign.
inline constexpr std::string_view kMinimalFolder = R"({"name":"src","moduleCount":0})";

}  // namespace aw::model::testing
