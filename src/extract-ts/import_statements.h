// The top-level import statements of a tree, each read once and kept for the module walk, the
// binder and the import elision, which all ask the same of them.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <vector>

#include "extract-ts/syntax.h"

namespace aw::ts {

// One name an import clause binds: a default name, a namespace (`* as x`) or a specifier of
// `{ ... }`.
struct ClauseName {
  enum class Form : std::uint8_t { kDefault, kNamespace, kSpecifier };
  Form form = Form::kDefault;
  // The clause's child: the default identifier, the namespace import or the import specifier.
  TSNode part{};
  // The local name: the default identifier, the first code child of the namespace import, the
  // alias (else the name) of a specifier. Null when the specifier has neither.
  TSNode local{};
  // A specifier written with `type`.
  bool type_marked = false;
};

// What one top-level import statement holds, from one pass over its children.
struct ImportStatement {
  TSNode node{};
  bool has_error = false;
  // A `type` token among its children.
  bool type_marker = false;
  // Its named children are only its clause, require clause, strings and comments.
  bool plain = true;
  // The first named child of each kind; null without one.
  TSNode import_clause{};
  TSNode require_clause{};
  TSNode string{};
  // Its clause's names, in `ImportStatements::names` from `first_name`, once the names are read.
  std::uint32_t first_name = 0;
  std::uint32_t name_count = 0;
};

// The import statements among a tree's top-level statements, in their order.
struct ImportStatements {
  std::vector<ImportStatement> statements;
  std::vector<ClauseName> names;
  bool names_read = false;
};

// Reads the import statements among `statements`, without their names.
ImportStatements read_import_statements(const Syntax& s, const std::vector<TSNode>& statements);
// Reads the names of every statement's clause into `imports`, once.
void read_imported_names(const Syntax& s, ImportStatements& imports);

// Steps through the import statements of a tree alongside a walk over its top-level nodes:
// `at(stmt)` gives the record of an import statement met in order.
class ImportCursor {
 public:
  explicit ImportCursor(const ImportStatements& imports) : imports_(imports) {}
  const ImportStatement& at(TSNode stmt);

 private:
  const ImportStatements& imports_;
  std::size_t next_ = 0;
};

}  // namespace aw::ts
