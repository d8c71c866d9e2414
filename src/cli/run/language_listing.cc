// The language listing of `cruise --info`.
#include "cli/run/language_listing.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>

#include "cli/run/cruise_options.h"
#include "cli/run/scans.h"
#include "extract-python/layout.h"

namespace aw::cli::run {

std::string render_languages_in_use(const RunContext& context,
                                    const config::Configuration& configuration,
                                    const std::vector<std::string>& paths) {
  // An empty working directory becomes "." for the layout read and the solution search, while the
  // two enabled checks get it unchanged.
  const std::string folder = context.cwd.empty() ? std::string(".") : context.cwd;
  std::string out = "\nLanguages in use here:\n";
  out += fmt::format(
      "  TypeScript and JavaScript: .js .mjs .cjs .jsx .ts .tsx .mts .cts; read under {}\n",
      paths.empty() ? std::string(".") : fmt::format("{}", fmt::join(paths, ", ")));

  if (python_enabled(context.cwd, configuration)) {
    // Python can be in use through its project files alone, with no languages.python block;
    // default options then stand in, and unset stubs count as off.
    const config::PythonOptions options = configuration.python.value_or(config::PythonOptions{});
    const std::string extensions = options.stubs.value_or(false) ? ".py .pyi" : ".py";
    py::LayoutResult layout = py::read_python_project_layout(folder, options.roots);
    // A layout that cannot be read still counts as Python in use: the line keeps the extensions
    // and gives the error's path and message in place of the roots.
    if (const auto* read = std::get_if<py::PythonProjectLayout>(&layout)) {
      out +=
          fmt::format("  Python: {}; import roots {}\n", extensions, fmt::join(read->roots, ", "));
    } else {
      const auto& error = std::get<py::LayoutError>(layout);
      out += fmt::format("  Python: {}; import roots unknown: {}: {}\n", extensions, error.path,
                         error.message);
    }
  } else {
    out +=
        "  Python: not in use; it is read when the folder holds pyproject.toml, setup.cfg or "
        "setup.py, or the configuration has a languages.python block\n";
  }

  if (dotnet_enabled(context.cwd, configuration)) {
    const config::DotnetOptions options = configuration.dotnet.value_or(config::DotnetOptions{});
    std::vector<std::string> solutions;
    // A configured solution is printed as written and the folder is not searched. Otherwise each
    // solution found is cut down to its file name.
    if (options.solution) {
      solutions.push_back(*options.solution);
    } else {
      for (const std::string& path : list_files_with_extensions(folder, {"sln", "slnx"})) {
        solutions.push_back(std::filesystem::path(path).filename().string());
      }
    }
    // With a.sln and b.slnx found this reads "a.sln, b.slnx". It falls back to the projects when
    // .NET is in use but no solution is configured or found.
    const std::string of = solutions.empty() ? std::string("the projects under .")
                                             : fmt::format("{}", fmt::join(solutions, ", "));
    // Only kSource selects the source wording; any other mode is described as compiled.
    if (options.mode == config::ExtractionMode::kSource) {
      out += fmt::format("  C# and .NET: .cs files (source mode) of {}\n", of);
    } else {
      out += fmt::format(
          "  C# and .NET: built assemblies .dll with their portable .pdb (compiled mode) of {}\n",
          of);
    }
  } else {
    out +=
        "  C# and .NET: not in use; it is read when the folder holds a .sln or .slnx file, or the "
        "configuration has a languages.dotnet block\n";
  }
  return out;
}

}  // namespace aw::cli::run
