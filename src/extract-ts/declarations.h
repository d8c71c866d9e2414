// What a module declares and exports, read once from its top-level statements: ES module
// exports, TypeScript namespaces and CommonJS assignments to `module.exports` and `exports`.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract-ts/code_records.h"
#include "extract-ts/import_statements.h"
#include "extract-ts/syntax.h"

namespace aw::ts {

// A local name exported under another (`export { a as b }`, `exports.b = a`).
struct ExportBinding {
  std::string local;
  std::string exported;
  friend bool operator==(const ExportBinding&, const ExportBinding&) = default;
};

// A name bound by an import or a require call.
struct ImportBinding {
  std::string specifier;
  ImportedName imported;
  friend bool operator==(const ImportBinding&, const ImportBinding&) = default;
};

// A set of names: the names in the order they came, and a table of their places by hash (open
// addressing, at most half full), so that adding one makes no room of its own.
class NameSet {
 public:
  using const_iterator = std::vector<std::string>::const_iterator;
  // The hash a name is placed by.
  static std::size_t hash(std::string_view name);
  // Adds a name the set lacks; whether it did. The second form takes the name's `hash`.
  bool insert(std::string name);
  bool insert(std::string name, std::size_t hash);
  bool contains(std::string_view name) const;
  std::size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }
  // Adds the names of `other` that the set lacks; `other` is left empty.
  void merge(NameSet& other);
  bool empty() const { return names_.empty(); }
  std::size_t size() const { return names_.size(); }
  const_iterator begin() const { return names_.begin(); }
  const_iterator end() const { return names_.end(); }

 private:
  // Where `name` stands in the table, or the free place where it would go.
  std::size_t place_of(std::string_view name, std::size_t hash) const;
  void grow();

  std::vector<std::string> names_;
  std::vector<std::size_t> hashes_;  // of `names_`
  std::vector<std::uint32_t> places_;  // a name's index + 1, 0 where free; a power of two long
};

// The sets of names are only looked in, never listed in an output.
struct ModuleDeclarations {
  std::vector<ExportEntry> exports;
  std::vector<ExportBinding> bindings;
  NameSet declared;
  std::map<std::string, ImportBinding> import_bindings;
  NameSet exported_names;
  NameSet exported_paths;
};

// Records the statements in order; `prefix` is the dotted path of the enclosing namespaces.
// Gives how many of the statements themselves, exported or not, declare a type: a function, a
// function signature, a class, a type alias, an interface or an enum (`declare` ones too).
std::size_t collect_module_declarations(ModuleDeclarations& record,
                                        const Syntax& s,
                                        const std::vector<TSNode>& statements,
                                        const std::optional<std::string>& prefix);

// Whether a declaration at a dotted path is exported: the first part among the exported names,
// each longer prefix among the exported paths.
bool dotted_name_is_known(const ModuleDeclarations& record, std::string_view dotted_name);

// The names the top-level imports and require calls bind: default imports and `require("m")`
// give the module, namespace imports the namespace, named imports and destructured requires
// their name.
std::map<std::string, ImportBinding> collect_import_bindings(const Syntax& s,
                                                             const std::vector<TSNode>& statements);
// The same, with the record of the import statements among `statements`, names read.
std::map<std::string, ImportBinding> collect_import_bindings(const Syntax& s,
                                                             const std::vector<TSNode>& statements,
                                                             const ImportStatements& imports);

}  // namespace aw::ts
