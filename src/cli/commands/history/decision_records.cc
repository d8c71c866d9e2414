// Decision records, plans and the citations that name them.
#include "cli/commands/history/decision_records.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "base/text.h"
#include "cli/commands/relative_path.h"
#include "cli/commands/rule_catalogue.h"

namespace aw::cli {

namespace {

// Accepts ASCII digits only, whatever the locale, which matches what std::from_chars reads in
// to_u32.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The extension after the last dot; a name whose only dot is its first character has none.
std::optional<std::string_view> extension_of(std::string_view name) {
  // In "0007-a.md" the last dot is at index 6, which gives "md". The result is a view into `name`,
  // so the caller's text must outlive it.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") {
    return std::nullopt;
  }
  return name.substr(dot + 1);
}

// Keeps the same exceptions as extension_of, so a name without an extension comes back whole:
// "0003-layers.md" gives "0003-layers", while ".md" stays ".md".
std::string_view stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") {
    return name;
  }
  return name.substr(0, dot);
}

std::optional<std::uint32_t> to_u32(std::string_view digits) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first non-digit without an error, so the end check is what rejects
  // "7a". Empty text and values past 32 bits are reported through `ec`. Leading zeros are
  // accepted: "0007" gives 7.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// The entry names of a folder, sorted by bytes; nothing when it cannot be opened.
std::optional<std::vector<std::string>> sorted_entries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      // Copies the name, because the view points into the directory entry, which the next readdir
      // call may overwrite.
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  // readdir promises no order. Later lookups take the first match, so this sort is what makes a
  // token name the same file on every run.
  std::sort(names.begin(), names.end());
  return names;
}

std::string join_path(const std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() == '/') {
    return folder + std::string(name);
  }
  return folder + "/" + std::string(name);
}

// Falls back to the path as given when it cannot be resolved; the loop check in
// collect_markdown_files then compares that spelling.
std::string real_path_of(const std::string& path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? path : real.string();
}

// Matches by prefix, first on the whole stem and then without its leading digits and dashes. For
// the id "layers", "layers-and-slices" matches at once and "0003-layers" after "0003" and "-" are
// dropped. Trying the whole stem first also lets the id "0003" match.
bool names_plan(std::string_view stem, std::string_view id) {
  if (stem.starts_with(id)) {
    return true;
  }
  while (!stem.empty() && is_digit(stem.front())) {
    stem.remove_prefix(1);
  }
  while (!stem.empty() && stem.front() == '-') {
    stem.remove_prefix(1);
  }
  return stem.starts_with(id);
}

}  // namespace

// A `plan:` token without a file does not count, and neither does a row without a token.
bool is_dangling(const CitationRow& row) {
  return row.token && row.token->size() > 3 && row.token->starts_with("adr:") && !row.record;
}

std::vector<std::pair<std::uint32_t, std::string>> list_decision_records(
    const std::string& folder) {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  std::optional<std::vector<std::string>> names = sorted_entries(folder);
  if (!names) {
    return out;
  }
  for (const std::string& name : *names) {
    std::size_t digits = 0;
    while (digits < name.size() && is_digit(name[digits])) {
      ++digits;
    }
    std::optional<std::string_view> extension = extension_of(name);
    // "README.md" and "x0010.md" fail on the digit count and "0009-notes.txt" on the extension,
    // while "0008-c.MD" passes.
    if (digits == 0 || !extension || !base::equals_ignoring_ascii_case(*extension, "md")) {
      continue;
    }
    // A digit prefix too large for 32 bits, as in "99999999999-big.md", leaves the file out
    // instead of failing the listing.
    if (std::optional<std::uint32_t> number = to_u32(std::string_view(name).substr(0, digits))) {
      out.emplace_back(*number, join_path(folder, name));
    }
  }
  // The names were sorted, and the paths share the folder, so they are in path order.
  return out;
}

Status collect_markdown_files(const std::string& folder, std::vector<std::string>& files) {
  // One folder being walked. `next` is where the walk resumes in `names` once a subfolder's frame
  // is popped, which gives depth-first order without recursion.
  struct Frame {
    std::string path;
    std::string real;
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  std::optional<std::vector<std::string>> top = sorted_entries(folder);
  if (!top) {
    return fail(ErrorKind::kIo, "cannot read " + folder);
  }
  std::vector<Frame> stack;
  stack.push_back({folder, real_path_of(folder), std::move(*top), 0});
  while (!stack.empty()) {
    // This reference holds only until the push_back below, which may reallocate the stack, so
    // `frame` must not be used after it.
    Frame& frame = stack.back();
    if (frame.next == frame.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string name = frame.names[frame.next++];
    const std::string path = join_path(frame.path, name);
    struct stat st {};
    // stat follows symbolic links, so linked folders are walked too; that is why the check below
    // is needed.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      const std::string real = real_path_of(path);
      // Compares only with the folders on the current path, not with those already finished. A
      // link "a/loop" back to the top folder is skipped, but a folder reached by two separate
      // routes is walked twice.
      const bool on_the_way =
          std::any_of(stack.begin(), stack.end(), [&](const Frame& f) { return f.real == real; });
      if (on_the_way) {
        continue;
      }
      // A subfolder that cannot be read is passed over.
      if (std::optional<std::vector<std::string>> names = sorted_entries(path)) {
        stack.push_back({path, real, std::move(*names), 0});
      }
      continue;
    }
    std::optional<std::string_view> extension = extension_of(name);
    // Case matters here, unlike for records: "b.MD" is not a plan.
    if (extension && *extension == "md") {
      files.push_back(path);
    }
  }
  return {};
}

std::optional<std::string> CitationResolver::resolve(std::string_view token) const {
  if (token.starts_with("adr:")) {
    std::optional<std::uint32_t> number = to_u32(token.substr(4));
    if (!number) {
      return std::nullopt;
    }
    if (!records_) {
      records_ = list_decision_records(records_folder_.starts_with('/')
                                           ? records_folder_
                                           : join_path(working_directory_, records_folder_));
    }
    // Several records may share a number; the first in path order wins, so "adr:7" gives 0007-a.md
    // before 0007-b.md.
    for (const auto& [found, path] : *records_) {
      if (found == *number) {
        return path;
      }
    }
    return std::nullopt;
  }
  if (token.starts_with("plan:")) {
    const std::string_view id = token.substr(5);
    if (!plans_) {
      // Set before the walk, so that a failed walk leaves an empty list that counts as loaded and
      // is not tried again for the next token.
      plans_.emplace();
      if (!collect_markdown_files(join_path(working_directory_, "docs/plans"), *plans_)
               .has_value()) {
        plans_->clear();
      }
    }
    for (const std::string& path : *plans_) {
      const std::size_t slash = path.rfind('/');
      if (names_plan(stem_of(std::string_view(path).substr(slash + 1)), id)) {
        return path;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> resolve_citation(const std::string& working_directory,
                                            const std::string& records_folder,
                                            std::string_view token) {
  // Builds a new resolver for each call and so reads the folders again; to look up many tokens,
  // keep one CitationResolver.
  return CitationResolver(working_directory, records_folder).resolve(token);
}

std::vector<CitationRow> collect_citation_rows(const std::string& working_directory,
                                               const std::string& records_folder,
                                               const config::Configuration& configuration) {
  std::vector<CitationRow> rows;
  // Shared by all the rules, so its cached listings serve every token below.
  const CitationResolver resolver(working_directory, records_folder);
  for (const CatalogueEntry& entry : group_rules_by_family(configuration)) {
    std::vector<std::string> tokens =
        entry.comment ? read_decision_citations(*entry.comment) : std::vector<std::string>{};
    if (tokens.empty()) {
      rows.push_back({entry.name, entry.family, std::nullopt, std::nullopt});
      continue;
    }
    for (std::string& token : tokens) {
      // Stays empty when no file matches. The row still keeps its token, and that pairing is what
      // is_dangling looks for.
      std::optional<std::string> record;
      if (std::optional<std::string> path = resolver.resolve(token)) {
        record = canonicalize_cli_path(working_directory, *path);
      }
      // The token is moved only here, after resolve has read it.
      rows.push_back({entry.name, entry.family, std::move(token), std::move(record)});
    }
  }
  return rows;
}

}  // namespace aw::cli
