// Texts of the extraction errors.
#include "model/extract_error.h"

#include <type_traits>

#include "base/message_text.h"
#include "base/utf8.h"

namespace aw::model {

// Turns an ExtractError into text and into the general Error. The visitor picks the wording by the
// alternative held and only appends, so callers can build a longer message in one string. Both
// extract_error_text and to_error go through it, which keeps their wording the same.
void display_extract_error(const ExtractError& error, std::string& out) {
  std::visit(
      [&out](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ExtractError::NoModules>) {
          out.append(
              "no modules found under the given roots; check the paths and the exclude "
              "patterns");
          // Without this check an error with no language details would end in an empty pair of
          // parentheses.
          if (!e.looked_for.empty()) {
            out.append(" (");
            out.append(e.looked_for);
            out.append(")");
          }
        } else if constexpr (std::is_same_v<T, ExtractError::NoBuiltAssemblies>) {
          out.append("no built assemblies for ");
          out.append(base::echoed_input(base::utf8_lossy(e.path.native())));
          out.append("; run `dotnet build` first, or set languages.dotnet.configuration");
        } else if constexpr (std::is_same_v<T, ExtractError::WindowsPdb>) {
          out.append(base::echoed_input(base::utf8_lossy(e.path.native())));
          out.append(" has a Windows PDB; build with -p:DebugType=portable");
        } else if constexpr (std::is_same_v<T, ExtractError::File>) {
          out.append(base::echoed_input(base::utf8_lossy(e.path.native())));
          out.append(": ");
          out.append(e.message);
        } else {
          // The last branch takes whatever is left, so a new alternative without its own branch
          // stops the build here.
          static_assert(std::is_same_v<T, ExtractError::Io>);
          out.append(e.error.message());
        }
      },
      error.value);
}

std::string extract_error_text(const ExtractError& error) {
  std::string out;
  display_extract_error(error, out);
  return out;
}

Error to_error(const ExtractError& error) {
  // File counts as input/output too, although it carries a text and not an error code.
  const bool io = std::holds_alternative<ExtractError::File>(error.value) ||
                  std::holds_alternative<ExtractError::Io>(error.value);
  return Error{io ? ErrorKind::kIo : ErrorKind::kInvalidInput, extract_error_text(error), {}};
}

}  // namespace aw::model
