// Identity texts of assemblies and types, visibility words, the elements of referenced types,
// method display texts, and a few small text services of the assembly reader.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extract-dotnet/assembly/members.h"
#include "extract-dotnet/assembly/metadata.h"
#include "extract-dotnet/assembly/read.h"
#include "model/code_layer.h"

namespace aw::dotnet {

// "{name}, Version=a.b.c.d, Culture={culture or neutral}, PublicKeyToken={token or null}".
std::string assembly_display_name(const AssemblyIdentity& identity);

// "{full name}, {assembly display name}".
std::string assembly_qualified_type_name(std::string_view full_name,
                                         const AssemblyIdentity& identity);

// The visibility word of the three low bits of TypeDef flags.
std::string_view type_visibility_word(std::uint32_t flags);

// Where compiled mode places the elements it builds without a source position: "dotnet" only.
model::Location compiled_mode_location();

// A type element with only these four set; every optional absent, every list empty.
model::TypeElement init_code_layer_element(std::string full_name,
                                           std::string name,
                                           std::string kind,
                                           model::Location location);

// The dependency targets of a finished code layer (types first, then members, in list order),
// leaving out the excluded names and generic-parameter placeholders. Duplicates are yielded
// again. The layer and the set must outlive the iterator and not change meanwhile.
class ReferencedTypeNames {
 public:
  ReferencedTypeNames(const model::CodeLayer& layer, const std::set<std::string_view>& excluded)
      : layer_(layer), excluded_(excluded) {}

  // The next name, or nothing at the end.
  std::optional<std::string> next();

 private:
  const model::CodeLayer& layer_;
  const std::set<std::string_view>& excluded_;
  std::size_t type_ = 0;
  std::size_t member_ = 0;
  std::size_t dependency_ = 0;
};

// The element of a type that the code layer names but does not define, from the first assembly
// at `start` or later that defines it; an "unavailable" element when none does.
model::TypeElement referenced_type_element(const TypeIndex& index,
                                           std::uint64_t start,
                                           std::string_view full_name);

// "{return} {Declaring/Type}::{name}({parameters joined by ","})" then "<T>" per generic
// parameter of the method; types in display form, "?" where a rendering runs out of bounds.
std::string method_display_name(const TypeIndex& index,
                                std::uint64_t position,
                                const TypeDefinition& type,
                                const MethodDefinition& method);

// The text of `method_display_name` from its parts already rendered: the return type, the
// declaring type's full name with "/" between nested names, and the parameters.
std::string join_method_display_name(std::string_view returned,
                                     std::string_view declaring,
                                     const MethodDefinition& method,
                                     const std::vector<std::string>& parameters);

// The display text of a method definition; the same as `method_display_name`.
std::string render_method_definition_text(const TypeIndex& index,
                                          std::uint64_t position,
                                          const TypeDefinition& type,
                                          const MethodDefinition& method);

// (namespace, name) of a TypeRef or TypeDef row; two empty texts for any other table.
Md<std::pair<std::string, std::string>> read_type_row_names(const Metadata& md,
                                                            TableId table,
                                                            std::uint32_t row);

// A stream of the metadata root by name.
struct NamedStream {
  std::string_view name;
  Bytes data;
};

// The "#~" stream when there is one, else the first stream named exactly "#-".
std::optional<Bytes> select_tables_stream(std::optional<Bytes> tilde,
                                          const std::vector<NamedStream>& streams);

// The text of a char argument: empty for a surrogate code unit, else its UTF-8 encoding.
std::string char_argument_text(std::uint16_t value);

}  // namespace aw::dotnet
