// Source mode: the parallel parse stage, the kept facts stages, the inventory and the driver.
#include "extract-dotnet/source/mod.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "base/byte_order_mark.h"
#include "base/file_io.h"
#include "base/utf8.h"
#include "extract-dotnet/compiled/driver.h"
#include "extract-dotnet/discover/discovery.h"
#include "extract-dotnet/discover/paths.h"
#include "extract-dotnet/source/namespaces.h"
#include "model/path_text.h"

namespace aw::dotnet {
namespace {

// Turns the C# sources below a root folder into modules and dependencies. The driver takes its
// list of files and projects from the kept records of an earlier run if these are complete, and
// otherwise from project discovery and a folder walk. Each file then becomes a job that either
// passes its reused facts along or is read and parsed on a worker thread, after which the
// references are resolved over all files together. Files name their project by its index in the
// project table, so the table must keep its order from the inventory until the records are
// written.
constexpr std::uint32_t kMinLanguageVersion = 13;
constexpr std::uint32_t kMaxLanguageVersion = 15;

// A worker keeps its read buffer for the next file unless a large file made it larger than this.
constexpr std::size_t kKeptBufferBytes = std::size_t{4} << 20;

// The parser of one worker thread, made on its first parse.
struct ParserSlot {
  // Stays null until a parser has been made. The slot owns it, and copying is deleted because two
  // slots would delete the same parser.
  TSParser* parser = nullptr;
  ParserSlot() = default;
  ParserSlot(const ParserSlot&) = delete;
  ParserSlot& operator=(const ParserSlot&) = delete;
  ~ParserSlot() {
    if (parser != nullptr) {
      ts_parser_delete(parser);
    }
  }
};

// One slot for each thread, so no two workers ever use the same parser at once; it is released
// when its thread ends.
ParserSlot& thread_slot() {
  thread_local ParserSlot slot;
  return slot;
}

// The I/O error text: the system's description and the error number.
std::string io_error_text(int err) {
  // parse_one compares this text to recognise a missing file, so both sides must be formatted
  // here. On Linux, ENOENT gives "No such file or directory (os error 2)".
  return fmt::format("{} (os error {})", std::system_category().message(err), err);
}

// Reads the whole file into `out`, or gives the text of the failure. The buffer is the
// caller's, so that a worker reuses one for all its files. Opened without blocking and checked
// on the descriptor, so a named pipe or a device with a source's name is refused.
std::optional<std::string> read_file(const std::filesystem::path& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return io_error_text(errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved before the close, which may set errno itself.
    int err = errno;
    ::close(fd);
    return io_error_text(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::not_regular_text(st.st_mode);
  }
  // The starting size for a file that reports zero bytes, which may still have content, as files
  // under /proc do.
  std::size_t want = 65536;
  if (st.st_size > 0) {
    // One byte past the size, so that the read that finds the end needs no more room.
    want = static_cast<std::size_t>(st.st_size) + 1;
  }
  std::size_t used = 0;
  out.resize(want);
  while (true) {
    // Growing here is essential: a read into zero bytes of room returns 0, which would look like
    // the end and cut the text short. A file of 100 bytes gets 101, so after its 100 bytes there
    // is still room for the read that finds the end. Doubling is needed if the file grew meanwhile
    // or reported no size.
    if (used == out.size()) {
      out.resize(out.size() * 2);
    }
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) {
        // A signal interrupted the read before it moved any data, so the same read is tried again.
        continue;
      }
      int err = errno;
      ::close(fd);
      return io_error_text(err);
    }
    if (n == 0) {
      break;
    }
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Cuts off the unused tail, so that the caller sees exactly the bytes that were read.
  out.resize(used);
  return std::nullopt;
}

// Uses up its input: kept facts are moved out of it. The result holds the path relative to the
// root, whereas a warning names the path as it was listed.
ParseResult parse_one(const std::filesystem::path& root, ParseInput& in) {
  std::string file = relative_path_text(root, in.path);
  // Facts carried over from an earlier run are passed on without opening the file.
  if (in.kept) {
    return ParsedFile{in.project, std::move(file), std::move(*in.kept)};
  }
  thread_local std::string bytes;
  if (auto err = read_file(in.path, bytes)) {
    // A listed file that is gone when it is read was removed meanwhile: no fault of the run.
    // The read's own error tells first: the file may be back by the time it is asked again.
    struct stat st {};
    // read_file returns text and no error number, so the two errors for a missing path are
    // recognised by their text. The lstat is the second chance, for a file that vanished after
    // another kind of failure.
    if (*err == io_error_text(ENOENT) || *err == io_error_text(ENOTDIR) ||
        (::lstat(in.path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))) {
      *err = "was removed while the run read the tree; it is left out of this run";
    }
    return Warning{model::PathString(in.path.string()), std::move(*err)};
  }
  ParserSlot& slot = thread_slot();
  // When making the parser fails the slot stays null, so the next file on this thread tries again
  // and gets a warning of its own.
  if (slot.parser == nullptr) {
    auto made = make_cs_parser();
    if (auto* text = std::get_if<std::string>(&made)) {
      return Warning{model::PathString(in.path.string()),
                     fmt::format("the C# grammar could not be loaded: {}", *text)};
    }
    slot.parser = std::get<TSParser*>(made);
  }
  auto facts = facts_of_bytes(slot.parser, bytes);
  // Swapping with an empty string gives the memory back, which clear() is not bound to do. The
  // test is on capacity because a short file may follow a large one in the same buffer.
  if (bytes.capacity() > kKeptBufferBytes) {
    std::string().swap(bytes);
  }
  if (auto* message = std::get_if<std::string>(&facts)) {
    return Warning{model::PathString(in.path.string()), std::move(*message)};
  }
  return ParsedFile{in.project, std::move(file), std::move(std::get<FileFacts>(facts))};
}

}  // namespace

// Returns a parser that the caller must delete, or the text of the failure. Versions 13, 14 and 15
// pass; the range is checked first so that the message can name the version and both limits.
std::variant<TSParser*, std::string> make_parser(const TSLanguage* language) {
  std::uint32_t version = ts_language_abi_version(language);
  if (version < kMinLanguageVersion || version > kMaxLanguageVersion) {
    return fmt::format("Incompatible language version {}. Expected minimum {}, maximum {}", version,
                       kMinLanguageVersion, kMaxLanguageVersion);
  }
  TSParser* parser = ts_parser_new();
  if (!ts_parser_set_language(parser, language)) {
    // The version is in range, so the grammar has no lexer of its own that this runtime can
    // run (a grammar compiled to WebAssembly).
    ts_parser_delete(parser);
    return std::string("Language cannot be used for parsing.");
  }
  return parser;
}

std::variant<TSParser*, std::string> make_cs_parser() {
  return make_parser(tree_sitter_c_sharp());
}

// Compares whole components and not characters: with root /a/b, the path /a/b/c/d.cs gives c/d.cs,
// but /a/bc/d.cs is not below it and comes back whole. The comparison is on the text alone, so
// links and ".." are not resolved.
std::string relative_path_text(const std::filesystem::path& root,
                               const std::filesystem::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  // A trailing slash shows up as an empty last component when a path is iterated; without this
  // skip, root /a/b/ would match nothing below it.
  auto skip_empty = [](auto& it, const auto& end) {
    while (it != end && it->empty()) {
      ++it;
    }
  };
  while (true) {
    skip_empty(r, root.end());
    skip_empty(p, path.end());
    if (r == root.end()) {
      break;
    }
    if (p == path.end() || *r != *p) {
      return model::to_forward_slashes(path);
    }
    ++r;
    ++p;
  }
  std::filesystem::path rest;
  for (; p != path.end(); ++p) {
    if (!p->empty()) {
      rest /= *p;
    }
  }
  return model::to_forward_slashes(rest);
}

// Works on a parser lent by the caller and gives either the facts or a text to show as the file's
// warning.
std::variant<FileFacts, std::string> facts_of_bytes(TSParser* parser, std::string_view bytes) {
  // Valid text, the common case, is parsed where it lies; only invalid bytes are copied to
  // be mended.
  std::string mended;
  // May come to point into the mended copy, which therefore has to live until the walk is over.
  std::string_view source = bytes;
  if (!base::is_valid_utf8(bytes)) {
    mended = base::utf8_lossy(bytes);
    source = mended;
  }
  // Done after mending and for both cases, so the parser never gets the mark as the first
  // character of the source.
  source = base::without_byte_order_mark(source);
  WalkOutcome outcome = walk_cs_file(parser, source);
  if (auto* failure = std::get_if<WalkFailure>(&outcome)) {
    return *failure == WalkFailure::kNoTree ? std::string("tree-sitter returned no tree")
                                            : std::string(kTooDeepMessage);
  }
  return std::move(std::get<FileFacts>(outcome));
}

// The inputs are taken by value because parse_one moves out of them.
std::vector<ParseResult> parse_cs_files_parallel(const std::filesystem::path& root,
                                                 std::vector<ParseInput> inputs) {
  // All slots exist before the tasks start and each task writes just its own, so no lock is needed
  // and the results keep the order of the inputs, whichever file is done first.
  std::vector<ParseResult> results(inputs.size());
  tbb::parallel_for(std::size_t{0}, inputs.size(),
                    [&](std::size_t i) { results[i] = parse_one(root, inputs[i]); });
  return results;
}

// All or nothing: one path without a readable record makes the whole result none. An empty list of
// paths gives an empty list, which is not the same as none.
std::optional<std::vector<std::pair<std::string, Kept>>> read_kept_facts_parallel(
    const std::vector<std::string>& paths, const model::FileStateMap& previous) {
  std::vector<std::optional<Kept>> records(paths.size());
  std::atomic<bool> failed{false};
  tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t i) {
    // Spares the remaining tasks their reading once one has failed. Relaxed order is enough, as
    // the flag guards no other data and parallel_for returns only after its tasks have ended.
    if (failed.load(std::memory_order_relaxed)) {
      return;
    }
    auto entry = previous.find(paths[i]);
    if (entry != previous.end()) {
      records[i] = read_kept_record(entry->second);
    }
    if (!records[i]) {
      failed.store(true, std::memory_order_relaxed);
    }
  });
  if (failed.load()) {
    return std::nullopt;
  }
  std::vector<std::pair<std::string, Kept>> out;
  out.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    out.emplace_back(paths[i], std::move(*records[i]));
  }
  return out;
}

// Gives the states in the order of the files. A record that cannot be written is left out without
// an error; a later run that asks for that path finds no record and falls back to the walk.
std::vector<std::pair<std::string, model::FileState>> write_kept_facts_parallel(
    const std::vector<ParsedFile>& files,
    std::optional<CarryOver> carry,
    const std::optional<std::string>& table_holder,
    const Table& table) {
  std::vector<std::optional<model::FileState>> states(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    const ParsedFile& f = files[i];
    // A carried file gets its previous state copied as it is, which saves encoding the facts
    // again. If the previous run has no entry for it, the record is written afresh below.
    if (carry && carry->previous != nullptr && carry->carried != nullptr &&
        carry->carried->contains(f.file)) {
      auto entry = carry->previous->find(f.file);
      if (entry != carry->previous->end()) {
        states[i] = entry->second;
        return;
      }
    }
    Kept kept;
    kept.project = f.project;
    // Among the freshly written records, just the holder's gets the table, so it is not repeated
    // for each file.
    if (table_holder && *table_holder == f.file) {
      kept.table = table;
    }
    kept.facts = f.facts;
    Result<std::string> text = write_kept_record(kept);
    if (!text) {
      return;
    }
    model::FileState state;
    state.code = model::JsonValue(std::move(text).value());
    states[i] = std::move(state);
  });
  std::vector<std::pair<std::string, model::FileState>> out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (states[i]) {
      out.emplace_back(files[i].file, std::move(*states[i]));
    }
  }
  return out;
}

// Lists the project files, the solution and the paths named in warnings that an earlier run
// stored. None means that there is no table to tell them from.
std::optional<std::vector<std::filesystem::path>> collect_kept_source_paths(
    const std::filesystem::path& root, const model::FileStateMap& files) {
  if (files.empty()) {
    return std::nullopt;
  }
  // Just the first entry is asked for the table, which fits the driver's choice of the smallest
  // file name as its holder.
  std::optional<Kept> kept = read_kept_record(files.begin()->second);
  if (!kept || !kept->table) {
    return std::nullopt;
  }
  std::vector<std::filesystem::path> out;
  for (const KeptProject& p : kept->table->projects) {
    // Joining leaves an absolute path as it is, so a project outside the root, which was stored
    // whole, still comes out right.
    out.push_back(root / p.path);
  }
  if (kept->table->solution) {
    out.push_back(root / *kept->table->solution);
  }
  for (const Warning& w : kept->table->warnings) {
    if (w.path) {
      out.emplace_back(std::string(*w.path));
    }
  }
  // unique drops neighbours only, so a project that is also named in a warning needs the sort to
  // be removed as a duplicate.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace aw::dotnet

// ---- The inventory.

namespace aw::dotnet {
namespace {

// Compared with the exact folder name, at any depth below the root.
constexpr std::array<std::string_view, 7> kSkippedFolders = {
    "bin", "obj", ".vs", ".git", ".graph", "artifacts", "node_modules"};

// The wanted extension is given without its dot, and case is ignored, so "cs" also finds
// Program.CS.
bool has_extension(std::string_view name, std::string_view wanted) {
  std::optional<std::string_view> ext = extension_of_name(name);
  return ext && equals_ignoring_ascii_case(*ext, wanted);
}

// The walk below `root` with an explicit stack: .cs sources and project files, unsorted.
void walk_sources(const fs::path& root,
                  std::vector<fs::path>& sources,
                  std::vector<fs::path>& project_files) {
  std::vector<fs::path> stack = {root};
  while (!stack.empty()) {
    fs::path folder = std::move(stack.back());
    stack.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      // A folder that cannot be opened is passed over without a warning.
      continue;
    }
    while (true) {
      errno = 0;
      dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        break;
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      unsigned char type = entry->d_type;
      fs::path path = folder / std::string(name);
      // Some file systems do not report the type of an entry, so it is asked for here. lstat does
      // not follow links, which keeps this in line with the types readdir gives.
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
          continue;
        }
        // Whatever is neither a file nor a folder is treated as a link, and links match no branch
        // below. As linked folders are not entered, a link to a parent cannot make the walk run in
        // circles.
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
      }
      if (type == DT_REG) {
        if (has_extension(name, "cs")) {
          if (!is_generated_cs_file(name)) {
            sources.push_back(std::move(path));
          }
        } else if (has_extension(name, "csproj")) {
          project_files.push_back(std::move(path));
        }
      } else if (type == DT_DIR) {
        if (std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) ==
            kSkippedFolders.end()) {
          stack.push_back(std::move(path));
        }
      }
    }
    ::closedir(dir);
  }
}

// Resolves links so that one folder reached by two paths has a single key in the folder map. If it
// cannot be resolved, the path is used as given.
fs::path canonical_folder(const fs::path& folder) {
  char buffer[PATH_MAX];
  if (::realpath(folder.c_str(), buffer) == nullptr) {
    return folder;
  }
  return fs::path(buffer);
}

// Warnings without a path come first, then those with one by path, and equal paths by message.
bool warning_less(const Warning& a, const Warning& b) {
  if (a.path.has_value() != b.path.has_value()) {
    return !a.path.has_value();
  }
  if (a.path) {
    int c = compare_paths(fs::path(std::string(*a.path)), fs::path(std::string(*b.path)));
    if (c != 0) {
      return c < 0;
    }
  }
  return a.message < b.message;
}

model::ExtractError file_error(const fs::path& path, std::string message) {
  return model::ExtractError{model::ExtractError::File{path, std::move(message)}};
}

}  // namespace

// Case is ignored, so Form1.Designer.cs counts. The ending .g.i.cs is listed separately because
// such a name does not end in .g.cs.
bool is_generated_cs_file(std::string_view name) {
  std::string lower = ascii_lower(name);
  return lower.ends_with(".g.cs") || lower.ends_with(".g.i.cs") || lower.ends_with(".designer.cs");
}

// Takes the records by value in order to move the facts out. The result is in path order, and a
// wanted path without a record is simply absent.
std::vector<std::pair<std::string, FileFacts>> select_kept_facts_in_set(
    std::map<std::string, Kept> kept, const std::set<std::string>& wanted) {
  std::vector<std::pair<std::string, FileFacts>> out;
  for (auto& [path, record] : kept) {
    if (wanted.contains(path)) {
      out.emplace_back(path, std::move(record.facts));
    }
  }
  return out;
}

// Builds the project table and gives each source the project whose folder is nearest above it. The
// discovery and the walk are both needed: the first knows the projects, the second finds the
// sources and also project files that the discovery did not take.
InventoryResult collect_project_cs_files(const fs::path& root,
                                         const config::DotnetOptions& options) {
  SourceInventory inventory;
  std::vector<DotnetProject> projects;
  DiscoveryResult<DotnetDiscovery> discovery = discover_dotnet_projects(root, options);
  if (!discovery.has_value()) {
    const DiscoveryError& e = discovery.error();
    if (e.kind == DiscoveryErrorKind::kIo) {
      return file_error(e.path, e.detail);
    }
    if (e.kind == DiscoveryErrorKind::kInvalidPattern) {
      return file_error(root, e.text());
    }
    // Finding no project is not an error here, since loose sources can be read without one; the
    // project list then stays empty.
    if (e.kind != DiscoveryErrorKind::kNothingFound) {
      // The file error names the path itself, so the message is the text without it.
      return file_error(e.path, e.message());
    }
  } else {
    projects = std::move(discovery->projects);
    if (discovery->solution) {
      inventory.table.solution = relative_path_text(root, *discovery->solution);
    }
    inventory.table.warnings = std::move(discovery->warnings);
    std::stable_sort(inventory.table.warnings.begin(), inventory.table.warnings.end(),
                     warning_less);
  }

  std::vector<fs::path> sources;
  std::vector<fs::path> project_files;
  walk_sources(root, sources, project_files);
  // readdir gives entries in no fixed order, so sorting is what makes two runs over the same tree
  // agree.
  std::stable_sort(sources.begin(), sources.end(), PathLess{});
  std::stable_sort(project_files.begin(), project_files.end(), PathLess{});

  std::map<fs::path, std::optional<std::uint64_t>, PathLess> folders;
  for (const fs::path& p : project_files) {
    std::optional<fs::path> parent = parent_of(p);
    if (!parent || parent->empty()) {
      continue;
    }
    // Entered without a project number for now. If the discovery does not know this project the
    // entry stays empty, and it still stops the sources below from being given to a project higher
    // up.
    folders.try_emplace(canonical_folder(*parent), std::nullopt);
  }

  std::map<std::string, std::uint64_t> by_path;
  for (std::uint64_t i = 0; i < projects.size(); ++i) {
    // Keys go through the same conversion as the references looked up below; otherwise two
    // spellings of a path would not meet.
    by_path[relative_path_text(root, projects[i].path)] = i;
  }
  for (std::uint64_t i = 0; i < projects.size(); ++i) {
    const DotnetProject& project = projects[i];
    KeptProject kept;
    kept.path = relative_path_text(root, project.path);
    kept.is_test = project.is_test;
    for (const PackageRef& p : project.package_references) {
      kept.packages.emplace_back(p.name, p.version);
    }
    // Follows references to their end, starting with the project itself: if 0 refers to 1 and 1 to
    // 2, project 0 sees 0, 1 and 2. A number is queued just once, so projects that refer to each
    // other do not loop, and references to projects not in the table are ignored.
    std::set<std::uint64_t> seen = {i};
    std::vector<std::uint64_t> work = {i};
    while (!work.empty()) {
      std::uint64_t j = work.back();
      work.pop_back();
      for (const std::string& reference : projects[j].project_references) {
        auto at = by_path.find(relative_path_text(root, reference));
        if (at != by_path.end() && seen.insert(at->second).second) {
          work.push_back(at->second);
        }
      }
    }
    kept.sees.assign(seen.begin(), seen.end());
    inventory.table.projects.push_back(std::move(kept));
    // The index operator also adds folders that the walk did not reach, such as that of a project
    // outside the root.
    std::optional<std::uint64_t>& slot = folders[canonical_folder(folder_of(project.path))];
    // With two projects in one folder, the one with the lower number owns its sources.
    if (!slot) {
      slot = i;
    }
  }

  // No project file anywhere: all sources are kept, without a project.
  if (folders.empty()) {
    for (fs::path& p : sources) {
      inventory.files.push_back(InventoryFile{std::move(p), std::nullopt});
    }
  } else {
    // The outer optional is empty if no folder above holds a project file, the inner one if the
    // nearest such folder belongs to no known project. In both cases the source is left out.
    std::map<fs::path, std::optional<std::optional<std::uint64_t>>> owner_of_folder;
    for (fs::path& p : sources) {
      fs::path folder = folder_of(p);
      auto [cached, added] = owner_of_folder.try_emplace(folder);
      // The climb is made once per folder; further files in that folder reuse its answer,
      // including a negative one.
      if (added) {
        fs::path at = canonical_folder(folder);
        while (true) {
          auto found = folders.find(at);
          if (found != folders.end()) {
            cached->second = found->second;
            break;
          }
          // Goes up one level at a time, so the nearest project folder wins. The parent of "/" is
          // "/" itself, which is the sign to stop.
          fs::path up = at.parent_path();
          if (up == at || up.empty()) {
            break;
          }
          at = std::move(up);
        }
      }
      if (cached->second && *cached->second) {
        inventory.files.push_back(InventoryFile{std::move(p), **cached->second});
      }
    }
  }
  // Projects without any source still give an inventory, so this error needs both lists to be
  // empty.
  if (inventory.files.empty() && projects.empty()) {
    return model::ExtractError{model::ExtractError::NoModules{}};
  }
  return inventory;
}

// ---- The driver.

namespace {

// Names at most three files: five paths give three names and " and 2 more", while the count in
// front is the full five.
std::string syntax_warning(const std::vector<std::string>& paths) {
  std::string names;
  for (std::size_t i = 0; i < paths.size() && i < 3; ++i) {
    if (i != 0) {
      names += ", ";
    }
    names += paths[i];
  }
  std::string more = paths.size() > 3 ? fmt::format(" and {} more", paths.size() - 3) : "";
  return fmt::format(
      "--mode source: {} file(s) hold syntax tree-sitter-c-sharp did not recognise ({}{}); "
      "their edges come from the parts it did",
      paths.size(), names, more);
}

// A wanted name admits itself and what lies below it: "App" admits "App" and "App.Core" but not
// "Application", because the next character must be a dot. The size check comes first and keeps
// that index inside the text.
bool admitted_namespace(const std::vector<std::string>& namespaces,
                        const std::vector<std::string>& wanted) {
  for (const std::string& n : namespaces) {
    for (const std::string& w : wanted) {
      if (n == w || (n.size() > w.size() && n.starts_with(w) && n[w.size()] == '.')) {
        return true;
      }
    }
  }
  return false;
}

// The passes depend on their order: modules go first, then the edges that led to them, then the
// unfollowable modules that no edge reaches any more.
void filter_namespaces(std::vector<model::Module>& modules,
                       const std::vector<std::string>& wanted) {
  // Collected before anything is erased, because afterwards a removed module could not be told
  // from a name that was never a module.
  std::set<std::string> followable;
  for (const model::Module& m : modules) {
    if (m.followable.value_or(false)) {
      followable.insert(m.source);
    }
  }
  std::erase_if(modules, [&](const model::Module& m) {
    // A followable module that lists no namespaces is removed as well.
    return m.followable.value_or(false) &&
           !(m.namespaces && admitted_namespace(*m.namespaces, wanted));
  });
  std::set<std::string> stayed;
  for (const model::Module& m : modules) {
    stayed.insert(m.source);
  }
  std::set<std::string> targets;
  for (model::Module& m : modules) {
    std::erase_if(m.dependencies, [&](const model::Dependency& d) {
      return followable.contains(d.resolved) && !stayed.contains(d.resolved);
    });
    for (const model::Dependency& d : m.dependencies) {
      targets.insert(d.resolved);
    }
  }
  // The targets come from the edges that survived, so a module reached just from removed ones goes
  // too.
  std::erase_if(modules, [&](const model::Module& m) {
    return !m.followable.value_or(false) && !targets.contains(m.source);
  });
}

// The inventory rebuilt from the kept records, and the facts of the unchanged files; none when
// the records cannot stand in for a walk.
struct Reuse {
  SourceInventory inventory;
  // Holds the unchanged files alone, while the inventory lists the changed ones too.
  std::map<std::string, FileFacts> facts;
};

// Succeeds only if every unchanged and changed file has a readable record and the first of them
// holds the table; otherwise the caller does the full walk.
std::optional<Reuse> reuse_kept_records(const fs::path& root, const DotnetPrevious& previous) {
  if (previous.extraction == nullptr) {
    return std::nullopt;
  }
  std::set<std::string> unchanged;
  for (const std::string& p : previous.unchanged) {
    unchanged.insert(model::to_forward_slashes(fs::path(p)));
  }
  // Changed files are looked up as well, because their old record still tells their project; their
  // old facts are dropped further down.
  std::set<std::string> wanted = unchanged;
  for (const std::string& p : previous.changed) {
    wanted.insert(model::to_forward_slashes(fs::path(p)));
  }
  auto read = read_kept_facts_parallel(std::vector<std::string>(wanted.begin(), wanted.end()),
                                       previous.extraction->files);
  // The set hands over its paths in byte order, so the front is the smallest, and the driver picks
  // the table's holder by the same rule.
  if (!read || read->empty() || !read->front().second.table) {
    return std::nullopt;
  }
  Reuse out;
  out.inventory.table = *read->front().second.table;
  std::map<std::string, Kept> kept;
  for (auto& [path, record] : *read) {
    // Has to come before the next line, which moves the path and the record away.
    out.inventory.files.push_back(InventoryFile{root / path, record.project});
    kept.emplace(std::move(path), std::move(record));
  }
  // The walk lists files in component order (a/b.cs before a-c.cs); the kept paths are in byte
  // order. File order decides first-file rules of resolution, so both runs must agree.
  std::stable_sort(out.inventory.files.begin(), out.inventory.files.end(),
                   [](const InventoryFile& a, const InventoryFile& b) {
                     return compare_paths(a.path, b.path) < 0;
                   });
  for (auto& [path, facts] : select_kept_facts_in_set(std::move(kept), unchanged)) {
    out.facts.emplace(std::move(path), std::move(facts));
  }
  return out;
}

}  // namespace

// Ties the stages together and returns either the extraction or an error. An empty list of paths
// means that all projects are read.
SourceModeResult run_dotnet_source_mode(const fs::path& root,
                                        const config::DotnetOptions& options,
                                        const DotnetPrevious* previous,
                                        KeepFacts keep,
                                        const std::vector<std::string>& paths) {
  if (options.assemblies || options.directories) {
    return file_error(root, std::string(kReadsNoAssembliesMessage));
  }
  SourceInventory inventory;
  std::map<std::string, FileFacts> reused;
  std::optional<Reuse> reuse;
  if (previous != nullptr) {
    reuse = reuse_kept_records(root, *previous);
  }
  // If the records did not serve, the run goes on as if there had been no previous one.
  if (reuse) {
    inventory = std::move(reuse->inventory);
    reused = std::move(reuse->facts);
  } else {
    InventoryResult walked = collect_project_cs_files(root, options);
    if (auto* error = std::get_if<model::ExtractError>(&walked)) {
      return std::move(*error);
    }
    inventory = std::move(std::get<SourceInventory>(walked));
  }
  // A project outside the cruised paths is not read, as compiled mode reads not its assembly.
  // The table keeps it, so that the project numbers of the files and of `sees` stay as they are.
  std::uint64_t cruised_projects = inventory.table.projects.size();
  if (!paths.empty() && !inventory.table.projects.empty()) {
    std::vector<bool> cruised(inventory.table.projects.size(), false);
    cruised_projects = 0;
    for (std::size_t i = 0; i < cruised.size(); ++i) {
      cruised[i] = project_in_paths(root, fs::path(inventory.table.projects[i].path), paths);
      cruised_projects += cruised[i] ? 1 : 0;
    }
    if (cruised_projects == 0) {
      // The paths hold no project: the run has no .NET part, as when there is none at all.
      return model::ExtractError{model::ExtractError::NoModules{}};
    }
    // Files without a project are not touched by the path filter.
    std::erase_if(inventory.files, [&](const InventoryFile& f) {
      return f.project && *f.project < cruised.size() && !cruised[*f.project];
    });
  }

  // Noted now, because the loop below empties the map as it hands out the facts, and the names are
  // needed again when the records are written.
  std::set<std::string> reused_paths;
  for (const auto& [path, facts] : reused) {
    reused_paths.insert(path);
  }
  std::vector<ParseInput> jobs;
  jobs.reserve(inventory.files.size());
  for (InventoryFile& f : inventory.files) {
    std::optional<FileFacts> facts;
    // The lookup has to come before the job is made, which moves the path out of the inventory.
    if (auto at = reused.find(relative_path_text(root, f.path)); at != reused.end()) {
      facts = std::move(at->second);
      reused.erase(at);
    }
    jobs.push_back(ParseInput{f.project, std::move(f.path), std::move(facts)});
  }
  // Drops facts that found no job, for instance those of files the path filter removed.
  reused.clear();

  // A file that cannot be read or parsed is a warning, listed after the table's, and the run
  // goes on without it.
  std::vector<ParsedFile> files;
  std::vector<Warning> unread;
  files.reserve(jobs.size());
  // The results come in the order of the jobs, so the files keep the sorted order that resolution
  // relies on.
  for (ParseResult& r : parse_cs_files_parallel(root, std::move(jobs))) {
    if (auto* w = std::get_if<Warning>(&r)) {
      unread.push_back(std::move(*w));
    } else {
      files.push_back(std::move(std::get<ParsedFile>(r)));
    }
  }

  model::Extraction out;
  // Gets the full table, including projects that are not cruised, because the files refer to it by
  // index.
  out.modules = resolve_source_references(files, inventory.table.projects);
  if (options.namespaces) {
    filter_namespaces(out.modules, *options.namespaces);
  }

  out.warnings = inventory.table.warnings;
  for (Warning& w : unread) {
    out.warnings.push_back(std::move(w));
  }
  std::vector<std::string> unrecognised;
  for (const ParsedFile& f : files) {
    if (f.facts.syntax_errors) {
      unrecognised.push_back(f.file);
    }
  }
  if (!unrecognised.empty()) {
    out.warnings.push_back(Warning{std::nullopt, syntax_warning(unrecognised)});
  }

  if (keep == KeepFacts::kYes) {
    std::optional<std::string> holder;
    for (const ParsedFile& f : files) {
      // Picks the smallest name by bytes and not by path components, so that it is the first one
      // when the records are read back in byte order.
      if (!holder || f.file < *holder) {
        holder = f.file;
      }
    }
    std::optional<CarryOver> carry;
    if (previous != nullptr && previous->extraction != nullptr) {
      // Just pointers to the previous extraction and to the set above; both outlive the call that
      // uses them.
      carry = CarryOver{&previous->extraction->files, &reused_paths};
    }
    for (auto& [path, state] : write_kept_facts_parallel(files, carry, holder, inventory.table)) {
      out.files.insert_or_assign(std::move(path), std::move(state));
    }
  }

  // Counts files with facts, whether parsed or reused, but not those that ended as a warning. The
  // modules are counted after the namespace filter.
  out.inspected.files = files.size();
  out.inspected.assemblies = 0;
  out.inspected.modules = out.modules.size();
  out.inspected.projects = cruised_projects;
  out.inspected.mode = model::ExtractionMode::kSource;
  return out;
}

}  // namespace aw::dotnet
