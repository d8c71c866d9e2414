// The parallel parse stage and the kept facts stages.
#include "extract-dotnet/source/mod.h"

#include <fcntl.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/utf8.h"
#include "model/path_text.h"

#include <fmt/format.h>

namespace aw::dotnet {
namespace {

constexpr std::uint32_t kMinLanguageVersion = 13;
constexpr std::uint32_t kMaxLanguageVersion = 15;

// The parser of one worker thread, made on its first parse.
struct ParserSlot {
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

ParserSlot& thread_slot() {
  thread_local ParserSlot slot;
  return slot;
}

// The I/O error text: the system's description and the error number.
std::string io_error_text(int err) {
  return fmt::format("{} (os error {})", std::system_category().message(err), err);
}

// The whole file, or the errno of the failure.
std::variant<std::string, int> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int err = errno;
      ::close(fd);
      return err;
    }
    if (n == 0) {
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

ParseResult parse_one(const std::filesystem::path& root, ParseInput& in) {
  std::string file = relative_path_text(root, in.path);
  if (in.kept) {
    return ParsedFile{in.project, std::move(file), std::move(*in.kept)};
  }
  auto bytes = read_file(in.path);
  if (auto* err = std::get_if<int>(&bytes)) {
    return Warning{model::PathString(in.path.string()), io_error_text(*err)};
  }
  ParserSlot& slot = thread_slot();
  if (slot.parser == nullptr) {
    auto made = make_cs_parser();
    if (auto* text = std::get_if<std::string>(&made)) {
      return Warning{model::PathString(in.path.string()),
                     fmt::format("the C# grammar could not be loaded: {}", *text)};
    }
    slot.parser = std::get<TSParser*>(made);
  }
  auto facts = facts_of_bytes(slot.parser, std::get<std::string>(bytes));
  if (auto* message = std::get_if<std::string>(&facts)) {
    return Warning{model::PathString(in.path.string()), std::move(*message)};
  }
  return ParsedFile{in.project, std::move(file), std::move(std::get<FileFacts>(facts))};
}

}  // namespace

std::variant<TSParser*, std::string> make_parser(const TSLanguage* language) {
  std::uint32_t version = ts_language_abi_version(language);
  if (version < kMinLanguageVersion || version > kMaxLanguageVersion) {
    return fmt::format("Incompatible language version {}. Expected minimum {}, maximum {}",
                       version, kMinLanguageVersion, kMaxLanguageVersion);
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

std::variant<TSParser*, std::string> make_cs_parser() { return make_parser(tree_sitter_c_sharp()); }

std::string relative_path_text(const std::filesystem::path& root,
                               const std::filesystem::path& path) {
  auto r = root.begin();
  auto p = path.begin();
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

std::variant<FileFacts, std::string> facts_of_bytes(TSParser* parser, std::string_view bytes) {
  std::string text = base::utf8_lossy(bytes);
  std::string_view source = text;
  if (source.starts_with("\xEF\xBB\xBF")) {
    source.remove_prefix(3);
  }
  WalkOutcome outcome = walk_cs_file(parser, source);
  if (auto* failure = std::get_if<WalkFailure>(&outcome)) {
    return *failure == WalkFailure::kNoTree ? std::string("tree-sitter returned no tree")
                                            : std::string(kTooDeepMessage);
  }
  return std::move(std::get<FileFacts>(outcome));
}

std::vector<ParseResult> parse_cs_files_parallel(const std::filesystem::path& root,
                                                 std::vector<ParseInput> inputs) {
  std::vector<ParseResult> results(inputs.size());
  tbb::parallel_for(std::size_t{0}, inputs.size(),
                    [&](std::size_t i) { results[i] = parse_one(root, inputs[i]); });
  return results;
}

std::optional<std::vector<std::pair<std::string, Kept>>> read_kept_facts_parallel(
    const std::vector<std::string>& paths, const model::FileStateMap& previous) {
  std::vector<std::optional<Kept>> records(paths.size());
  std::atomic<bool> failed{false};
  tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t i) {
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

std::vector<std::pair<std::string, model::FileState>> write_kept_facts_parallel(
    const std::vector<ParsedFile>& files, std::optional<CarryOver> carry,
    const std::optional<std::string>& table_holder, const Table& table) {
  std::vector<std::optional<model::FileState>> states(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    const ParsedFile& f = files[i];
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

std::optional<std::vector<std::filesystem::path>> collect_kept_source_paths(
    const std::filesystem::path& root, const model::FileStateMap& files) {
  if (files.empty()) {
    return std::nullopt;
  }
  std::optional<Kept> kept = read_kept_record(files.begin()->second);
  if (!kept || !kept->table) {
    return std::nullopt;
  }
  std::vector<std::filesystem::path> out;
  for (const KeptProject& p : kept->table->projects) {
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
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace aw::dotnet
