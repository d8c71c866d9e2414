// The walk of one module's declarations into its code records: written names turned into
// references, functions, type aliases, enums, classes and interfaces into types, class and
// interface bodies into members. No walk recurses on the depth of the input.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract-ts/file_code.h"
#include "extract-ts/parser.h"
#include "extract-ts/syntax.h"

namespace aw::ts {

// A number for each declaring type's full name, which the keys of its members hold in its
// place: the same over all runs of one module.
struct MemberTypes {
  KeyNumbers numbers;
  std::size_t count = 0;
  // Beside each member of the module, in order: its type's number, the member of that type made
  // before it, and whether it is static. A type's members are found by following these back
  // from its last one (most types have a few); once a type has many, every member is keyed in
  // the state's `members_by_key` and found there from then on.
  struct Entry {
    std::uint32_t type = 0;
    std::uint32_t previous = 0;
    std::uint32_t name_hash = 0;  // of the member's name: most names followed differ in it
    bool is_static = false;
  };
  std::vector<Entry> entries;
  std::vector<std::uint32_t> last;  // by type number: its last member, or `kNoMember`
  bool keyed = false;
  static constexpr std::uint32_t kNoMember = UINT32_MAX;
};

// The module walk's view of the syntax tree; the state holds the source the nodes index.
struct ModuleWalk {
  ModuleWalkState& state;
  const Syntax& syntax;
  MemberTypes& member_types;
  bool file_shared = false;  // the state's `shared_file` is the module's path
  // The offsets of the source's `@` signs (every decorator starts with one), in order; found
  // the first time a walk asks whether a range holds one.
  std::vector<std::uint32_t> at_signs;
  bool at_signs_found = false;
};

// References of written names, as far as the module itself knows them.
NameReference resolve_dotted_name(ModuleWalkState& state,
                                  const std::vector<std::string>& segments,
                                  std::uint32_t offset);
NameReference type_name_reference(ModuleWalk& walk, TSNode type_name);
NameReference member_chain_reference(ModuleWalk& walk, TSNode expression);
// Appends one dependency per type reference written anywhere inside `type`, in source order.
void collect_type_dependencies(ModuleWalk& walk,
                               TSNode type,
                               std::string_view kind,
                               std::vector<PendingDependency>& out);
// Appends the listed names to the type-parameter scope; gives the scope's former length.
std::size_t push_type_parameters(ModuleWalk& walk, TSNode type_parameters);

// One text per parameter (its annotation's type text, empty without one); the empty list when
// no parameter is annotated.
std::vector<std::string> parameter_type_texts(const Syntax& syntax, TSNode parameters);

// One attribute per decorator (in order) with the target text; appends their "attribute"
// dependencies to `out` in the same order.
void decorators_to_attributes(ModuleWalk& walk,
                              const std::vector<TSNode>& decorators,
                              std::string_view target,
                              std::vector<PendingDependency>& out);

void walk_module_statements(ModuleWalk& walk, const std::vector<TSNode>& statements);
// The type parameters and the body of a class (null where it has none).
struct ClassParts {
  TSNode type_parameters;
  TSNode body;
};
// `exported_by` is the class node's parent when that is an export statement, else null: the
// decorators written before `export` are the class's too. `parts` are looked up when not given.
void walk_class_declaration(ModuleWalk& walk,
                            TSNode class_node,
                            const std::string& name,
                            const std::string& qualified_name,
                            std::uint32_t offset,
                            std::string_view visibility,
                            const std::optional<std::string>& enclosing,
                            TSNode exported_by,
                            const std::optional<ClassParts>& parts = std::nullopt);
void walk_interface_declaration(ModuleWalk& walk, TSNode interface_node);

// The code records of one parsed module: exports and import bindings, then the walk. None
// without a module path.
std::optional<FileCode> build_file_code(const ParseTree& tree,
                                        const SourceType& type,
                                        std::string_view module_path);
// The same with the tree's line index made already.
std::optional<FileCode> build_file_code(const ParseTree& tree,
                                        const SourceType& type,
                                        std::string_view module_path,
                                        const LineIndex& lines);

// What one run of a module's top-level statements declares, over its own imports only.
struct RunDeclarations {
  ModuleDeclarations declarations;
  std::size_t types = 0;  // the top-level declarations that make a type
};
// Reads the tree only: runs of one module may be declared at once.
RunDeclarations declare_run(const ParseTree& tree);

// The code records of one module built from runs of its top-level statements, each parsed on
// its own with offsets of its own: the declarations of every run are added, then every run
// walked, both in text order. With one run, the whole text, this is `build_file_code`.
class FileCodeBuilder {
 public:
  FileCodeBuilder(const SourceType& type, std::string_view module_path);
  void add(RunDeclarations run);
  // After the last `add`. False when the runs may give other records than the whole text: a
  // name that is imported was also declared (its run did not know the import).
  bool finish_declarations();
  // `lines` indexes the run's text with the whole text's lines.
  void walk(const ParseTree& tree, const LineIndex& lines);
  FileCode finish();

 private:
  ModuleWalkState st_;
  MemberTypes member_types_;
  std::size_t declared_types_ = 0;
};

}  // namespace aw::ts
