// Framework names, package lookup and package licences.
#include "extract-dotnet/discover/packages.h"

#include <array>
#include <cstdlib>

#include "base/text.h"
#include "extract-dotnet/discover/paths.h"

namespace aw::dotnet {

namespace {

// Decides whether a name belongs to the platform, finds the package entry that covers a name, and
// reads a package's id and licence from the local packages folder. The licence path goes from a
// PackageRef to a lower-case file path, then through the text and XML readers to the first
// matching element. A step that fails on the way yields empty facts, not an error.
constexpr std::array<std::string_view, 3> kFrameworkNames = {"system", "mscorlib", "netstandard"};
// Compared with a lower-cased name, so entries must be lower case. The dot in "system." keeps
// "Systematic" out, while "windowsbase" has none and also accepts "WindowsBaseExtra".
constexpr std::array<std::string_view, 4> kFrameworkPrefixes = {"system.", "microsoft.",
                                                                "windowsbase", "presentation"};

// Whether a name or version read from the repository could reach outside the package folder.
bool leaves_folder(std::string_view part) {
  // An empty part counts too, because join_path drops it and the path would lose a level.
  if (part.empty() || part.find('/') != std::string_view::npos ||
      part.find('\\') != std::string_view::npos) {
    return true;
  }
  return part == "..";
}

}  // namespace

bool is_framework_reference(std::string_view name) {
  std::string lower = ascii_lower(name);
  for (std::string_view n : kFrameworkNames) {
    if (lower == n) {
      return true;
    }
  }
  for (std::string_view p : kFrameworkPrefixes) {
    if (lower.rfind(p, 0) == 0) {
      return true;
    }
  }
  return false;
}

const PackageRef* find_package_ignoring_case(std::string_view name,
                                             const std::vector<PackageRef>& packages) {
  // Exact matches get a full pass first, so a shorter prefix listed earlier cannot win over them.
  for (const PackageRef& p : packages) {
    if (equals_ignoring_ascii_case(p.name, name)) {
      return &p;
    }
  }
  const PackageRef* best = nullptr;
  for (const PackageRef& p : packages) {
    std::size_t n = p.name.size();
    // The length test guards the read of name[n]. The dot lets "Serilog" cover "Serilog.Sinks" but
    // not "Serilogger", and >= makes the later of equal lengths win.
    if (n < name.size() && name[n] == '.' && equals_ignoring_ascii_case(p.name, name.substr(0, n)) &&
        (best == nullptr || n >= best->name.size())) {
      best = &p;
    }
  }
  return best;
}

std::optional<std::filesystem::path> nuget_packages_folder() {
  // A variable set to the empty string still counts and gives an empty path; only an unset one
  // falls back to HOME.
  if (const char* packages = std::getenv("NUGET_PACKAGES")) {
    return std::filesystem::path(packages);
  }
  if (const char* home = std::getenv("HOME")) {
    return join_path(std::filesystem::path(home), ".nuget/packages");
  }
  return std::nullopt;
}

std::optional<std::string> read_nuspec_license(const PackageRef& package,
                                               const std::optional<std::filesystem::path>& folder) {
  return read_nuspec(package, folder).license;
}

NuspecFacts read_nuspec(const PackageRef& package,
                        const std::optional<std::filesystem::path>& folder) {
  NuspecFacts out;
  if (!folder || !package.version) {
    return out;
  }
  std::string name = ascii_lower(package.name);
  std::string version = ascii_lower(*package.version);
  // Must come before the path is built, as join_path would let an absolute part replace the
  // folder.
  if (leaves_folder(name) || leaves_folder(version)) {
    return out;
  }
  std::filesystem::path file = join_path(
      join_path(join_path(*folder, fs::path(name)), fs::path(version)), fs::path(name + ".nuspec"));
  DiscoveryResult<std::string> text = read_text_file(file);
  if (!text.has_value()) {
    return out;
  }
  XmlParse parsed = parse_xml(*text);
  if (!parsed.document) {
    return out;
  }
  out.id = nuspec_element_text(*parsed.document, "id");
  out.license = nuspec_element_text(*parsed.document, "license");
  // Also reached when the license element exists but is blank, as blank text is returned as none.
  if (!out.license) {
    out.license = nuspec_element_text(*parsed.document, "licenseUrl");
  }
  return out;
}

std::optional<std::string> nuspec_element_text(const XmlDocument& document,
                                               std::string_view name) {
  pugi::xml_node top = *document.doc;
  // Visits elements at any depth. The first one with the name settles the result: if it is blank,
  // later ones are not tried.
  for (pugi::xml_node node = top.first_child(); node; node = next_in_document_order(node, top)) {
    if (node.type() == pugi::node_element && local_name(node) == name) {
      std::optional<std::string> text = first_child_text(node);
      if (!text) {
        return std::nullopt;
      }
      std::string_view trimmed = base::trim_unicode_white_space(*text);
      if (trimmed.empty()) {
        return std::nullopt;
      }
      return std::string(trimmed);
    }
  }
  return std::nullopt;
}

}  // namespace aw::dotnet
