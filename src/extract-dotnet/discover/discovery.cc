// The discovery walk.
#include "extract-dotnet/discover/discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <memory>
#include <system_error>

#include "base/batch_io.h"
#include "base/utf8.h"
#include "extract-dotnet/discover/built_assembly.h"
#include "extract-dotnet/discover/glob.h"
#include "extract-dotnet/discover/paths.h"
#include "extract-dotnet/discover/project_graph.h"
#include "extract-dotnet/discover/solution.h"
#include "model/path_text.h"

namespace aw::dotnet {

namespace {

// Projects whose files are read in one batch.
constexpr std::size_t kProjectsPerBatch = base::BatchIo::kFilesInFlight;

constexpr std::array<std::string_view, 6> kBuildFolders = {"bin",  "obj",       ".vs",
                                                           ".git", "artifacts", "node_modules"};

bool has_byte_outside_ascii(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

DiscoveryError invalid_pattern(std::string key, std::string pattern, std::string message) {
  DiscoveryError e;
  e.kind = DiscoveryErrorKind::kInvalidPattern;
  e.key = std::move(key);
  e.pattern = std::move(pattern);
  e.detail = std::move(message);
  return e;
}

DiscoveryError path_error(DiscoveryErrorKind kind, const fs::path& path) {
  DiscoveryError e;
  e.kind = kind;
  e.path = path;
  return e;
}

// The components of `path` after those of `root`, when `root` is a component-wise prefix.
std::optional<fs::path> below(const fs::path& path, const fs::path& root) {
  fs::path rest;
  std::optional<fs::path> cursor = path;
  std::vector<std::string> tail;
  while (cursor && !equal_paths(*cursor, root)) {
    std::optional<std::string> name = file_name_of(*cursor);
    if (!name) {
      return std::nullopt;
    }
    tail.push_back(*name);
    cursor = parent_of(*cursor);
  }
  if (!cursor) {
    return std::nullopt;
  }
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    rest = join_path(rest, fs::path(*it));
  }
  return rest;
}

// The walk of `collect_files_under` on path texts.
void walk_files(const std::string& folder,
                const std::function<bool(const std::string&)>& accept,
                SkipBuildFolders skip,
                std::vector<std::string>& out) {
  std::vector<std::string> stack = {folder};
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) {
      continue;
    }
    for (;;) {
      const dirent* entry = ::readdir(handle);
      if (entry == nullptr) {
        break;
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      std::string path = join_text(dir, name);
      // The kind from the listing when it tells, else from the entry's own status (links not
      // followed); an unreadable status passes the entry over, and a link is never followed.
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0) {
          continue;
        }
        type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
      }
      if (type == DT_REG) {
        if (accept(path)) {
          out.push_back(std::move(path));
        }
      } else if (type == DT_DIR) {
        bool skipped =
            skip == SkipBuildFolders::kYes &&
            std::find(kBuildFolders.begin(), kBuildFolders.end(), name) != kBuildFolders.end();
        if (!skipped) {
          stack.push_back(std::move(path));
        }
      }
    }
    ::closedir(handle);
  }
}

// Files read in one batch before the code that reads them asks for them: the project files by
// their place in the batch, the props files in the order they were queued, which is the order
// they are asked for when every project reads. An answer is taken once; a props file passed
// over (its project did not read) is dropped, and one not found is read when asked.
class ReadAhead {
 public:
  void clear() {
    reads_.clear();
    props_.clear();
    props_paths_.clear();
    next_props_ = 0;
  }
  // Queues the file at `path`, which lives until `read`; gives its place.
  std::size_t want(const char* path) {
    base::FileRead& read = reads_.emplace_back();
    read.path = path;
    return reads_.size() - 1;
  }
  void want_props(std::string path) {
    props_.push_back(want(nullptr));
    props_paths_.push_back(std::move(path));
  }
  void read(base::BatchIo& io) {
    // The props files' texts are in place now.
    for (std::size_t k = 0; k < props_.size(); ++k) {
      reads_[props_[k]].path = props_paths_[k].c_str();
    }
    io.read_files(reads_);
  }
  base::FileRead& answer(std::size_t place) { return reads_[place]; }
  // The props file's answer, taken; null when it is not among those still ahead.
  base::FileRead* take_props(std::string_view path) {
    for (std::size_t k = next_props_; k < props_.size(); ++k) {
      if (props_paths_[k] == path) {
        next_props_ = k + 1;
        return &reads_[props_[k]];
      }
    }
    return nullptr;
  }

 private:
  std::vector<base::FileRead> reads_;
  std::vector<std::size_t> props_;  // the props files' places, in their order
  std::vector<std::string> props_paths_;
  std::size_t next_props_ = 0;  // the first not yet taken or passed over
};

// The project walk. Each folder is opened once and listed; the files in it and the folders
// below it are reached from it, its entries are visited in name order (so the projects come
// out in path order, and are read in that order), and the props files that hold for a folder
// are worked out from the folders above it on the way down, the first time a project needs
// them.
class ProjectWalk : public PropsSource {
 public:
  ProjectWalk(const fs::path& root,
              const config::DotnetOptions& options,
              const RE2* exclude,
              const std::string& configuration,
              PropsCache& cache,
              DotnetDiscovery& out)
      : root_(root),
        options_(options),
        exclude_(exclude),
        configuration_(configuration),
        cache_(cache),
        out_(out) {}
  ~ProjectWalk() override {
    for (Folder& folder : folders_) {
      close_later(folder);
      for (const Entry& entry : folder.entries) {
        if (entry.fd >= 0) {
          ::close(entry.fd);
        }
      }
    }
    close_pending();
  }
  ProjectWalk(const ProjectWalk&) = delete;
  ProjectWalk& operator=(const ProjectWalk&) = delete;

  void run() {
    const std::string& top = root_.native();
    int fd = ::open(top.c_str(), kFolderFlags);
    if (fd < 0) {
      return;
    }
    // The folder as the parent of a path joined to it names it.
    std::string named(parent_text(join_text(top, "x")).value_or(std::string_view()));
    enter(fd, top, named);
    std::string path;  // a folder's path, joined in one reused buffer
    while (depth_ > 0) {
      Folder& folder = folders_[depth_ - 1];
      if (folder.next == folder.entries.size()) {
        close_later(folder);
        --depth_;
        continue;
      }
      const std::size_t at = folder.next++;
      const char* name = folder.names.data() + folder.entries[at].offset;
      std::string_view name_text(name, folder.entries[at].length);
      if (folder.entries[at].is_folder) {
        // Joined as `join_text` joins them; a listed name is never empty nor absolute.
        path.assign(folder.text);
        if (!path.empty() && path.back() != '/') {
          path += '/';
        }
        path += name_text;
        if (folder.entries[at].fd == kNotOpened) {
          open_ahead(folder, at);
        }
        int child = folder.entries[at].fd;
        if (child >= 0) {
          folder.entries[at].fd = kNotOpened;
          --opened_ahead_;
        } else {
          // Not opened ahead, or that failed: opened now, as the failure is then told.
          child = open_folder(folder, name, path);
          if (child < 0 && (errno == EMFILE || errno == ENFILE) && !to_close_.empty()) {
            close_pending();
            child = open_folder(folder, name, path);
          }
        }
        if (child >= 0) {
          enter(child, path, std::nullopt);
        }
        continue;
      }
      read_project(depth_ - 1, join_text(folder.text, name_text));
    }
    read_queued();
    assemblies_[1 - current_].finish(out_.projects, io_);
  }

 private:
  static constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // Deeper folders are reached by their whole path, so that a deep tree cannot use up the
  // process's descriptors.
  static constexpr std::size_t kOpenFolders = 128;
  // Folders left and not yet closed, at most.
  static constexpr std::size_t kCloseBatch = 32;

  static constexpr std::size_t kNoNode = SIZE_MAX;

  // An entry's name lies in its folder's `names`, ended by a NUL.
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
    bool is_folder;
    int fd = kNotOpened;  // a folder opened ahead, or whether that failed
  };
  static constexpr int kNotOpened = -1;
  static constexpr int kOpenFailed = -2;
  // Folders opened ahead and not yet entered, at most, and per batch.
  static constexpr std::size_t kOpenedAhead = 64;
  static constexpr std::size_t kOpenBatch = 32;
  struct Folder {
    int fd = -1;
    std::string text;  // the folder's path as the walk joins it
    // The same folder as the parent of a path below it names it, when that differs.
    std::optional<std::string> other_props_text;
    std::string names;
    std::vector<Entry> entries;  // folders to enter and project files, by name
    const std::string& props_text() const { return other_props_text ? *other_props_text : text; }
    std::size_t next = 0;
    // Whether each props file may be in the folder: a complete listing rules out a name that
    // no entry could be reached by.
    bool may_have_build_props = true;
    bool may_have_package_props = true;
    bool may_have_bin = true;
    std::size_t node = kNoNode;  // its node, once a project below it is queued
  };
  // A folder that projects below it were queued under, as their reading needs it: it stays
  // after the walk has left the folder.
  struct Node {
    std::string props_text;  // the folder as the parent of a path below it names it
    std::size_t parent;      // the folder above, or `kNoNode` for the top
    bool may_have_build_props;
    bool may_have_package_props;
    bool without_bin;
    bool claimed = false;                                 // its props files are read ahead
    const std::vector<PropsFile>* build_props = nullptr;  // both set once worked out
    const std::vector<PropsFile>* package_props = nullptr;
  };
  struct Queued {
    std::string path;
    std::size_t node;
  };

  // Opens the folders among the folder's entries from `from` on, a batch of them, while they
  // are reached from it. An entry whose open fails is opened again when the walk reaches it.
  void open_ahead(Folder& folder, std::size_t from) {
    if (folder.fd < 0) {
      return;
    }
    asks_.clear();
    places_.clear();
    for (std::size_t k = from; k < folder.entries.size() && asks_.size() < kOpenBatch &&
                               opened_ahead_ + asks_.size() < kOpenedAhead;
         ++k) {
      const Entry& entry = folder.entries[k];
      // Longer paths are opened by their whole path, as `open_folder` does.
      if (entry.is_folder && entry.fd == kNotOpened &&
          folder.text.size() + 1 + entry.length < PATH_MAX) {
        base::OpenAsk& ask = asks_.emplace_back();
        ask.folder = folder.fd;
        ask.path = folder.names.data() + entry.offset;
        ask.flags = kFolderFlags;
        places_.push_back(k);
      }
    }
    // One folder is opened as the walk reaches it.
    if (asks_.size() < 2) {
      return;
    }
    io_.open_all(asks_);
    for (std::size_t k = 0; k < asks_.size(); ++k) {
      folder.entries[places_[k]].fd = asks_[k].fd >= 0 ? asks_[k].fd : kOpenFailed;
      opened_ahead_ += asks_[k].fd >= 0 ? 1 : 0;
    }
  }

  static int open_folder(const Folder& parent, const char* name, const std::string& path) {
    return parent.fd >= 0 && path.size() < PATH_MAX ? ::openat(parent.fd, name, kFolderFlags)
                                                    : ::open(path.c_str(), kFolderFlags);
  }

  // A folder left is closed with the next few: the walk opens the folders below one folder one
  // after another, each as the one before is left, so their descriptors mostly follow one
  // another and a run of them closes with one call.
  void close_later(Folder& folder) {
    if (folder.fd < 0) {
      return;
    }
    to_close_.push_back(folder.fd);
    folder.fd = -1;
    if (to_close_.size() == kCloseBatch) {
      close_pending();
    }
  }

  // Every number of a run is a descriptor the walk holds, so closing the run closes only those.
  void close_pending() {
    std::sort(to_close_.begin(), to_close_.end());
    for (std::size_t i = 0; i < to_close_.size();) {
      std::size_t j = i + 1;
      while (j < to_close_.size() && to_close_[j] == to_close_[j - 1] + 1) {
        ++j;
      }
      if (j - i == 1 || ::close_range(static_cast<unsigned>(to_close_[i]),
                                      static_cast<unsigned>(to_close_[j - 1]), 0) != 0) {
        for (std::size_t k = i; k < j; ++k) {
          ::close(to_close_[k]);
        }
      }
      i = j;
    }
    to_close_.clear();
  }

  // Lists the open folder into a new innermost `Folder`; `props_text` is given when the folder's
  // name as a parent differs from `text`.
  // The folders' records are kept for the next folder at their depth, with their buffers.
  void enter(int fd, std::string_view text, std::optional<std::string_view> props_text) {
    if (depth_ == folders_.size()) {
      folders_.emplace_back();
    }
    Folder& folder = folders_[depth_++];
    folder.fd = fd;
    folder.text.assign(text);
    folder.other_props_text.reset();
    if (props_text && *props_text != folder.text) {
      folder.other_props_text.emplace(*props_text);
    }
    folder.names.clear();
    folder.entries.clear();
    folder.next = 0;
    folder.may_have_build_props = true;
    folder.may_have_package_props = true;
    folder.may_have_bin = true;
    folder.node = kNoNode;
    bool build_seen = false;
    bool packages_seen = false;
    bool bin_seen = false;
    bool complete = true;
    buffer_.resize(32768);
    for (;;) {
      ssize_t n = ::getdents64(fd, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        complete = n == 0;
        break;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.data() + at);
        at += entry->d_reclen;
        if (entry->d_ino == 0) {
          continue;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
          continue;
        }
        // As `PropsCache::may_reach` tells, with one pass over the name's bytes.
        if (!(build_seen && packages_seen && bin_seen)) {
          bool any = has_byte_outside_ascii(name);
          build_seen =
              build_seen || any || equals_ignoring_ascii_case(name, "Directory.Build.props");
          packages_seen =
              packages_seen || any || equals_ignoring_ascii_case(name, "Directory.Packages.props");
          bin_seen = bin_seen || any || equals_ignoring_ascii_case(name, "bin");
        }
        // The kind from the listing when it tells, else from the entry's own status (links not
        // followed); an unreadable status passes the entry over, and a link is never followed.
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
          std::string path = join_text(folder.text, name);
          const char* rest = text_below(OpenFolder{fd, folder.text}, path);
          struct stat status;
          int got = rest != nullptr ? ::fstatat(fd, rest, &status, AT_SYMLINK_NOFOLLOW)
                                    : ::lstat(path.c_str(), &status);
          if (got != 0) {
            continue;
          }
          type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        bool kept = type == DT_REG   ? is_project_file_name(name)
                    : type == DT_DIR ? std::find(kBuildFolders.begin(), kBuildFolders.end(),
                                                 name) == kBuildFolders.end()
                                     : false;
        if (kept) {
          folder.entries.push_back(Entry{static_cast<std::uint32_t>(folder.names.size()),
                                         static_cast<std::uint32_t>(name.size()), type == DT_DIR,
                                         kNotOpened});
          folder.names.append(name);
          folder.names.push_back('\0');
        }
      }
    }
    if (complete) {
      folder.may_have_build_props = build_seen;
      folder.may_have_package_props = packages_seen;
      folder.may_have_bin = bin_seen;
    }
    std::string_view names = folder.names;
    std::sort(folder.entries.begin(), folder.entries.end(),
              [names](const Entry& a, const Entry& b) {
                return names.substr(a.offset, a.length) < names.substr(b.offset, b.length);
              });
    if (depth_ > kOpenFolders) {
      close_later(folder);
    }
  }

  // The node of the folder at `index`, made with those of the folders above it as needed.
  std::size_t node_of(std::size_t index) {
    std::size_t from = index + 1;
    while (from > 0 && folders_[from - 1].node == kNoNode) {
      --from;
    }
    for (std::size_t k = from; k <= index; ++k) {
      Folder& folder = folders_[k];
      folder.node = nodes_.size();
      nodes_.push_back(Node{folder.props_text(), k == 0 ? kNoNode : folders_[k - 1].node,
                            folder.may_have_build_props, folder.may_have_package_props,
                            !folder.may_have_bin});
    }
    return folders_[index].node;
  }

  // The props files that the lists of the node would read, those of its chain not yet read
  // ahead, are queued from the top.
  void claim(std::size_t node) {
    chain_.clear();
    for (std::size_t at = node; at != kNoNode && !nodes_[at].claimed; at = nodes_[at].parent) {
      chain_.push_back(at);
    }
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
      Node& n = nodes_[*it];
      n.claimed = true;
      if (n.may_have_build_props) {
        ahead_.want_props(join_text(n.props_text, "Directory.Build.props"));
      }
      if (n.may_have_package_props) {
        ahead_.want_props(join_text(n.props_text, "Directory.Packages.props"));
      }
    }
  }

  // The props file of that name in the node's folder; null when it does not read.
  std::shared_ptr<const MsbuildDocument> read_props(const Node& node, std::string_view file_name) {
    std::string path = join_text(node.props_text, file_name);
    if (base::FileRead* read = ahead_.take_props(path)) {
      return props_document_of(*read, path);
    }
    return read_props_document(path);
  }

  // Works out the lists of the nodes down to `node`, from the innermost one already known.
  void settle_props(std::size_t node) {
    static const std::vector<PropsFile> kNone;
    chain_.clear();
    for (std::size_t at = node; at != kNoNode && nodes_[at].build_props == nullptr;
         at = nodes_[at].parent) {
      chain_.push_back(at);
    }
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
      Node& n = nodes_[*it];
      const Node* above = n.parent == kNoNode ? nullptr : &nodes_[n.parent];
      n.build_props = with_own(n, "Directory.Build.props", n.may_have_build_props,
                               above != nullptr ? above->build_props : &kNone);
      n.package_props = with_own(n, "Directory.Packages.props", n.may_have_package_props,
                                 above != nullptr ? above->package_props : &kNone);
    }
  }

  const std::vector<PropsFile>* with_own(const Node& node,
                                         std::string_view file_name,
                                         bool may_have,
                                         const std::vector<PropsFile>* above) {
    std::shared_ptr<const MsbuildDocument> doc = may_have ? read_props(node, file_name) : nullptr;
    if (!doc) {
      return above;
    }
    std::vector<PropsFile>& list = cache_.keep_list();
    list.reserve(above->size() + 1);
    list.push_back(PropsFile{fs::path(node.props_text), std::move(doc)});
    list.insert(list.end(), above->begin(), above->end());
    return &list;
  }

  std::pair<const std::vector<PropsFile>*, const std::vector<PropsFile>*> lists() override {
    if (nodes_[reading_].build_props == nullptr) {
      settle_props(reading_);
    }
    return {nodes_[reading_].build_props, nodes_[reading_].package_props};
  }

  // Queues the project for the next batch.
  void read_project(std::size_t index, std::string path) {
    if (exclude_ != nullptr && is_excluded_path(*exclude_, fs::path(path), root_)) {
      return;
    }
    queued_.push_back(Queued{std::move(path), node_of(index)});
    if (queued_.size() == kProjectsPerBatch) {
      read_queued();
    }
  }

  // Reads the queued projects' files and the props files above them in one batch, then the
  // projects in the order they were queued, then asks for their built assemblies.
  void read_queued() {
    ahead_.clear();
    reads_.clear();
    for (const Queued& q : queued_) {
      reads_.push_back(ahead_.want(q.path.c_str()));
      claim(q.node);
    }
    ahead_.read(io_);
    for (std::size_t k = 0; k < queued_.size(); ++k) {
      Queued& q = queued_[k];
      const Node& node = nodes_[q.node];
      reading_ = q.node;
      ProjectPlace place{OpenFolder{-1, node.props_text, node.without_bin}, this,
                         &ahead_.answer(reads_[k])};
      if (std::optional<DiscoveryError> failed = read_discovered_project(
              std::move(q.path), configuration_, options_.target_framework, root_, &cache_, place,
              out_.projects, assemblies_[current_].pending())) {
        // The warning names the project by the path it was given, once.
        out_.warnings.push_back(
            Warning{model::PathString(failed->path.native()), failed->message()});
      }
    }
    // The assemblies of the batch before are taken now, and this batch's asked for while the
    // walk goes on.
    assemblies_[1 - current_].finish(out_.projects, io_);
    assemblies_[current_].start(io_);
    current_ = 1 - current_;
    queued_.clear();
  }

  const fs::path& root_;
  const config::DotnetOptions& options_;
  const RE2* exclude_;
  const std::string& configuration_;
  PropsCache& cache_;
  DotnetDiscovery& out_;
  std::vector<Folder> folders_;  // the first `depth_` are the folders being walked
  std::size_t depth_ = 0;
  std::vector<char> buffer_;
  std::vector<int> to_close_;     // descriptors of folders left, closed in runs
  std::size_t opened_ahead_ = 0;  // folders opened ahead, not yet entered
  std::vector<base::OpenAsk> asks_;
  std::vector<std::size_t> places_;  // each ask's entry
  std::deque<Node> nodes_;
  std::vector<std::size_t> chain_;  // reused to walk up the nodes
  std::vector<Queued> queued_;      // the projects of the next batch, in walk order
  std::vector<std::size_t> reads_;  // each one's read in `ahead_`
  ReadAhead ahead_;
  base::BatchIo io_;
  AssemblyBatch assemblies_[2];  // the batch being read, and the one before
  std::size_t current_ = 0;
  std::size_t reading_ = 0;  // the node of the project being read
};

// The folders and props lists of the projects a solution lists, read in path order. Each
// project's chain of folders (from its folder up to the root, or to the top for a project
// outside it) mostly repeats the chain before, so the levels it shares keep their lists, and
// each folder's lists are worked out once. Files are reached by their whole paths: opening a
// folder to reach its few files from it costs more calls than it saves.
class SolutionChains : public PropsSource {
 public:
  SolutionChains(std::string_view root, PropsCache& cache)
      : root_(root), plain_root_(is_component_key(root)), cache_(cache) {}
  SolutionChains(const SolutionChains&) = delete;
  SolutionChains& operator=(const SolutionChains&) = delete;

  // The next project read is in `folder`, the parent of its path: its chain's levels are
  // placed, the project's own folder last, which is given back (as the project's parent). The
  // levels keep texts of their own, as the project's path (which `folder` may view) moves into its
  // record before the lists are asked for.
  OpenFolder set_project(std::string_view folder) {
    if (used_ == 0 || levels_[used_ - 1].text != folder) {
      place_chain(folder);
    }
    const Level& own = levels_[used_ - 1];
    return OpenFolder{-1, own.text, false, true};
  }

  // Props files read ahead are taken from `ahead` when they are asked for.
  void read_ahead_from(ReadAhead* ahead) { ahead_ = ahead; }

  // For chains that run ahead of the reading: hands `want` the props files that the lists of
  // the project placed last would read (those of its levels not yet worked out, from the top),
  // and counts those levels worked out.
  template <class Want>
  void claim_levels(const Want& want) {
    static const std::vector<PropsFile> kClaimed;
    for (std::size_t k = first_unsettled(); k < used_; ++k) {
      Level& level = levels_[k];
      want(props_path(level, "Directory.Build.props"));
      want(props_path(level, "Directory.Packages.props"));
      level.build = &kClaimed;
      level.packages = &kClaimed;
    }
  }

  std::pair<const std::vector<PropsFile>*, const std::vector<PropsFile>*> lists() override {
    static const std::vector<PropsFile> kNone;
    for (std::size_t k = first_unsettled(); k < used_; ++k) {
      Level& level = levels_[k];
      const std::vector<PropsFile>* build_above = k == 0 ? &kNone : levels_[k - 1].build;
      const std::vector<PropsFile>* packages_above = k == 0 ? &kNone : levels_[k - 1].packages;
      level.build = with_own(level, "Directory.Build.props", build_above);
      level.packages = with_own(level, "Directory.Packages.props", packages_above);
    }
    return {levels_[used_ - 1].build, levels_[used_ - 1].packages};
  }

 private:
  struct Level {
    std::string text;
    const std::vector<PropsFile>* build = nullptr;  // both set once worked out
    const std::vector<PropsFile>* packages = nullptr;
  };

  // The first of the levels in use whose lists are not yet worked out, counted from the top
  // down; `used_` when all are.
  std::size_t first_unsettled() const {
    std::size_t from = used_;
    while (from > 0 && levels_[from - 1].build == nullptr) {
      --from;
    }
    return from;
  }

  // Makes the levels in use the chain of `folder`, whose texts the levels copy. A solution's
  // entries are normalised, so their folders are their own keys, and a root that is one
  // compares by bytes.
  void place_chain(std::string_view folder) {
    auto is_root = [this](std::string_view text) {
      return plain_root_ ? text == root_ : compare_path_texts(text, root_) == 0;
    };
    // A project beside the last one, below the root, shares every level but its own folder;
    // the parents of the folder above are then what they were.
    if (used_ >= 2 && !is_root(folder)) {
      std::optional<std::string_view> parent = parent_text(folder);
      if (parent && *parent == levels_[used_ - 2].text) {
        used_ -= 1;
        add_level(folder);
        return;
      }
    }
    // The chain, nearest first, as the folders above a project are found.
    chain_.clear();
    std::optional<std::string_view> cursor = folder;
    while (cursor) {
      chain_.push_back(*cursor);
      if (is_root(*cursor)) {
        break;
      }
      cursor = parent_text(*cursor);
    }
    // The levels, from the top, that the last chain had too.
    std::size_t keep = 0;
    while (keep < used_ && keep < chain_.size() &&
           levels_[keep].text == chain_[chain_.size() - 1 - keep]) {
      ++keep;
    }
    used_ = keep;
    for (std::size_t k = keep; k < chain_.size(); ++k) {
      add_level(chain_[chain_.size() - 1 - k]);
    }
  }

  // Places the folder below the levels in use; its lists are worked out when asked for. A
  // level keeps its text's buffer for the next folder at that depth.
  void add_level(std::string_view text) {
    if (levels_.size() == used_) {
      levels_.emplace_back();
    }
    Level& level = levels_[used_];
    level.text.assign(text);
    level.build = nullptr;
    level.packages = nullptr;
    ++used_;
  }

  // The level's props file of that name, joined as `join_text` joins them, in one reused buffer.
  const std::string& props_path(const Level& level, std::string_view file_name) {
    if (level.text.empty() || file_name[0] == '/') {
      file_.assign(file_name);
    } else {
      file_.assign(level.text);
      if (file_.back() != '/') {
        file_ += '/';
      }
      file_ += file_name;
    }
    return file_;
  }

  const std::vector<PropsFile>* with_own(const Level& level,
                                         std::string_view file_name,
                                         const std::vector<PropsFile>* above) {
    props_path(level, file_name);
    base::FileRead* read = ahead_ != nullptr ? ahead_->take_props(file_) : nullptr;
    std::shared_ptr<const MsbuildDocument> doc =
        read != nullptr ? props_document_of(*read, file_) : read_props_document(file_);
    if (!doc) {
      return above;
    }
    std::vector<PropsFile>& list = cache_.keep_list();
    list.reserve(above->size() + 1);
    list.push_back(PropsFile{fs::path(level.text), std::move(doc)});
    list.insert(list.end(), above->begin(), above->end());
    return &list;
  }

  std::string_view root_;
  bool plain_root_;
  std::string file_;  // the props file being read
  std::vector<std::string_view> chain_;
  std::vector<Level> levels_;
  std::size_t used_ = 0;  // the levels of the last chain
  PropsCache& cache_;     // keeps the lists
  ReadAhead* ahead_ = nullptr;
};

DiscoveryResult<DotnetDiscovery> project_mode(const fs::path& root,
                                              const config::DotnetOptions& options,
                                              const RE2* exclude) {
  std::optional<fs::path> solution;
  if (options.solution) {
    solution = join_path(root, fs::path(*options.solution));
  } else {
    DiscoveryResult<std::vector<fs::path>> found = find_solution_files(root);
    if (!found.has_value()) {
      return found.take_error();
    }
    std::vector<fs::path> solutions = std::move(found).value();
    std::stable_sort(solutions.begin(), solutions.end(), PathLess{});
    if (solutions.size() > 1) {
      return path_error(DiscoveryErrorKind::kMoreThanOneSolution, root);
    }
    if (solutions.size() == 1) {
      solution = solutions.front();
    }
  }
  std::string configuration = options.configuration.value_or("Debug");
  PropsCache cache;
  DotnetDiscovery out;
  if (solution) {
    DiscoveryResult<std::vector<std::string>> listed = read_solution(*solution);
    if (!listed.has_value()) {
      return listed.take_error();
    }
    out.projects.reserve(listed->size());
    // The projects go in chunks: their files, and the props files their chains would read, are
    // read in one batch (chains run ahead to find those), then the projects are read in order,
    // and then their built assemblies are asked for in batches.
    SolutionChains chains(root.native(), cache);
    SolutionChains ahead_chains(root.native(), cache);
    ReadAhead ahead;
    chains.read_ahead_from(&ahead);
    base::BatchIo io;
    AssemblyBatch assemblies[2];  // the chunk being read, and the one before
    std::size_t current = 0;
    std::vector<std::size_t> reads;  // per project of the chunk, its read; none when excluded
    constexpr std::size_t kNoRead = SIZE_MAX;
    std::vector<std::string>& paths = *listed;
    for (std::size_t at = 0; at < paths.size(); at += kProjectsPerBatch) {
      const std::size_t end = std::min(paths.size(), at + kProjectsPerBatch);
      ahead.clear();
      reads.clear();
      for (std::size_t k = at; k < end; ++k) {
        const std::string& path = paths[k];
        if (exclude != nullptr && is_excluded_path(*exclude, fs::path(path), root)) {
          reads.push_back(kNoRead);
          continue;
        }
        reads.push_back(ahead.want(path.c_str()));
        if (std::optional<std::string_view> parent = parent_text(path)) {
          ahead_chains.set_project(*parent);
          ahead_chains.claim_levels(
              [&ahead](const std::string& props) { ahead.want_props(props); });
        }
      }
      ahead.read(io);
      for (std::size_t k = at; k < end; ++k) {
        if (reads[k - at] == kNoRead) {
          continue;
        }
        std::string& path = paths[k];
        // A project path without a parent has no props files above it, and is reached by its
        // whole path.
        std::optional<std::string_view> parent = parent_text(path);
        ProjectPlace place;
        place.read = &ahead.answer(reads[k - at]);
        if (parent) {
          place.folder = chains.set_project(*parent);
          place.props = &chains;
        }
        if (std::optional<DiscoveryError> failed = read_discovered_project(
                std::move(path), configuration, options.target_framework, root, &cache, place,
                out.projects, assemblies[current].pending())) {
          // The warning names the project by the path it was given, once.
          out.warnings.push_back(
              Warning{model::PathString(failed->path.native()), failed->message()});
        }
      }
      // The assemblies of the chunk before are taken now, and this chunk's asked for while the
      // next one is read.
      assemblies[1 - current].finish(out.projects, io);
      assemblies[current].start(io);
      current = 1 - current;
    }
    assemblies[1 - current].finish(out.projects, io);
  } else {
    ProjectWalk(root, options, exclude, configuration, cache, out).run();
  }
  // A solution's list is in path order and once each, so its projects are too. The walk's
  // paths were read in order, so the projects mostly are already; moving them is dear.
  auto by_path = [](const DotnetProject& a, const DotnetProject& b) {
    return compare_path_texts(a.path, b.path) < 0;
  };
  if (!solution && !std::is_sorted(out.projects.begin(), out.projects.end(), by_path)) {
    std::stable_sort(out.projects.begin(), out.projects.end(), by_path);
  }
  if (out.projects.empty() && out.warnings.empty()) {
    return path_error(DiscoveryErrorKind::kNothingFound, root);
  }
  // A listed name is never empty, "." nor "..", so the walk's paths below a root that is its
  // own key are too.
  bool own_keys = solution || is_component_key(root.native());
  build_project_graph(out.projects, configuration, root, &cache,
                      own_keys ? ProjectPaths::kOwnKeys : ProjectPaths::kAnyForm);
  out.solution = solution;
  return out;
}

DiscoveryResult<DotnetDiscovery> assembly_mode(const fs::path& root,
                                               const config::DotnetOptions& options,
                                               const RE2* exclude) {
  std::vector<fs::path> paths;
  if (options.assemblies) {
    std::vector<std::string> regexes;
    for (const std::string& pattern : *options.assemblies) {
      std::string error;
      std::unique_ptr<GlobMatcher> one = GlobMatcher::compile(pattern, error);
      if (!one) {
        return invalid_pattern("assemblies", pattern, error);
      }
      regexes.push_back(one->regex());
    }
    std::string error;
    std::unique_ptr<GlobMatcher> set = GlobMatcher::combine(regexes, error);
    if (!set) {
      std::string joined;
      for (const std::string& pattern : *options.assemblies) {
        joined += (joined.empty() ? "" : ", ") + pattern;
      }
      return invalid_pattern("assemblies", joined, error);
    }
    const GlobMatcher& globs = *set;
    collect_files_under(
        root,
        [&root, &globs](const fs::path& p) {
          std::optional<std::string> rel = relative_text(p, root);
          return rel && globs.matches(replace_backslashes(*rel));
        },
        SkipBuildFolders::kNo, paths);
  }
  if (options.directories) {
    for (const config::DirectoryFilter& entry : *options.directories) {
      std::string filter = entry.filter.value_or("*.dll");
      std::string error;
      std::unique_ptr<GlobMatcher> glob = GlobMatcher::compile(filter, error);
      if (!glob) {
        return invalid_pattern("directories.filter", filter, error);
      }
      fs::path folder = join_path(root, fs::path(entry.dir));
      std::error_code ec;
      fs::directory_iterator it(folder, ec);
      if (ec) {
        return io_error(folder, ec.message());
      }
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
          break;
        }
        std::string name = it->path().filename().string();
        fs::path path = join_path(folder, fs::path(name));
        std::error_code status_ec;
        fs::file_status status = fs::status(path, status_ec);
        if (!status_ec && fs::is_regular_file(status) && glob->matches(name)) {
          paths.push_back(path);
        }
      }
    }
  }
  sort_unique_paths(paths);
  DotnetDiscovery out;
  for (const fs::path& path : paths) {
    if (exclude != nullptr && is_excluded_path(*exclude, path, root)) {
      continue;
    }
    out.projects.push_back(project_from_assembly(path));
  }
  if (out.projects.empty()) {
    return path_error(DiscoveryErrorKind::kNothingFound, root);
  }
  return out;
}

}  // namespace

std::optional<std::string> relative_text(const fs::path& path, const fs::path& root) {
  std::optional<fs::path> rest = below(path, root);
  if (!rest) {
    return std::nullopt;
  }
  return base::utf8_lossy(rest->string());
}

void collect_files_under(const fs::path& folder,
                         const PathFilter& filter,
                         SkipBuildFolders skip,
                         std::vector<fs::path>& out) {
  std::vector<std::string> found;
  walk_files(
      folder.native(), [&filter](const std::string& path) { return filter(fs::path(path)); }, skip,
      found);
  out.reserve(out.size() + found.size());
  for (std::string& path : found) {
    out.emplace_back(std::move(path));
  }
}

DiscoveryResult<std::vector<fs::path>> find_solution_files(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) {
    return io_error(root, ec.message());
  }
  std::vector<fs::path> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      break;
    }
    std::string name = it->path().filename().string();
    std::optional<std::string_view> ext = extension_of_name(name);
    if (ext &&
        (equals_ignoring_ascii_case(*ext, "sln") || equals_ignoring_ascii_case(*ext, "slnx"))) {
      out.push_back(join_path(root, fs::path(name)));
    }
  }
  return out;
}

bool is_excluded_path(const RE2& expression, const fs::path& path, const fs::path& root) {
  std::optional<std::string> rel = relative_text(path, root);
  std::string text = replace_backslashes(rel ? *rel : base::utf8_lossy(path.string()));
  return RE2::PartialMatch(text, expression);
}

DotnetProject project_from_assembly(const fs::path& path) {
  DotnetProject p;
  p.path = path.native();
  std::optional<std::string> file = file_name_of(path);
  p.assembly_name = file ? stem_of_name(base::utf8_lossy(*file)) : std::string();
  p.root_namespace = p.assembly_name;
  p.assembly = path.native();
  return p;
}

DiscoveryResult<DotnetDiscovery> discover_dotnet_projects(const fs::path& root,
                                                          const config::DotnetOptions& options) {
  std::unique_ptr<RE2> exclude;
  if (options.exclude_projects) {
    std::string source = model::join_patterns(*options.exclude_projects);
    RE2::Options re_options;
    re_options.set_log_errors(false);
    exclude = std::make_unique<RE2>(source, re_options);
    if (!exclude->ok()) {
      return invalid_pattern("excludeProjects", source, regex_error_text(*exclude, re_options));
    }
  }
  if (!options.assemblies && !options.directories) {
    return project_mode(root, options, exclude.get());
  }
  return assembly_mode(root, options, exclude.get());
}

}  // namespace aw::dotnet
