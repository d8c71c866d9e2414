// Fuzzes the C# test importer's services on arbitrary text: the parse and child lists over the
// whole tree, node texts, escape sequences, attribute names, and the project-file searches.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cli/commands/import/cs_project.h"
#include "base/result.h"
#include "cli/commands/import/cs_syntax.h"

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
  return 0;
}
