// Loading a configuration from a file or a text.
#include "config/load.h"

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "base/file_io.h"
#include "base/folder_listing.h"
#include "base/utf8.h"
#include "config/configuration_error.h"
#include "config/layout.h"
#include "config/loader.h"
#include "config/source_set.h"

namespace aw::config {

namespace fs = std::filesystem;

namespace {

// The canonical path, or the operating system's reason.
Result<std::string> canonical_path(const std::string& path) {
  // A C string ends at its first NUL, so a system call would take `a.yaml\0x` as `a.yaml` and
  // could resolve a file other than the one named.
  if (path.find('\0') != std::string::npos) {
    return fail("file name contained an unexpected NUL byte");
  }
  int error = 0;
  std::optional<std::string> resolved = base::real_path(path, &error);
  if (!resolved) {
    return fail(base::os_error_text(error));
  }
  return std::move(*resolved);
}

std::string parent_folder(const std::string& path) {
  // A bare file name has an empty parent, which would not work as a folder name: `a.yaml` gives
  // `.`, while `/r/a.yaml` gives `/r`.
  std::string parent = fs::path(path).parent_path().native();
  return parent.empty() ? std::string(".") : parent;
}

std::string last_component(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The warnings on the file's own text come before those on what it says.
void add_text_warnings(Configuration& config, const std::vector<std::string>& warnings) {
  std::vector<CompatFinding> found;
  for (const std::string& w : warnings) {
    found.push_back(CompatFinding{w, std::nullopt});
  }
  // The findings are gathered first and inserted as one block, which keeps the warnings in their
  // own order. Inserting them singly at the front would reverse them.
  config.compat_findings.insert(config.compat_findings.begin(), found.begin(), found.end());
}

}  // namespace

Result<Configuration> load_configuration_from_path(const std::string& path,
                                                   const LoadOptions& options) {
  Result<std::string> canonical = canonical_path(path);
  if (!canonical) {
    return unreadable_error(path, canonical.error().message);
  }
  // The folder comes from the canonical path, so for a link the root search and the folder handed
  // to the builder start beside the target, not beside the link.
  const std::string folder = parent_folder(*canonical);
  const std::string root = options.root ? *options.root : find_repository_root(folder);
  const ConfigurationFormat format =
      config_format_from_path(*canonical).value_or(ConfigurationFormat::kJavaScript);
  AW_TRY(LoadedFile loaded,
         load_configuration_file(*canonical, format, root, sandbox_settings(options)));
  // Only `loaded.value` is moved from; `loaded.sources` and `loaded.warnings` stay usable and are
  // read further down.
  AW_TRY(model::JsonObject object,
         require_configuration_object(std::move(loaded.value), *canonical));
  ConfigurationKind kind = options.kind;
  // A kind chosen by the caller wins, and the file name is consulted only when none was chosen. A
  // name that is not valid UTF-8 leaves the kind undecided, so the layout is settled from the
  // content of the object.
  if (kind == ConfigurationKind::kUndecided) {
    const std::string name = last_component(*canonical);
    if (base::is_valid_utf8(name)) {
      kind = classify_configuration_file(name);
    }
  }
  AW_TRY(ResolvedLayout layout, resolve_configuration_layout(std::move(object), kind));
  std::vector<fs::path> sources;
  for (const std::string& source : loaded.sources) {
    // `add_source` keeps the list in path order and without duplicates, which a plain append would
    // not.
    add_source(sources, source);
  }
  BuildContext context;
  context.native = layout.native;
  context.config_folder = folder;
  context.repository_root = root;
  context.strict_compat = options.strict_compat;
  context.options = options;
  // The builder also receives `sources`, so the list may be moved into the result only after this
  // call.
  AW_TRY(Configuration config, build_configuration(std::move(layout.object), context, sources));
  add_text_warnings(config, loaded.warnings);
  config.path = *canonical;
  config.sources = std::move(sources);
  config.config_via_node = options.config_via_node;
  return config;
}

Result<Configuration> load_configuration_from_text(std::string_view text,
                                                   ConfigurationFormat format,
                                                   const std::string& folder,
                                                   const LoadOptions& options) {
  const std::string root = options.root ? *options.root : find_repository_root(folder);
  const std::string name = (fs::path(folder) / "<stdin>").native();
  std::vector<std::string> warnings;
  AW_TRY(model::JsonValue value,
         parse_configuration_text(text, format, name, root, sandbox_settings(options), &warnings));
  AW_TRY(model::JsonObject object, require_configuration_object(std::move(value), name));
  // There is no file name to classify, so the caller's kind is passed on as it is, undecided
  // included.
  AW_TRY(ResolvedLayout layout, resolve_configuration_layout(std::move(object), options.kind));
  BuildContext context;
  context.native = layout.native;
  context.config_folder = folder;
  context.repository_root = root;
  context.strict_compat = options.strict_compat;
  context.options = options;
  // The builder needs a list to work with, but a text load reports no sources, so this one is
  // dropped, along with any extended files in it.
  std::vector<fs::path> discarded;
  AW_TRY(Configuration config, build_configuration(std::move(layout.object), context, discarded));
  add_text_warnings(config, warnings);
  // `path`, `sources` and `config_via_node` keep their defaults, even when the options turn the
  // Node switch on.
  return config;
}

}  // namespace aw::config
