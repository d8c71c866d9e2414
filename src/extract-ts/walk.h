// The dependency walk of one JavaScript or TypeScript source: the found-dependency record, the
// walk settings of a run, the three walk views and the parse with its two recovery steps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract-ts/parser.h"
#include "model/vocab.h"

namespace aw::ts {

// A byte range of the file text as read.
struct Span {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// One dependency as a walk finds it, before resolution.
struct FoundDependency {
  std::string specifier;
  std::vector<model::DependencyType> dependency_types;
  std::optional<std::string> exotic_require;
  Span span;
  bool dynamic = false;
  bool exotically_required = false;
  model::ModuleSystem module_system = model::ModuleSystem::kCjs;
  // An import that only decorator metadata keeps: it stays unless the module it resolves to
  // declares these imported names as types only.
  std::vector<std::string> metadata_names;
  friend bool operator==(const FoundDependency&, const FoundDependency&) = default;
};

// The common case: specifier, types, module system and span; flags clear, no exotic name.
FoundDependency new_found_dependency(std::string specifier,
                                     model::ModuleSystem module_system,
                                     std::vector<model::DependencyType> dependency_types,
                                     Span span);

// The read-only walk settings of one run, shared by every file.
struct WalkContext {
  std::vector<model::ModuleSystem> module_systems{
      model::ModuleSystem::kEs6, model::ModuleSystem::kCjs, model::ModuleSystem::kTsd,
      model::ModuleSystem::kAmd};
  std::vector<std::string> exotic_require_strings;
  bool detect_jsdoc_imports = false;
  bool detect_process_builtin_module_calls = false;

  bool keeps(model::ModuleSystem s) const;
};

// Which walk runs over a parsed tree.
enum class WalkMode : std::uint8_t {
  kTypeScriptView = 0,
  kStatementView = 1,
  kModuleSystemView = 2,
};

// What a walk gives for one source: the found dependencies in walk order.
struct ParsedSource {
  std::vector<FoundDependency> dependencies;
};

// Parses and walks one source. Never fails: parse errors only steer the recovery.
ParsedSource parse_and_walk_source(std::string_view text,
                                   const SourceType& type,
                                   WalkMode mode,
                                   const WalkContext& context);

// The same, keeping the text the walks saw (normalised and repaired, of the input's length) and
// its tree, for a caller that reads more of the tree (the code layer). The tree lies in a heap
// of its own (TreeHeap::kOwn): the caller drops it on the thread that called.
struct WalkedSource {
  std::vector<FoundDependency> dependencies;
  std::unique_ptr<std::string> text;  // held apart so that the tree's view of it stays valid
  std::optional<ParseTree> tree;
};
WalkedSource parse_and_walk_source_tree(std::string_view text,
                                        const SourceType& type,
                                        WalkMode mode,
                                        const WalkContext& context);

// Step 1: `import(` followed by a backtick literal without line feed, `$` or apostrophe gets
// apostrophes for its backticks. Keeps the length.
std::string normalize_template_imports(std::string_view text);

// Blanks the broken lines of a text that gives no statement (at most 32 lines); keeps every
// offset and line break.
std::string repair_source(std::string_view text, const SourceType& type);

// Appends the blank for one character: whitespace stays, anything else becomes one space per
// byte of its encoding.
void blank_character(std::string& out, std::string_view character);

// The parsed tree and text: the three walks.
std::vector<FoundDependency> walk_typescript_view(const ParseTree& tree, const WalkContext& c);
std::vector<FoundDependency> walk_statement_view(const ParseTree& tree, const WalkContext& c);
std::vector<FoundDependency> walk_module_system_view(const ParseTree& tree,
                                                     const SourceType& type,
                                                     const WalkContext& c);
// The same, giving where the finds of each of its three walks (CommonJS, ES modules, AMD) end
// in the list. Each walk finds in text order, statement by statement: the lists of runs of a
// text's statements, joined walk by walk, are the list of the whole text.
std::vector<FoundDependency> walk_module_system_view(const ParseTree& tree,
                                                     const SourceType& type,
                                                     const WalkContext& c,
                                                     std::array<std::size_t, 3>& walk_ends);

// The value of `name=` in a triple-slash directive text; the character after `=` delimits it.
std::optional<std::string> read_directive_attribute(std::string_view directive,
                                                    std::string_view name);

// The dotted name of a callee (`a.b.c`, optional links included); none for other callees.
std::optional<std::vector<std::string_view>> callee_name_chain(const Syntax& s, TSNode callee);

}  // namespace aw::ts
