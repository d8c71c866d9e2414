// The keys that name what a kept result was made from: framed digests, the configuration hash,
// the extraction key, the watched configuration files and the slash path texts they use.
// Nothing here fails: unreadable files count as empty, paths that cannot be made canonical are
// used as given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sha256.h"
#include "cli/run/config_loading.h"

namespace aw::cli::cache {

// One SHA-256 over (name, value) pairs, each fed as the name's length (u64 big-endian), the
// name, the value's length and the value; the lengths keep ("ab","c") apart from ("a","bc").
class FramedDigest {
 public:
  void add(std::string_view name, std::string_view value);
  // The 64 lower-case hexadecimal digits; the object is spent.
  std::string finish_hex();

 private:
  base::Sha256 sha_;
};

// The path as UTF-8 text (invalid bytes become U+FFFD) with every backslash turned into "/".
std::string path_to_slash_string(std::string_view path);

// The path's slash text relative to `root` (compared component by component; the empty text
// for the root itself). Outside the root the canonical path is tried; failing that, the path
// keeps its full form.
std::string make_relative_slash_path(const std::string& path, const std::string& root);

// The configuration's recorded source files relative to the root, sorted byte-wise.
std::vector<std::string> list_configuration_sources(
    const run::EffectiveConfiguration& configuration, const std::string& root);

// A framed digest of the recorded source files' paths and bytes, or of the merged document
// when none were recorded; 64 hexadecimal digits.
std::string hash_configuration(const run::EffectiveConfiguration& configuration,
                               const std::string& root);

// "sha256:" and the framed digest of every setting that shapes an extraction. `virtual_env`
// is the environment's VIRTUAL_ENV (none when unset).
std::string compute_extraction_key(const run::EffectiveConfiguration& configuration,
                                   const std::string& root,
                                   const std::string& start_folder,
                                   const std::vector<std::string>& input_paths,
                                   const std::optional<std::string>& virtual_env);

// The candidate package-manager, project and tool configuration files, present or not: 15
// fixed names and the folder's .sln/.slnx/.csproj files for the root and then the start
// folder, then the tsConfig, webpackConfig and babelConfig file names of the options. Not
// sorted; repeats remain.
std::vector<std::string> collect_config_file_stamps(
    const std::string& root,
    const std::string& start_folder,
    const run::EffectiveConfiguration& configuration);

// The canonical form of a path (realpath), or none.
std::optional<std::string> canonical_path(const std::string& path);
// The slash text of what follows `root` in `path`, when `path` lies under it by components.
std::optional<std::string> remainder_under(std::string_view path, std::string_view root);
// The path's parent folder by text ("a/b" gives "a", "/a" gives "/"), none for a bare name.
std::optional<std::string> parent_folder(std::string_view path);

}  // namespace aw::cli::cache
