// The sources only the Node sidecar reads.
#include "extract-ts/sidecar_paths.h"

#include <algorithm>

#include "base/utf8.h"

namespace aw::ts {

namespace {

// The result is a view into `path`, without the dot, and lives no longer than the path's bytes.
// Cutting at the last slash first keeps a directory's dot out of it: "a.b/c" gives an empty view.
std::string_view last_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return {};
  }
  return name.substr(dot + 1);
}

}  // namespace

bool is_sidecar_source_path(std::string_view path) {
  // The last extension of "x.coffee.md" is "md", which the list below does not hold, so the double
  // extension is tested on the whole path.
  if (path.size() > 9 && path.ends_with(".coffee.md")) {
    return true;
  }
  const std::string_view ext = last_extension(path);
  return ext == "ls" || ext == "csx" || ext == "cjsx" || ext == "coffee" || ext == "litcoffee";
}

std::string csx_hint(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.substr(dot + 1) != "csx") {
    return {};
  }
  return "; a .csx file may be a C# script (dotnet-script) rather than CoffeeScript JSX: if it "
         "is, exclude it with options.exclude (for example `exclude: {path: \"\\\\.csx$\"}`) or "
         "--exclude \"\\.csx$\"";
}

std::string needs_sidecar_warning(std::string_view path) {
  // The converted copy serves the hint alone: the warning's text does not show the path. Its
  // backslashes become slashes because `csx_hint` splits at "/" only.
  std::string text = base::utf8_lossy(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return "unsupported-file-needs-sidecar: CoffeeScript and LiveScript are extracted by the Node "
         "sidecar (ADR-0017), which is not enabled; run with `--sidecar node`, or exclude the "
         "file" +
         csx_hint(text);
}

}  // namespace aw::ts
