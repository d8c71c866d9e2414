// A compact, kind-revealing text of expression trees, for test tables.
#pragma once

#include <string>

#include "cli/commands/import/cs_expr.h"
#include "cli/commands/import/cs_model.h"

namespace aw::cli::testing {

// "global::" when qualified with it, then the segments joined with "." ("List`1").
std::string dump_cs_type(const CsTypeRef& type);
// Every variant by name: "Call(Member(Name(Types), That))", "Str(x)", "Other(a ? b : c)", ...
std::string dump_cs_expr(const CsExpr& expr);

// One line per type (nested ones first), member, method and statement, indented:
//   "class Ns.Outer.Inner`1 @3 usings(ns: A; static: B; alias: X=Y) bases(Base`1)"
//   "  member f = Number(1) @4", "  method M(a: int = Number(5)) test @5", "    Local x = ..."
// then "global usings(...)" when the file has any.
std::string dump_cs_model(const CsFileModel& model);

}  // namespace aw::cli::testing
