// What a module declares and exports, read once from its top-level statements: ES module
// exports, TypeScript namespaces and CommonJS assignments to `module.exports` and `exports`.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "extract-ts/code_records.h"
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

// The sets of names are only looked in, never listed: they are kept in no order.
struct ModuleDeclarations {
  std::vector<ExportEntry> exports;
  std::vector<ExportBinding> bindings;
  std::unordered_set<std::string> declared;
  std::map<std::string, ImportBinding> import_bindings;
  std::unordered_set<std::string> exported_names;
  std::unordered_set<std::string> exported_paths;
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

}  // namespace aw::ts
