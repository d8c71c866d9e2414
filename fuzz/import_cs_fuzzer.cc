// Fuzzes the C# test importer's services on arbitrary text: the parse and child lists over the
// whole tree, node texts, escape sequences, attribute names, the project-file searches, and the
// source model with every expression it keeps rendered, copied and compared, and every base
// type resolved against the file's own index.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/commands/import/cs_project.h"
#include "cli/commands/import/cs_syntax.h"
#include "cli/commands/import/dotnet_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::cli;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)unescape_cs_escape_sequence(text);
  (void)cs_attribute_short_name(text);
  (void)read_assembly_name_element(text, "Project");
  (void)collect_msbuild_include_values(text, "PackageReference");
  (void)extension_matches(text, "cs");
  auto parsed = parse_cs_syntax_tree(text, "F.cs");
  if (auto* tree = std::get_if<CsSyntaxTree>(&parsed)) {
    std::vector<TSNode> stack = {tree->root()};
    while (!stack.empty()) {
      TSNode node = stack.back();
      stack.pop_back();
      (void)cs_node_text(text, node);
      const std::vector<TSNode> all = collect_all_children(node);
      const std::vector<TSNode> named = collect_named_children(node);
      AW_CHECK(all.size() == ts_node_child_count(node));
      AW_CHECK(named.size() == ts_node_named_child_count(node));
      stack.insert(stack.end(), all.begin(), all.end());
    }
  }
  auto model = parse_cs_for_import(text, "F.cs");
  if (auto* file = std::get_if<CsFileModel>(&model)) {
    CsTypeIndex index;
    merge_cs_source_model(index, *file, std::nullopt);
    auto check = [](const CsExpr& e) {
      (void)render_cs_expression(e);
      AW_CHECK(cs_exprs_equal(clone_cs_expr(e), e));
    };
    for (const CsTypeDecl& type : file->types) {
      for (const CsMember& member : type.members()) {
        check(member.value);
      }
      for (const CsMethod& method : type.methods()) {
        for (const CsStatement& s : method.statements) {
          check(s.target);
          check(s.value);
          check(s.expr);
        }
      }
      for (const CsTypeRef& base : type.bases()) {
        (void)resolve_dotnet_type_name(index, base, type.namespace_name(),
                                       collect_enclosing_names(type), type.usings());
      }
    }
  }
  return 0;
}
