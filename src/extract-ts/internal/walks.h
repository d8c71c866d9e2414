// The individual walks behind the three views, and the shapes they share.
#pragma once

#include <tree_sitter/api.h>

#include <initializer_list>
#include <vector>

#include "extract-ts/internal/traverse.h"
#include "extract-ts/parser.h"
#include "extract-ts/walk.h"

namespace aw::ts::internal {

// The words whose places a walk must look at; every form a walk records holds one of them.
enum WalkWords : unsigned {
  kWordRequire = 1,
  kWordImport = 2,
  kWordExport = 4,
  kWordDefine = 8,
  kWordBuiltin = 16,  // getBuiltinModule, when its detection is on
  kWordExotic = 32,   // each part of every exotic require name
};
Candidates walk_candidates(const ParseTree& tree, const WalkContext& c, unsigned words);
// The candidates of several word sets at once, in the order of the sets: one pass over the
// tree's words.
std::vector<Candidates> walk_candidate_sets(const ParseTree& tree,
                                            const WalkContext& c,
                                            std::initializer_list<unsigned> sets);

// `export type * from "x"` (also with `as ns`).
bool export_type_star(const Syntax& s, TSNode stmt);
// `export * from`, `export * as ns from`, `export { } from` (with their `type` forms).
bool is_reexport(const Syntax& s, TSNode stmt);
bool reexport_is_type_only(const Syntax& s, TSNode stmt);
// The module string of `import x = require("x")`, or null for any other statement.
TSNode import_equals_source(const Syntax& s, TSNode stmt);

// The whole-tree visitor of the TypeScript view: calls, dynamic imports and import types.
void visit_calls_and_import_types(const Syntax& s,
                                  TSNode statement,
                                  const WalkContext& c,
                                  const Candidates& where,
                                  std::vector<FoundDependency>& out);

// The statement walker of the statement view, over one top-level statement.
void walk_statement_for_view(const Syntax& s,
                             TSNode statement,
                             const WalkContext& c,
                             const Candidates& where,
                             std::vector<FoundDependency>& out);

// The call visitor of the cjs walk (module system cjs) and of AMD factories (module system amd,
// built-in module calls off). Appends the records of one call expression.
void detect_require_call(const Syntax& s,
                         TSNode call,
                         const WalkContext& c,
                         model::ModuleSystem system,
                         std::vector<FoundDependency>& out);
// The statement view's call handler (examines the call before its children).
void detect_require_call_in_statements(const Syntax& s,
                                       TSNode call,
                                       const WalkContext& c,
                                       std::vector<FoundDependency>& out);

// Runs the cjs call visitor over a subtree, children before their call.
void cjs_walk_node(const Syntax& s,
                   TSNode root,
                   const WalkContext& c,
                   const Candidates& where,
                   model::ModuleSystem system,
                   std::vector<FoundDependency>& out);

// The three walks of the module-system view. `where`, when given, holds the candidates of the
// walk's own words (require, builtin and exotic; import and export; require, define and exotic).
void cjs_walk(const ParseTree& tree,
              const WalkContext& c,
              std::vector<FoundDependency>& out,
              const Candidates* where = nullptr);
void es6_walk(const ParseTree& tree,
              const SourceType& type,
              std::vector<FoundDependency>& out,
              const Candidates* where = nullptr);
void amd_walk(const ParseTree& tree,
              const WalkContext& c,
              std::vector<FoundDependency>& out,
              const Candidates* where = nullptr);
inline constexpr unsigned kCjsWords = kWordRequire | kWordBuiltin | kWordExotic;
inline constexpr unsigned kEs6Words = kWordImport | kWordExport;
inline constexpr unsigned kAmdWords = kWordRequire | kWordDefine | kWordExotic;

// The loose-parse flag of the es6 walk.
bool loose_parse_flag(const ParseTree& tree, const SourceType& type);

}  // namespace aw::ts::internal
