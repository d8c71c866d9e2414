// What the import frame and every importer share: the import error and the small file-system
// questions the importers ask while they look at the folders beside a settings file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace aw::cli {

// The error of the `import` command and of every importer.
struct ImportError {
  enum class Kind : std::uint8_t { kRead, kParse, kMessage };
  Kind kind = Kind::kMessage;
  std::string path;     // kRead, kParse
  std::string message;  // the system's or reader's text, or the whole sentence for kMessage

  static ImportError read(std::string path, std::string message);
  static ImportError parse(std::string path, std::string message);
  static ImportError sentence(std::string text);

  // "cannot read {}: {}", "{} does not parse: {}" or the sentence.
  std::string text() const;
  friend bool operator==(const ImportError&, const ImportError&) = default;
};

// The whole file as UTF-8 text; the system's message, or "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::string& path);

// File tests that follow links and answer false on any failure.
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);

// The folder's entries (folder joined with each name) in byte order of the names; a folder
// that cannot be listed gives nothing, an entry that cannot be read is left out.
std::vector<std::string> list_folder_sorted(const std::string& folder);

// The real path of an existing path, or the path unchanged when it cannot be resolved.
std::string canonicalize_or_keep(const std::string& path);

// The real paths of the folders a walk went through to reach one folder. Entering a folder
// whose real path is already on the way down would loop through a link, so walks never do.
class WayDown {
 public:
  // The way down to `folder` through this one, or none when `folder` is already on it.
  std::optional<WayDown> enter(const std::string& folder) const;

 private:
  struct Step {
    std::string real;
    std::shared_ptr<const Step> parent;
  };
  std::shared_ptr<const Step> last_;
};

}  // namespace aw::cli
