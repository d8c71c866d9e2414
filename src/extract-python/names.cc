// Python module names and relative imports.
#include "extract-python/names.h"

#include <unicode/uchar.h>

#include <vector>

#include "base/utf8.h"

namespace aw::py {
namespace {

// ASCII is settled by the ranges, and ICU is asked only for characters beyond it.
bool is_letter(char32_t c) {
  return (c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) ||
         (c >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC));
}

bool is_numeric(char32_t c) {
  if (c < 0x80) {
    return c >= '0' && c <= '9';
  }
  // Beyond ASCII this accepts every numeric type, not just decimal digits.
  const auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return type != U_NT_NONE;
}

// Empty pieces are kept and there is at least one piece: "a//b" split at "/" gives "a", "" and
// "b". The empty piece then makes module_name_of_file refuse the path.
std::vector<std::string_view> split_dots(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(sep, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace

// Digits are refused only in first place. Keywords pass, as only characters are checked.
bool is_python_identifier(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    const auto step = base::decode_utf8_step(text, pos);
    if (!step.valid) {
      return false;
    }
    const char32_t c = step.scalar;
    const bool ok = c == '_' || is_letter(c) || (!first && is_numeric(c));
    if (!ok) {
      return false;
    }
    first = false;
    pos += step.length;
  }
  return true;
}

// "pkg/sub/mod.pyi" gives pkg.sub.mod and "pkg/__init__.py" gives pkg. An __init__ file at the top
// has no folder to name it, so it gives none.
std::optional<std::string> module_name_of_file(std::string_view path) {
  std::string_view rest;
  if (path.size() >= 3 && path.substr(path.size() - 3) == ".py") {
    rest = path.substr(0, path.size() - 3);
  } else if (path.size() >= 4 && path.substr(path.size() - 4) == ".pyi") {
    rest = path.substr(0, path.size() - 4);
  } else {
    return std::nullopt;
  }
  constexpr std::string_view kInit = "/__init__";
  if (rest == "__init__") {
    return std::nullopt;
  }
  if (rest.size() >= kInit.size() && rest.substr(rest.size() - kInit.size()) == kInit) {
    rest.remove_suffix(kInit.size());
  }
  if (rest.empty()) {
    return std::nullopt;
  }
  std::string name;
  for (const auto piece : split_dots(rest, '/')) {
    if (!is_python_identifier(piece)) {
      return std::nullopt;
    }
    if (!name.empty()) {
      name += '.';
    }
    name += piece;
  }
  return name;
}

// The first dot means the package itself and each further dot drops one piece. In a.b.c, level 2
// with module "d" keeps a.b and gives a.b.d.
std::optional<std::string> resolve_relative_import(std::string_view package,
                                                   std::uint32_t level,
                                                   std::string_view module) {
  if (level == 0) {
    return std::string(module);
  }
  if (package.empty()) {
    return std::nullopt;
  }
  auto pieces = split_dots(package, '.');
  // Keeps the unsigned subtraction below from wrapping. A level equal to the number of pieces
  // still leaves the top package.
  if (pieces.size() < level) {
    return std::nullopt;
  }
  pieces.resize(pieces.size() - level + 1);
  std::string out;
  for (const auto piece : pieces) {
    if (!out.empty()) {
      out += '.';
    }
    out += piece;
  }
  // With no module the package itself is the result, without a trailing dot.
  if (!module.empty()) {
    for (const auto piece : split_dots(module, '.')) {
      out += '.';
      out += piece;
    }
  }
  return out;
}

// Level 2 with module "a" gives "..a"; without a module only the dots remain.
std::string relative_import_text(std::uint32_t level, const std::optional<std::string>& module) {
  std::string out(level, '.');
  if (module) {
    out += *module;
  }
  return out;
}

}  // namespace aw::py
