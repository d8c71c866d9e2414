// Reading the top-level import statements of a tree once for every walk that asks about them.
#include "extract-ts/import_statements.h"

#include "base/result.h"
#include "extract-ts/expressions.h"

namespace aw::ts {

// Import statements are read in two stages. The first records each statement's flags and parts in
// source order; the second appends the names of all clauses to one shared vector and gives each
// record a range into it. Until that second stage has run, a record's `name_count` is 0 even when
// its clause binds names. The cursor pairs records with a walk by start position, so it depends on
// the order the first stage keeps.
ImportStatements read_import_statements(const Syntax& s, const std::vector<TSNode>& statements) {
  ImportStatements out;
  std::vector<TSNode> children;
  for (TSNode stmt : statements) {
    if (s.kind(stmt) != Kind::kImportStatement) {
      continue;
    }
    ImportStatement r;
    r.node = stmt;
    r.has_error = ts_node_has_error(stmt);
    // A `type` token is rarely there, and mostly ruled out by the statement's text alone.
    r.type_marker = s.has_child(stmt, Kind::kTypeKw);
    s.named_children_into(stmt, children);
    for (TSNode c : children) {
      switch (s.kind(c)) {
        case Kind::kImportClause:
          r.import_clause = is_null(r.import_clause) ? c : r.import_clause;
          break;
        case Kind::kImportRequireClause:
          r.require_clause = is_null(r.require_clause) ? c : r.require_clause;
          break;
        case Kind::kString:
          r.string = is_null(r.string) ? c : r.string;
          break;
        case Kind::kComment:
        case Kind::kHtmlComment:
          break;
        // Import attributes end up here: `with { type: 'json' }` makes the statement not plain.
        default:
          r.plain = false;
          break;
      }
    }
    out.statements.push_back(r);
  }
  return out;
}

void read_imported_names(const Syntax& s, ImportStatements& imports) {
  if (imports.names_read) {
    return;
  }
  // Set before reading, so a repeated call cannot append the same names twice.
  imports.names_read = true;
  std::vector<TSNode> parts;
  std::vector<TSNode> specifiers;
  for (ImportStatement& r : imports.statements) {
    // Set before the clause is tested, so `import 'm'` still gets a valid, empty range.
    r.first_name = static_cast<std::uint32_t>(imports.names.size());
    if (is_null(r.import_clause)) {
      continue;
    }
    s.named_children_into(r.import_clause, parts);
    for (TSNode c : parts) {
      switch (s.kind(c)) {
        case Kind::kIdentifier:
          imports.names.push_back({ClauseName::Form::kDefault, c, c, false});
          break;
        case Kind::kNamespaceImport:
          imports.names.push_back(
              {ClauseName::Form::kNamespace, c, first_code_child(s, c), false});
          break;
        case Kind::kNamedImports:
          s.named_children_into(c, specifiers);
          for (TSNode e : specifiers) {
            if (s.kind(e) != Kind::kImportSpecifier) {
              continue;
            }
            const auto [alias, name] = s.fields(e, {Field::kAlias, Field::kName});
            imports.names.push_back({ClauseName::Form::kSpecifier, e,
                                     is_null(alias) ? name : alias,
                                     s.has_child(e, Kind::kTypeKw)});
          }
          break;
        default:
          break;
      }
    }
    // With `import a, { b, c as d }` first, its range is 0 with count 3, and the next statement
    // starts at 3.
    r.name_count = static_cast<std::uint32_t>(imports.names.size()) - r.first_name;
  }
}

const ImportStatement& ImportCursor::at(TSNode stmt) {
  const std::vector<ImportStatement>& all = imports_.statements;
  // The cursor only moves forward and stops on the match, so asking for the same statement again
  // works, while going back to an earlier one fails the check below.
  while (next_ < all.size() && start_of(all[next_].node) < start_of(stmt)) {
    ++next_;
  }
  AW_CHECK(next_ < all.size() && ts_node_eq(all[next_].node, stmt));
  return all[next_];
}

}  // namespace aw::ts
