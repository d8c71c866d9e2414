// The import error's texts and the importers' file-system helpers.
#include "cli/commands/import/types.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/byte_order_mark.h"
#include "base/file_io.h"
#include "base/message_text.h"
#include "base/utf8.h"

namespace aw::cli {

namespace fs = std::filesystem;

// Builds the wording of import errors and answers file-system questions for the importers. The
// factories of ImportError fix the kind, and text() picks the sentence from it. The
// std::filesystem calls use the std::error_code overloads, so a missing or unreadable path becomes
// false, an empty list or the unchanged path instead of an exception. WayDown records the real
// paths of entered folders to stop a walk from going round through a link.
ImportError ImportError::read(std::string path, std::string message) {
  return ImportError{Kind::kRead, std::move(path), std::move(message)};
}
ImportError ImportError::parse(std::string path, std::string message) {
  return ImportError{Kind::kParse, std::move(path), std::move(message)};
}
ImportError ImportError::sentence(std::string text) {
  return ImportError{Kind::kMessage, {}, std::move(text)};
}

std::string ImportError::text() const {
  // The path is often the one --from gave, of any length: it is quoted cut.
  switch (kind) {
    case Kind::kRead:
      return fmt::format("cannot read {}: {}", base::echoed_input(path), message);
    case Kind::kParse:
      return fmt::format("{} does not parse: {}", base::echoed_input(path), message);
    case Kind::kMessage:
      return message;
  }
  return message;
}

Result<std::string> read_utf8_file(const std::string& path) {
  AW_TRY(std::string text, base::read_file(path));
  if (!base::is_valid_utf8(text)) {
    return fail(ErrorKind::kIo, "stream did not contain valid UTF-8");
  }
  // The mark is itself valid UTF-8, so it passes the check above and has to be dropped separately.
  base::drop_byte_order_mark(text);
  return text;
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::vector<std::string> list_folder_sorted(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? "." : folder, ec);
  if (ec) {
    return {};
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      break;
    }
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    // An empty folder is listed as "." but its names stay bare: "a.json", not "./a.json".
    out.push_back(folder.empty() ? name : (fs::path(folder) / name).string());
  }
  return out;
}

std::string canonicalize_or_keep(const std::string& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) {
    return path;
  }
  return real.string();
}

std::optional<WayDown> WayDown::enter(const std::string& folder) const {
  std::error_code ec;
  fs::path real = fs::canonical(folder.empty() ? "." : folder, ec);
  // A folder that cannot be resolved is compared by the text it was given as.
  std::string key = ec ? folder : real.string();
  for (const Step* s = last_.get(); s != nullptr; s = s->parent.get()) {
    if (s->real == key) {
      return std::nullopt;
    }
  }
  WayDown next;
  // The new step points back at this way down, which stays unchanged, so sibling folders can share
  // the same ancestors.
  next.last_ = std::make_shared<const Step>(Step{std::move(key), last_});
  return next;
}

}  // namespace aw::cli
