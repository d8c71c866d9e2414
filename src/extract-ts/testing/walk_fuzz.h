// The parse-and-walk checks shared by the fuzz target and the replay of its corpus: any input,
// read as each source type and walked in each view, gives records whose spans lie inside the
// text, and the other readers of source text finish without fault.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "extract-ts/binder.h"
#include "extract-ts/declarations.h"
#include "extract-ts/jsdoc.h"
#include "extract-ts/sfc.h"
#include "extract-ts/walk.h"

namespace aw::ts::testing {

inline void fuzz_check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

inline void walk_fuzz_one(std::string_view input) {
  if (input.empty()) {
    return;
  }
  // The first byte picks the source type; the rest is the text.
  const unsigned char pick = static_cast<unsigned char>(input[0]);
  std::string_view text = input.substr(1);
  SourceType type;
  type.language = static_cast<SourceLanguage>(pick % 3);
  type.jsx = (pick & 4) != 0 ? Jsx::kOn : Jsx::kOff;
  WalkContext ctx;
  ctx.exotic_require_strings = {"want", "window.require", "a.b.c"};
  ctx.detect_jsdoc_imports = true;
  ctx.detect_process_builtin_module_calls = true;
  for (auto mode :
       {WalkMode::kTypeScriptView, WalkMode::kStatementView, WalkMode::kModuleSystemView}) {
    WalkedSource w = parse_and_walk_source_tree(text, type, mode, ctx);
    fuzz_check(w.text->size() == text.size());
    for (const auto& d : w.dependencies) {
      fuzz_check(d.span.start <= d.span.end && d.span.end <= text.size());
      fuzz_check(d.exotically_required == d.exotic_require.has_value());
      fuzz_check(!d.dependency_types.empty() && d.dependency_types.size() <= 4);
    }
    if (mode == WalkMode::kTypeScriptView) {
      (void)bind_import_uses(*w.tree);
      (void)nesting_depth(*w.tree);
      ModuleDeclarations decl;
      decl.import_bindings = collect_import_bindings(w.tree->syntax(), w.tree->statements());
      collect_module_declarations(decl, w.tree->syntax(), w.tree->statements(), std::nullopt);
    }
  }
  SfcScript sfc = extract_sfc_script(text);
  fuzz_check(sfc.text.size() == text.size());
  (void)extract_jsdoc_imports(text);
}

}  // namespace aw::ts::testing
