// The C# source model of one file as the test importer sees it: type declarations with their
// namespaces, nesting and using directives, the fields and properties that carry a value, and
// methods with the few statement forms the evaluator follows. The model owns copies of every
// text, so the syntax tree can be dropped once it is built. The walks use explicit stacks;
// declarations and statements nested deeper than `kCsReadDepthLimit` levels are left out.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands/import/cs_expr.h"

namespace aw::cli {

// The using directives in scope at one point of a file.
struct CsUsings {
  std::vector<std::string> namespaces;
  std::vector<std::string> static_types;
  std::vector<std::pair<std::string, std::string>> aliases;  // (alias, target)
  friend bool operator==(const CsUsings&, const CsUsings&) = default;
};

// A field, property or constructor-assigned member whose value is known.
struct CsMember {
  std::string name;
  CsExpr value;
  std::uint64_t line = 0;
};

// One parameter as the parameter reader gives it.
struct CsParam {
  std::string name;
  std::optional<CsTypeRef> type;
  std::optional<CsExpr> default_value;
};

// A data-row attribute: its text in brackets and its argument expressions.
struct CsAttribute {
  std::string text;
  std::vector<CsExpr> arguments;
};

// A statement kept from a method body.
struct CsStatement {
  enum class Kind : std::uint8_t { kAssign, kLocal, kExpression };
  Kind kind = Kind::kExpression;
  CsExpr target;     // kAssign
  CsExpr value;      // kAssign, kLocal
  std::string name;  // kLocal
  CsExpr expr;       // kExpression
  std::uint64_t line = 0;
};

// A method, constructor, member-level local function or extension-block member.
struct CsMethod {
  std::string name;
  std::vector<CsStatement> statements;
  std::vector<std::string> parameter_names;
  std::vector<std::optional<CsTypeRef>> parameter_types;
  std::vector<std::optional<CsExpr>> parameter_defaults;
  std::vector<std::string> type_parameter_names;
  std::vector<CsAttribute> data_rows;
  std::string source_text;
  std::uint64_t line = 0;
  bool has_params_array = false;
  bool is_extension = false;
  bool is_test = false;
  // A test framework's set-up method ([SetUp], [TestInitialize], ...), run before each test.
  bool is_set_up = false;
  std::optional<std::string> skip_reason;  // a skipped test: why, as its attribute says
};

// The namespace and the using directives in force where types are declared, shared by every
// type declared there.
struct CsTypeScope {
  std::string namespace_name;  // empty: the global namespace
  CsUsings usings;
};

// What most type declarations leave empty.
struct CsTypeParts {
  std::vector<std::pair<std::string, std::uint64_t>> nesting;  // (name, arity), outermost first
  std::vector<CsTypeRef> bases;
  std::vector<std::pair<std::string, std::optional<CsTypeRef>>> primary_parameters;
  std::vector<CsMember> members;  // declared members, then constructor assignments
  std::vector<CsMethod> methods;
};

// One type declaration; the parts of a partial type stay separate records. A generated file may
// declare a million types, so the record is small: its scope is shared with the types declared
// beside it, and its parts are held apart, only when it has any. Moving the file's model keeps
// the scopes in place.
struct CsTypeDecl {
  std::string name;
  std::string_view kind;  // "class", "interface", "struct", "record", "enum" or "delegate"
  std::uint32_t arity = 0;
  std::uint32_t line = 0;              // a file is under 4 GiB
  const CsTypeScope* scope = nullptr;  // owned by the file's model; none: global, no usings

  const std::string& namespace_name() const;
  const CsUsings& usings() const;
  const std::vector<std::pair<std::string, std::uint64_t>>& nesting() const {
    return parts_or_none().nesting;
  }
  const std::vector<CsTypeRef>& bases() const { return parts_or_none().bases; }
  const std::vector<std::pair<std::string, std::optional<CsTypeRef>>>& primary_parameters() const {
    return parts_or_none().primary_parameters;
  }
  const std::vector<CsMember>& members() const { return parts_or_none().members; }
  const std::vector<CsMethod>& methods() const { return parts_or_none().methods; }
  // The parts to fill, made on first use.
  CsTypeParts& parts();

 private:
  const CsTypeParts& parts_or_none() const;
  std::unique_ptr<CsTypeParts> parts_;
};

// One file: every type declaration (nested ones before the type that encloses them) and its
// global using directives.
struct CsFileModel {
  std::vector<CsTypeDecl> types;
  std::vector<std::unique_ptr<const CsTypeScope>> scopes;  // those its types share
  CsUsings global_usings;
};

// What the declaration walk reads from and appends to.
struct CsModelContext {
  std::string_view source;
  CsFileModel* model = nullptr;
};

// Walks the named children of a `compilation_unit`, `declaration_list` or namespace body:
// using directives, namespaces and type declarations; appends to the model.
void collect_cs_type_declarations(CsModelContext& context,
                                  TSNode node,
                                  const std::string& namespace_name,
                                  const CsUsings& usings);
// Reads one type declaration, its nested types first, and appends it to the model.
void read_cs_type_declaration(CsModelContext& context,
                              TSNode node,
                              const std::string& namespace_name,
                              const CsUsings& usings,
                              const std::vector<std::pair<std::string, std::uint64_t>>& nesting);
// A `method_declaration`, `constructor_declaration` or `local_function_statement`.
CsMethod read_cs_method_declaration(std::string_view source, TSNode node);

struct CsParameterList {
  std::vector<CsParam> parameters;
  bool has_params_array = false;
};
// A `parameter_list`: its named parameters and whether the last is a `params` array.
CsParameterList read_cs_parameter_list(std::string_view source, TSNode node);
// Appends the kept statements of one statement node (blocks flattened) in source order.
void collect_cs_statements(std::string_view source,
                           TSNode node,
                           std::vector<CsStatement>& statements);
// One member per declarator of a `variable_declaration` that has a name and a value.
std::vector<CsMember> read_cs_field_declarators(std::string_view source, TSNode node);
// The members of an `extension_declaration` block, each taking the receiver as its first
// parameter; none without a named receiver.
std::vector<CsMethod> read_cs_extension_block(std::string_view source, TSNode node);

// Whether a method's attributes mark it as a test (Fact, Test, Theory, TestMethod, ...).
bool is_cs_test_attribute_name(std::string_view short_name);
// Whether an attribute's short name marks a method that sets the test class up.
bool is_cs_set_up_attribute_name(std::string_view short_name);

}  // namespace aw::cli
