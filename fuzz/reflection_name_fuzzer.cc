// Fuzzes reflection type names: splitting any text into name, arguments and assembly, and
// resolving it with its nested arguments against a small index.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"
#include "extract-dotnet/codelayer/type_reference.h"

namespace {

// An empty text counts as trimmed; testing that first also keeps front() and back() from being
// called on an empty view.
bool is_trimmed(std::string_view s) {
  return s.empty() ||
         (s.front() != ' ' && s.back() != ' ' && s.front() != '\t' && s.back() != '\t');
}

// Depth of the argument tree, walked with an explicit stack.
std::size_t depth_of(const aw::dotnet::TypeUse& use) {
  // Each entry pairs a node with its own depth, the root being 1, so a type without arguments
  // yields 1 and Box[Box[A]] yields 3.
  std::vector<std::pair<const aw::dotnet::TypeUse*, std::size_t>> stack{{&use, 1}};
  std::size_t deepest = 0;
  while (!stack.empty()) {
    // Copied out, since pop_back destroys the entry.
    auto [at, d] = stack.back();
    stack.pop_back();
    deepest = d > deepest ? d : deepest;
    for (const aw::dotnet::TypeUse& a : at->arguments) {
      stack.emplace_back(&a, d + 1);
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::dotnet;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ReflectionTypeName parsed = parse_reflection_type_name(text);
  if (!aw::base::is_valid_utf8(parsed.name) || !is_trimmed(parsed.name)) {
    __builtin_trap();
  }
  for (const std::string& a : parsed.arguments) {
    if (!aw::base::is_valid_utf8(a) || !is_trimmed(a)) {
      __builtin_trap();
    }
  }
  // A missing assembly name is accepted; one that is present must be non-empty and hold no comma.
  if (parsed.assembly_name &&
      (parsed.assembly_name->empty() || parsed.assembly_name->find(',') != std::string::npos)) {
    __builtin_trap();
  }

  // Built once and never freed: each input's index holds references to these two models, whose
  // names differ only in case.
  static const TypeModel* const models = [] {
    auto* m = new TypeModel[2];
    m[0].identity.name = "Lib";
    m[1].identity.name = "LIB";
    return m;
  }();
  TypeIndex index;
  index.models = {std::cref(models[0]), std::cref(models[1])};
  // Sized before the writes below; slot i belongs to models[i].
  index.types_by_name.resize(2);
  index.types_by_name[0]["Ns.Box`1"] = 1;
  index.types_by_name[1]["A"] = 1;
  index.assemblies_by_name = {{"lib", 0}};
  TypeUse use = resolve_reflection_type(index, text, 0);
  // With the root counted as 1, at most sixteen levels of arguments may nest below it.
  if (depth_of(use) > 17) {
    __builtin_trap();
  }
  (void)resolve_type_name_literal(index, text);
  return 0;
}
