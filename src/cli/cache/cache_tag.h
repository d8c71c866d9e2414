// The mark a cache folder carries, and the decision of which folder the cache may use.
//
// The cache removes its older files from its folder; it may do so only in a folder it can tell
// it made. It marks each folder it makes or adopts with a cache directory tag, which backup
// tools also honour:
//
//   CACHEDIR.TAG = "Signature: 8a477f597d28d172789f06886806bc55" line-feed *comment-line
//
// A folder without the tag is adopted (and tagged) only when it is empty or holds nothing but
// this cache's own files (its manifest.json among them, and the warm graphs' folders); any other
// is refused, so that a folder of sources, or a repository's own manifest.json, is never
// written into or cleaned. The tag is renamed into place without waiting for the disk, so a
// power loss may leave the name with nothing, or a beginning of its text, or zero bytes: such a
// torn tag beside nothing but the cache's own files is taken as the cache's, whatever its
// manifest.json reads as.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace aw::cli::cache {

inline constexpr std::string_view kCacheTagName = "CACHEDIR.TAG";
// The excludes file the cache hands git beside its copy of git's index.
inline constexpr std::string_view kExcludesFileName = "git-excludes";

// Whether `folder` holds a CACHEDIR.TAG (a regular file, not a link) whose first line is the
// tag's signature.
bool is_tagged_cache_folder(const std::string& folder);

// Whether a name is one the cache gives its files: the manifest, the kept extraction and
// evaluation files and their pointers, the rendered report, the tag, the copy of git's index and
// its lock file, the excludes file given with it, and the temporaries "{name}.{pid}.{token}.tmp"
// of each.
bool is_cache_file_name(std::string_view name);

// Whether a name is that of a copy of git's index the cache keeps for git's untracked cache,
// "git-index-" and 16 lowercase hexadecimal digits (its lock file, ".lock" after it, is none).
bool is_index_copy_name(std::string_view name);

// Makes `folder` (missing folders made, as the confined writer makes them for `cwd`) the
// cache's, or finds it so: a tagged folder is taken; an untagged one that is empty or holds only
// the cache's own files, a manifest.json of its own or a torn tag among them, is tagged. Fails (kConfig)
// naming the folder and a file that is not the cache's; or with the confined writer's refusal.
Status claim_cache_folder(const std::string& cwd, const std::string& folder);

}  // namespace aw::cli::cache
