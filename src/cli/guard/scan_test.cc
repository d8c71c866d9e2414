// Stamps, folder listings and the change scan, on small trees: what each kind of change makes
// the next pass do, and that a quiet pass makes one status call per watched path and no more.
#include "cli/guard/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "cli/cache/testing/temp_tree.h"
#include "cli/guard/folder_events.h"
#include "cli/guard/testing/fake_platform.h"

namespace aw::cli::guard {
namespace {

using cache::testing::fresh_folder;
using cache::testing::write_text;

constexpr std::uint64_t kSecond = 1000000000;

// Sets a path's modification time (nanoseconds since the epoch), not following links.
void set_mtime(const std::string& path, std::uint64_t ns) {
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(ns / kSecond);
  times[0].tv_nsec = static_cast<long>(ns % kSecond);
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(GuardStamps, SettlingRule) {
  struct Case {
    std::uint64_t modified;
    std::uint64_t read_start;
    bool settled;
  };
  const Case cases[] = {
      {10 * kSecond, 10 * kSecond + kSecond * 3 / 2, false},  // whole second: 2 s tolerance
      {10 * kSecond, 12 * kSecond + 1, true},
      {10 * kSecond, 12 * kSecond, false},
      {10 * kSecond + 5, 10 * kSecond + 5 + 20000000, true},  // below the second: 10 ms
      {10 * kSecond + 5, 10 * kSecond + 5 + 10000000, false},
      {0, 2 * kSecond + 1, true},
      {~0ULL, ~0ULL, false},  // saturating, never wrapping into "settled"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.modified) + " against " + std::to_string(c.read_start));
    EXPECT_EQ(is_settled(c.modified, c.read_start), c.settled);
  }
}

TEST(GuardStamps, AbsolutePaths) {
  struct Case {
    std::string path, cwd, want;
  };
  const Case cases[] = {
      {"src/a.ts", "/w", "/w/src/a.ts"},
      {"a.ts", "/", "/a.ts"},
      {"a..b/.c.ts", "/w", "/w/a..b/.c.ts"},
      {"/abs/x.ts", "/w", "/abs/x.ts"},
      {"./src/a.ts", "/w", "/w/src/a.ts"},
      {"src/../b.ts", "/w", "/w/b.ts"},
      {"src//a.ts", "/w", "/w/src/a.ts"},
      {"src/", "/w", "/w/src"},
      {".", "/w", "/w"},
      {"..", "/w", "/"},
      {"a.ts", "/w/", "/w/a.ts"},
      {"a.ts", "/w/./x", "/w/x/a.ts"},
      {"a.ts", "/w/../v", "/v/a.ts"},
      {"a.ts", "w", "w/a.ts"},
      {"a.ts", "", "a.ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " in " + c.cwd);
    EXPECT_EQ(absolute_path(c.path, c.cwd), c.want);
  }
}

TEST(GuardStamps, ChangeNotes) {
  WatchState state;
  FileStamp fresh{true, 1, 100 * kSecond + 7};
  note_changed_while_read(state, "/w/a.ts", FileStamp{}, 100 * kSecond, "/w");
  EXPECT_EQ(state.change_note, std::nullopt) << "a missing path sets no note";
  note_changed_while_read(state, "/w/a.ts", FileStamp{true, 1, 90 * kSecond}, 100 * kSecond, "/w");
  EXPECT_EQ(state.change_note, std::nullopt) << "a settled path sets no note";
  note_changed_while_read(state, "/elsewhere/b.ts", fresh, 100 * kSecond, "/w");
  EXPECT_EQ(state.change_note, "/elsewhere/b.ts changed while it was being read");
  note_changed_while_read(state, "/w/src/c.ts", fresh, 100 * kSecond, "/w");
  EXPECT_EQ(state.change_note, "/elsewhere/b.ts changed while it was being read");
}

TEST(GuardListings, SourceAndInputFolders) {
  std::string dir = fresh_folder("guard_listing");
  write_text(dir + "/a.ts", "");
  write_text(dir + "/b.txt", "");
  write_text(dir + "/C.CS", "");
  write_text(dir + "/package.json", "{}");
  std::filesystem::create_directories(dir + "/lib");
  std::filesystem::create_symlink(dir + "/lib", dir + "/linked");
  std::filesystem::create_symlink(dir + "/nowhere", dir + "/gone.ts");
  std::filesystem::create_symlink(dir + "/nowhere", dir + "/gone");
  std::filesystem::create_symlink(dir + "/a.ts", dir + "/alias.ts");

  model::TypeScriptOptions plain;
  EXPECT_EQ(list_source_folder(dir, plain),
            (std::set<std::string>{"a.ts", "alias.ts", "gone.ts", "lib/", "linked/"}));
  model::TypeScriptOptions extra;
  extra.extra_extensions_to_scan = std::vector<std::string>{".txt"};
  EXPECT_TRUE(list_source_folder(dir, extra).contains("b.txt"));

  // Folders of extracted files count regular files only; .cs only in source mode.
  EXPECT_EQ(list_input_folder(dir, false), (std::set<std::string>{"a.ts", "package.json"}));
  EXPECT_EQ(list_input_folder(dir, true), (std::set<std::string>{"C.CS", "a.ts", "package.json"}));
  EXPECT_TRUE(list_input_folder(dir + "/missing", false).empty());
  EXPECT_TRUE(list_source_folder(dir + "/missing", plain).empty());
}

// An engine watching a small tree whose every stamp lies well before the read.
struct Watched {
  std::string cwd;
  GuardEngine engine;
  testing::FakePlatform platform;
  std::uint64_t read_start = 0;

  Watched() : cwd(fresh_folder("guard_scan")) {
    write_text(cwd + "/src/a.ts", "export const a = 1;\n");
    write_text(cwd + "/src/b.ts", "export const b = 1;\n");
    write_text(cwd + "/src/lib/c.ts", "export const c = 1;\n");
    write_text(cwd + "/tsconfig.json", "{}\n");
    std::uint64_t old = 1000 * kSecond + 123;
    for (const char* path :
         {"/src/a.ts", "/src/b.ts", "/src/lib/c.ts", "/tsconfig.json", "/src/lib", "/src", ""}) {
      set_mtime(cwd + path, old);
    }
    read_start = 2000 * kSecond;
    run::Parts parts;
    parts.typescript = model::Extraction{};
    for (const char* name : {"src/a.ts", "src/b.ts", "src/lib/c.ts"}) {
      parts.typescript->files[name] = model::FileState{};
    }
    stamp_extracted_files(engine.watch, cwd, engine.configuration, parts, read_start, platform);
    for (const char* path : {"/tsconfig.json", "/package.json"}) {
      engine.watch.others[cwd + path] = platform.stamp(cwd + path);
    }
    for (const char* folder : {"/src", "/src/lib"}) {
      engine.watch.source_folders[cwd + folder] = WatchedFolder{
          platform.stamp(cwd + folder), list_source_folder(cwd + folder, engine.watch.typescript)};
    }
    engine.parts = std::move(parts);
  }
  // Turns folder events on; the pass that follows stats everything once.
  void watch_folders() {
    engine.events.emplace();
    attach_folder_events(engine.watch, *engine.events);
    ASSERT_NE(engine.events->events, nullptr) << "no inotify instance";
    ASSERT_TRUE(std::holds_alternative<NothingChanged>(scan()));
  }
  ScanResult scan() { return scan_for_changes(engine, cwd, platform); }
  // Saves new contents with a fresh stamp, keeping the folder's old one (as an edit in place).
  void save(const std::string& name, const std::string& text, std::uint64_t at) {
    write_text(cwd + "/" + name, text);
    set_mtime(cwd + "/" + name, at);
  }
};

std::string reason_of(const ScanResult& result) {
  const auto* everything = std::get_if<ReadEverything>(&result);
  return everything != nullptr ? everything->reason : "(no full read)";
}

// One scan, which must re-check the one saved file `name` with at most `stamps` status calls.
void expect_recheck_of(Watched& w, const std::string& name, int stamps, std::string_view why) {
  w.platform.stamps = 0;
  ScanResult result = w.scan();
  auto* files = std::get_if<RecheckFiles>(&result);
  ASSERT_NE(files, nullptr) << reason_of(result);
  ASSERT_EQ(files->files.size(), 1u);
  EXPECT_EQ(files->files[0].name, name);
  EXPECT_LE(w.platform.stamps, stamps) << why;
}

TEST(GuardScan, QuietPassesStatEachPathOnce) {
  Watched w;
  EXPECT_EQ(w.engine.watch.files.size(), 3u);
  EXPECT_EQ(w.engine.watch.input_folders.size(), 2u);
  EXPECT_EQ(w.engine.watch.change_note, std::nullopt);
  w.platform.stamps = 0;
  EXPECT_TRUE(std::holds_alternative<NothingChanged>(w.scan()));
  // 2 others, 2 folders that are both folders of extracted files and walked folders, 3 files;
  // no listing.
  EXPECT_EQ(w.platform.stamps, 7);
}

// With folder events a quiet pass stats nothing; a save stats what the events name; a link
// is polled, so a change behind it is seen without an event in the watched folders.
TEST(GuardScan, FolderEventsLeaveQuietPassesWithoutStatusCalls) {
  Watched w;
  std::string outside = fresh_folder("guard_scan_outside");
  write_text(outside + "/real.json", "{}\n");
  std::filesystem::remove(w.cwd + "/tsconfig.json");
  std::filesystem::create_symlink(outside + "/real.json", w.cwd + "/tsconfig.json");
  w.engine.watch.others[w.cwd + "/tsconfig.json"] = w.platform.stamp(w.cwd + "/tsconfig.json");
  w.watch_folders();
  w.platform.stamps = 0;
  EXPECT_TRUE(std::holds_alternative<NothingChanged>(w.scan()));
  EXPECT_EQ(w.platform.stamps, 1) << "the link alone";

  w.save("src/lib/c.ts", "export const c = 22;\n", 3000 * kSecond + 9);
  expect_recheck_of(w, "src/lib/c.ts", 3, "the file, its folder and the link");

  write_text(outside + "/real.json", "{\"compilerOptions\": {}}\n");
  EXPECT_EQ(reason_of(w.scan()), "tsconfig.json changed");
}

// Paths a re-check adds in folders watched already need no pass over everything: their changes
// since their stamps wait in the queue. A folder watched from now on is stat'ed once with what
// lies directly in it, which finds what changed there before its watch began.
TEST(GuardScan, ANewlyWatchedFolderIsStatedOnceWithWhatItHolds) {
  Watched w;
  w.watch_folders();
  auto add_file = [&](const std::string& name) {
    write_text(w.cwd + "/" + name, "export const n = 1;\n");
    FileStamp stamp = w.platform.stamp(w.cwd + "/" + name);
    w.engine.watch.files[w.cwd + "/" + name] =
        WatchedFile{name, GuardLanguage::kTypeScript, true, stamp.size, stamp.modified};
    // The folder's listing and stamp as the re-check that took the file in keeps them.
    const std::string folder = std::filesystem::path(w.cwd + "/" + name).parent_path().string();
    if (auto at = w.engine.watch.source_folders.find(folder);
        at != w.engine.watch.source_folders.end()) {
      at->second = WatchedFolder{w.platform.stamp(folder),
                                 list_source_folder(folder, w.engine.watch.typescript)};
    }
    if (auto at = w.engine.watch.input_folders.find(folder);
        at != w.engine.watch.input_folders.end()) {
      at->second = WatchedFolder{w.platform.stamp(folder), list_input_folder(folder, false)};
    }
    attach_folder_events(w.engine.watch, *w.engine.events);
  };
  add_file("src/lib/d.ts");
  EXPECT_FALSE(w.engine.events->full_pass) << "src/lib is watched already";
  write_text(w.cwd + "/src/lib/d.ts", "export const n = 22;\n");
  expect_recheck_of(w, "src/lib/d.ts", 3, "what the events name, not the whole tree");

  std::filesystem::create_directories(w.cwd + "/gen");
  write_text(w.cwd + "/gen/e.ts", "export const n = 1;\n");
  const FileStamp before = w.platform.stamp(w.cwd + "/gen/e.ts");
  // Saved again after the re-check stamped it, before its folder's watch began.
  w.save("gen/e.ts", "export const n = 333;\n", 3000 * kSecond + 7);
  w.engine.watch.files[w.cwd + "/gen/e.ts"] =
      WatchedFile{"gen/e.ts", GuardLanguage::kTypeScript, true, before.size, before.modified};
  attach_folder_events(w.engine.watch, *w.engine.events);
  EXPECT_FALSE(w.engine.events->full_pass) << "only gen is watched from now on";
  expect_recheck_of(w, "gen/e.ts", 2, "gen and its file, not the whole tree");
  w.platform.stamps = 0;
  EXPECT_TRUE(std::holds_alternative<NothingChanged>(w.scan()));
  EXPECT_EQ(w.platform.stamps, 0) << "once";
}

TEST(GuardScan, SavedFilesAreRecheckedInPathOrder) {
  Watched w;
  w.save("src/b.ts", "export const b = 22;\n", 3000 * kSecond + 9);
  w.save("src/a.ts", "export const a = 11;\n", 3000 * kSecond + 5);
  ScanResult result = w.scan();
  auto* files = std::get_if<RecheckFiles>(&result);
  ASSERT_NE(files, nullptr) << reason_of(result);
  ASSERT_EQ(files->files.size(), 2u);
  EXPECT_EQ(files->files[0],
            (ChangedFile{"src/a.ts", GuardLanguage::kTypeScript, w.cwd + "/src/a.ts"}));
  EXPECT_EQ(files->files[1].name, "src/b.ts");
  EXPECT_EQ(files->newest_modified_ns, 3000 * kSecond + 9);
  EXPECT_TRUE(std::holds_alternative<NothingChanged>(w.scan())) << "stamps moved on";

  w.engine.extraction_failed = true;
  w.save("src/a.ts", "export const a = 111;\n", 3001 * kSecond + 5);
  EXPECT_EQ(reason_of(w.scan()), "the last check failed");
}

TEST(GuardScan, WhatReadsEverythingAgain) {
  struct Case {
    std::string_view name;
    std::function<void(Watched&)> change;
    std::string want;  // the reason, with {} for the working directory
  };
  const Case cases[] = {
      {"touched configuration",
       [](Watched& w) { set_mtime(w.cwd + "/tsconfig.json", 3000 * kSecond); },
       "tsconfig.json changed"},
      {"created package manager file",
       [](Watched& w) { write_text(w.cwd + "/package.json", "{}"); }, "package.json changed"},
      {"source added to a folder of extracted files",
       [](Watched& w) { write_text(w.cwd + "/src/lib/d.ts", ""); },
       "a file was added to or removed from src/lib"},
      {"folder added to a walked folder",
       [](Watched& w) { std::filesystem::create_directories(w.cwd + "/src/new"); },
       "a file or folder was added to or removed from src"},
      {"change note",
       [](Watched& w) { w.engine.watch.change_note = "x changed while it was being read"; },
       "x changed while it was being read"},
      {"deleted watched file",
       [](Watched& w) {
         // A deletion the folder listings do not see (a file no listing counts).
         w.engine.watch.input_folders.clear();
         w.engine.watch.source_folders.clear();
         w.save("src/a.ts", "export const a = 11;\n", 3000 * kSecond + 5);
         std::filesystem::remove(w.cwd + "/src/b.ts");
       },
       "src/b.ts was deleted"},
      {"watched folder that listed nothing goes",
       [](Watched& w) {
         // A package folder or a folder above the root looked up, empty when it was listed.
         w.engine.watch.input_folders.clear();
         w.engine.watch.source_folders.clear();
         const std::string empty = w.cwd + "/node_modules";
         std::filesystem::create_directories(empty);
         w.engine.watch.source_folders[empty] = WatchedFolder{w.platform.stamp(empty), {}};
         std::filesystem::remove(empty);
       },
       "a file or folder was added to or removed from node_modules"},
  };
  for (const Case& c : cases) {
    for (bool events : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (events ? ", with folder events" : ""));
      Watched w;
      if (events) {
        w.watch_folders();
      }
      c.change(w);
      EXPECT_EQ(reason_of(w.scan()), c.want);
    }
  }
}

// With the walk kept, sources and folders of sources that come into or go from walked folders
// are taken in by a re-check; anything else a listing shows still reads everything again.
TEST(GuardScan, SourcesThatComeOrGoAreRechecked) {
  // A folder made beside the tree, to be moved in whole.
  auto outside_folder = [](const std::vector<std::string>& files) {
    std::string dir = fresh_folder("guard_scan_moved_in");
    std::filesystem::create_directories(dir + "/m");
    for (const std::string& file : files) {
      write_text(dir + "/m/" + file, "export const m = 1;\n");
    }
    return dir + "/m";
  };
  auto move_in = [outside_folder](std::vector<std::string> files, std::string to) {
    return [=](Watched& w) { std::filesystem::rename(outside_folder(files), w.cwd + "/" + to); };
  };
  using Names = std::vector<std::string>;
  struct Case {
    std::string_view name;
    std::function<void(Watched&)> change;
    Names came, went, folders_came, folders_went;  // relative paths
    std::string reason;  // a full read's, or empty for a re-check
  };
  const Case cases[] = {
      {"source added", [](Watched& w) { write_text(w.cwd + "/src/lib/d.ts", ""); },
       {"src/lib/d.ts"}, {}, {}, {}, ""},
      {"source removed", [](Watched& w) { std::filesystem::remove(w.cwd + "/src/b.ts"); },
       {}, {"src/b.ts"}, {}, {}, ""},
      {"source renamed into another folder",
       [](Watched& w) { std::filesystem::rename(w.cwd + "/src/b.ts", w.cwd + "/src/lib/b.tsx"); },
       {"src/lib/b.tsx"}, {"src/b.ts"}, {}, {}, ""},
      {"empty folder made",
       [](Watched& w) { std::filesystem::create_directories(w.cwd + "/src/x"); },
       {}, {}, {"src/x"}, {}, ""},
      {"folder of sources moved in", move_in({"m.ts", "notes.md", "sub/n.ts"}, "src/m"),
       {"src/m/m.ts", "src/m/sub/n.ts"}, {}, {"src/m", "src/m/sub"}, {}, ""},
      {"walked folder removed", [](Watched& w) { std::filesystem::remove_all(w.cwd + "/src/lib"); },
       {}, {"src/lib/c.ts"}, {}, {"src/lib"}, ""},
      {"walked folder renamed",
       [](Watched& w) { std::filesystem::rename(w.cwd + "/src/lib", w.cwd + "/src/lib2"); },
       {"src/lib2/c.ts"}, {"src/lib/c.ts"}, {"src/lib2"}, {"src/lib"}, ""},
      {"tool file added", [](Watched& w) { write_text(w.cwd + "/src/lib/package.json", "{}"); },
       {}, {}, {}, {}, "a file was added to or removed from src/lib"},
      {"folder with a tool file moved in", move_in({"m.ts", "deep/tsconfig.json"}, "src/m"),
       {}, {}, {}, {}, "a file or folder was added to or removed from src"},
      {"package folder moved in", move_in({"index.js"}, "src/node_modules"),
       {}, {}, {}, {}, "a file or folder was added to or removed from src"},
      {"folder holding a link moved in",
       [outside_folder](Watched& w) {
         std::string m = outside_folder({"m.ts"});
         std::filesystem::create_symlink(m + "/m.ts", m + "/alias.ts");
         std::filesystem::rename(m, w.cwd + "/src/m");
       },
       {}, {}, {}, {}, "a file or folder was added to or removed from src"},
      {"folder moved in beside Python sources",
       [move_in](Watched& w) {
         w.engine.parts.python = model::Extraction{};
         move_in({"m.ts"}, "src/m")(w);
       },
       {}, {}, {}, {}, "a file or folder was added to or removed from src"},
  };
  auto relative = [](const Watched& w, const std::string& path) {
    EXPECT_TRUE(path.starts_with(w.cwd + "/")) << path;
    return path.substr(w.cwd.size() + 1);
  };
  for (const Case& c : cases) {
    for (bool events : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (events ? ", with folder events" : ""));
      Watched w;
      w.engine.parts.typescript->walk =
          model::Walk{{"src/a.ts", "src/b.ts", "src/lib/c.ts"}, {"src", "src/lib"}};
      if (events) {
        w.watch_folders();
      }
      c.change(w);
      ScanResult result = w.scan();
      if (!c.reason.empty()) {
        EXPECT_EQ(reason_of(result), c.reason);
        continue;
      }
      auto* files = std::get_if<RecheckFiles>(&result);
      ASSERT_NE(files, nullptr) << reason_of(result);
      EXPECT_TRUE(files->files.empty());
      Names came, went, folders_came, folders_went;
      for (const ChangedFile& file : files->came) {
        came.push_back(file.name);
        EXPECT_EQ(file.path, w.cwd + "/" + file.name);
      }
      for (const ChangedFile& file : files->went) {
        went.push_back(file.name);
        EXPECT_FALSE(w.engine.watch.files.contains(file.path)) << "still watched: " << file.name;
      }
      for (const std::string& folder : files->folders_came) {
        folders_came.push_back(relative(w, folder));
      }
      for (const std::string& folder : files->folders_went) {
        folders_went.push_back(relative(w, folder));
        EXPECT_FALSE(w.engine.watch.input_folders.contains(folder)) << "still listed: " << folder;
        EXPECT_FALSE(w.engine.watch.source_folders.contains(folder)) << "still listed: " << folder;
      }
      EXPECT_EQ(came, c.came);
      EXPECT_EQ(went, c.went);
      EXPECT_EQ(folders_came, c.folders_came);
      EXPECT_EQ(folders_went, c.folders_went);
      if (events) {
        EXPECT_FALSE(w.engine.events->events->lost()) << "a walked folder that went is forgotten";
      }
      EXPECT_TRUE(std::holds_alternative<NothingChanged>(w.scan())) << "the listings moved on";
    }
  }
}

TEST(GuardScan, NotesAndFoldersAreReportedOnce) {
  Watched w;
  w.engine.watch.change_note = "the last full read failed";
  EXPECT_EQ(reason_of(w.scan()), "the last full read failed");
  EXPECT_TRUE(std::holds_alternative<NothingChanged>(w.scan()));

  // A folder whose time moved while its listing held: no result, and its stamp moves on.
  write_text(w.cwd + "/src/notes.txt", "");
  std::filesystem::remove(w.cwd + "/src/notes.txt");
  EXPECT_TRUE(std::holds_alternative<NothingChanged>(w.scan()));
  EXPECT_EQ(w.engine.watch.source_folders[w.cwd + "/src"].stamp, w.platform.stamp(w.cwd + "/src"));
}

TEST(GuardScan, UntrustedFilesAreRecheckedOnTheFirstPass) {
  Watched w;
  w.engine.watch.files[w.cwd + "/src/a.ts"].trusted = false;
  w.engine.watch.files[w.cwd + "/src/gone.ts"] =
      WatchedFile{"src/gone.ts", GuardLanguage::kTypeScript, false, 0, 0};
  ScanResult result = w.scan();
  auto* files = std::get_if<RecheckFiles>(&result);
  ASSERT_NE(files, nullptr) << reason_of(result);
  ASSERT_EQ(files->files.size(), 1u) << "a missing untrusted file counts as unchanged";
  EXPECT_EQ(files->files[0].name, "src/a.ts");
  EXPECT_TRUE(w.engine.watch.files[w.cwd + "/src/a.ts"].trusted);
}

TEST(GuardStamps, FilesOfTwoPartsAreWatchedOnce) {
  std::string cwd = fresh_folder("guard_two_parts");
  write_text(cwd + "/a.py", "");
  run::Parts parts;
  parts.dotnet = model::Extraction{};
  parts.python = model::Extraction{};
  parts.dotnet->files["a.py"] = model::FileState{};
  parts.python->files["a.py"] = model::FileState{};
  WatchState state;
  testing::FakePlatform platform;
  stamp_extracted_files(state, cwd, run::EffectiveConfiguration{}, parts, 0, platform);
  ASSERT_EQ(state.files.size(), 1u);
  EXPECT_EQ(state.files.begin()->second.language, GuardLanguage::kDotnet);
  EXPECT_FALSE(state.files.begin()->second.trusted) << "a stamp after the read start";
  EXPECT_EQ(state.change_note, cwd + " changed while it was being read");
}

// An engine that holds one TypeScript module, with the names its imports looked up stamped as a
// full read stamps them.
GuardEngine engine_of_one_source(model::Module m, const std::string& cwd,
                                 testing::FakePlatform& platform) {
  GuardEngine engine;
  const std::string source = m.source;
  engine.parts.typescript = model::Extraction{};
  engine.parts.typescript->modules.push_back(std::move(m));
  engine.parts.typescript->files[source] = model::FileState{};
  engine.watch.top_level = cwd;
  stamp_lookup_inputs(engine.watch, cwd, run::EffectiveConfiguration{}, *engine.parts.typescript,
                      nullptr, std::numeric_limits<std::uint64_t>::max() / 2, platform);
  return engine;
}

// The names imports looked up besides the sources are watched present or not, and a file that
// appears above the root where a source looks for it reads everything again.
TEST(GuardStamps, NamesLookedUpAreWatchedPresentOrNot) {
  const std::string outer = fresh_folder("guard_lookups");
  const std::string cwd = outer + "/repo";
  write_text(cwd + "/src/a.ts", "");
  write_text(cwd + "/node_modules/pkg/package.json", "{}");
  model::Module m;
  m.source = "src/a.ts";
  m.language = model::Language::kTypeScript;
  for (const char* name : {"pkg", "../../extra/h"}) {
    model::Dependency d;
    d.module = name;
    d.resolved = name[0] == 'p' ? "node_modules/pkg/index.js" : "";
    d.could_not_resolve = d.resolved.empty();
    m.dependencies.push_back(std::move(d));
  }
  testing::FakePlatform platform;
  GuardEngine engine = engine_of_one_source(std::move(m), cwd, platform);
  struct Case {
    std::string path;
    bool present;
  };
  for (const Case& c : {Case{outer + "/extra", false}, Case{cwd + "/src/node_modules", false},
                        Case{cwd + "/node_modules/pkg/package.json", true}}) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(engine.watch.others.contains(c.path));
    EXPECT_EQ(engine.watch.others[c.path].present, c.present);
  }
  ASSERT_TRUE(engine.watch.source_folders.contains(cwd + "/node_modules"));
  EXPECT_EQ(engine.watch.source_folders[cwd + "/node_modules"].entries,
            std::set<std::string>{"pkg/"});
  EXPECT_TRUE(std::holds_alternative<NothingChanged>(scan_for_changes(engine, cwd, platform)));
  write_text(outer + "/extra/h.ts", "export const h = 1;\n");
  EXPECT_EQ(reason_of(scan_for_changes(engine, cwd, platform)), outer + "/extra changed");
}

// An import of a package whose folder is there, with its manifest and not yet its entry in the
// subfolder the manifest names, or the other way round: what lands last is a change.
TEST(GuardStamps, AnUnresolvedPackageWatchesWhatWouldResolveIt) {
  struct Case {
    const char* name;
    std::vector<std::string> there;  // files of the package folder at the read
    std::string lands;
    std::string reason;
  };
  const Case cases[] = {
      {"the entry after the manifest",
       {"package.json"},
       "lib/index.js",
       "a file or folder was added to or removed from node_modules/pkg/lib"},
      {"the manifest after the entry",
       {"lib/index.js"},
       "package.json",
       "node_modules/pkg/package.json changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cwd = fresh_folder("guard_entry");
    const std::string package = cwd + "/node_modules/pkg";
    write_text(cwd + "/src/a.ts", "");
    std::filesystem::create_directories(package + "/lib");
    for (const std::string& name : c.there) {
      write_text(package + "/" + name, R"({"main": "lib/index.js"})");
    }
    // Set back, so that a file written below moves its folder's time on a coarse clock too.
    set_mtime(package + "/lib", 1000 * kSecond + 123);
    model::Module m;
    m.source = "src/a.ts";
    m.language = model::Language::kTypeScript;
    model::Dependency d;
    d.module = "pkg";
    d.could_not_resolve = true;
    m.dependencies.push_back(std::move(d));
    testing::FakePlatform platform;
    GuardEngine engine = engine_of_one_source(std::move(m), cwd, platform);
    EXPECT_TRUE(std::holds_alternative<NothingChanged>(scan_for_changes(engine, cwd, platform)));
    write_text(package + "/" + c.lands, R"({"main": "lib/index.js"})");
    EXPECT_EQ(reason_of(scan_for_changes(engine, cwd, platform)), c.reason);
  }
}

TEST(GuardFolderEvents, WhatMovedWhileEverythingWasRead) {
  // A walked source folder src (a.ts and the folder old), a folder of input files cfg, and a
  // package manifest watched in the root, which is watched only as that file's folder. Each
  // case does one thing while a read would run; the events then tell whether the read may
  // have missed it.
  struct Case {
    std::string what;
    std::function<void(const std::string& cwd)> act;
    std::string note;  // empty: nothing that counts moved
  };
  auto write = [](std::string path) {
    return [path](const std::string& cwd) { write_text(cwd + "/" + path, "x\n"); };
  };
  const Case cases[] = {
      {"a source added", write("src/b.ts"), "src/b.ts changed while everything was being read"},
      {"a source saved", write("src/a.ts"), "src/a.ts changed while everything was being read"},
      {"a folder made",
       [](const std::string& cwd) { std::filesystem::create_directory(cwd + "/src/new"); },
       "src/new changed while everything was being read"},
      {"a listed folder removed",
       [](const std::string& cwd) { std::filesystem::remove(cwd + "/src/old"); },
       "src/old changed while everything was being read"},
      {"an editor's swap file", write("src/.a.ts.swp"), ""},
      {"an input file added", write("cfg/tsconfig.json"),
       "cfg/tsconfig.json changed while everything was being read"},
      {"a note beside the inputs", write("cfg/notes.txt"), ""},
      {"the watched manifest", write("package.json"),
       "package.json changed while everything was being read"},
      {"another file of its folder", write("log.txt"), ""},
      {"node_modules made in the root",
       [](const std::string& cwd) { std::filesystem::create_directory(cwd + "/node_modules"); },
       ""},
      {"a watched folder removed",
       [](const std::string& cwd) { std::filesystem::remove_all(cwd + "/cfg"); },
       "a watched folder went, or its events overflowed, while everything was being read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cwd = fresh_folder("guard_moved_during_read");
    write_text(cwd + "/src/a.ts", "export const a = 1;\n");
    std::filesystem::create_directories(cwd + "/src/old");
    std::filesystem::create_directories(cwd + "/cfg");
    write_text(cwd + "/package.json", "{}\n");
    WatchState state;
    state.source_folders[cwd + "/src"] = WatchedFolder{{}, {"a.ts", "old/"}};
    state.input_folders[cwd + "/cfg"] = WatchedFolder{{}, {}};
    state.files[cwd + "/src/a.ts"] = WatchedFile{"src/a.ts"};
    state.others[cwd + "/package.json"] = FileStamp{};
    EventWatch events;
    attach_folder_events(state, events);
    ASSERT_NE(events.events, nullptr);
    c.act(cwd);
    std::optional<std::string> note =
        moved_during_read(events.events->drain(), state, WatchState{}, cwd);
    EXPECT_EQ(note.value_or(""), c.note);
  }
}

// A folder watched only to wake: a file written or moved into it makes the descriptor readable
// and drains as nothing; its going loses no watch of the tree. Watched as part of the tree too,
// it reports as any watched folder does.
TEST(GuardFolderEvents, AWakingFolderWakesAndReportsNothing) {
  const std::string cwd = fresh_folder("guard_waking_folder");
  std::filesystem::create_directories(cwd + "/src");
  std::filesystem::create_directories(cwd + "/asks");
  std::unique_ptr<FolderEvents> events = FolderEvents::open();
  ASSERT_NE(events, nullptr);
  ASSERT_TRUE(events->watch(cwd + "/src"));
  ASSERT_TRUE(events->wake_on(cwd + "/asks"));
  auto readable = [&] {
    pollfd watched{events->descriptor(), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1;
  };
  EXPECT_FALSE(readable());
  write_text(cwd + "/asks/request", "1\n");
  EXPECT_TRUE(readable()) << "a written file wakes";
  FolderEvents::Drained drained = events->drain();
  EXPECT_TRUE(drained.paths.empty());
  EXPECT_FALSE(drained.everything);
  write_text(cwd + "/moved", "1\n");
  std::filesystem::rename(cwd + "/moved", cwd + "/asks/moved");
  EXPECT_TRUE(readable()) << "a file moved in wakes";
  std::filesystem::remove_all(cwd + "/asks");
  drained = events->drain();
  EXPECT_TRUE(drained.paths.empty());
  EXPECT_FALSE(drained.everything) << "the waking folder's going loses nothing";
  write_text(cwd + "/src/a.ts", "export const a = 1;\n");
  drained = events->drain();
  EXPECT_TRUE(drained.paths.contains(cwd + "/src/a.ts"));
  // A tree folder that is also asked to wake keeps reporting.
  ASSERT_TRUE(events->wake_on(cwd + "/src"));
  write_text(cwd + "/src/b.ts", "export const b = 1;\n");
  drained = events->drain();
  EXPECT_TRUE(drained.paths.contains(cwd + "/src/b.ts"));
}

// A watched folder that goes ends its watch without losing the events: the drain names it, and
// once forgotten a folder made again at its path is watched afresh. A folder moved away speaks
// by its old name until forgotten, and not after. A watch that ended for what nothing accounts
// for loses the events.
TEST(GuardFolderEvents, AFolderThatWentIsForgottenAndWatchedAfresh) {
  const std::string cwd = fresh_folder("guard_folder_went");
  for (const char* folder : {"/src/a", "/src/b/deep", "/src/keep"}) {
    std::filesystem::create_directories(cwd + folder);
  }
  std::unique_ptr<FolderEvents> events = FolderEvents::open();
  ASSERT_NE(events, nullptr);
  for (const char* folder : {"/src", "/src/a", "/src/b", "/src/b/deep", "/src/keep"}) {
    ASSERT_TRUE(events->watch(cwd + folder)) << folder;
  }

  std::filesystem::remove_all(cwd + "/src/a");
  FolderEvents::Drained drained = events->drain();
  EXPECT_FALSE(drained.everything);
  EXPECT_EQ(drained.unwatched, (std::set<std::string, PathLess>{cwd + "/src/a"}));
  EXPECT_TRUE(drained.paths.contains(cwd + "/src/a"));
  events->forget(cwd + "/src/a");
  EXPECT_FALSE(events->watches(cwd + "/src/a"));
  std::filesystem::create_directories(cwd + "/src/a");
  ASSERT_TRUE(events->watch(cwd + "/src/a"));
  (void)events->drain();
  write_text(cwd + "/src/a/x.ts", "export const x = 1;\n");
  drained = events->drain();
  EXPECT_TRUE(drained.paths.contains(cwd + "/src/a/x.ts")) << "the new folder reports";
  EXPECT_TRUE(drained.unwatched.empty());

  std::filesystem::rename(cwd + "/src/b", cwd + "/src/moved");
  drained = events->drain();
  EXPECT_FALSE(drained.everything);
  EXPECT_EQ(drained.unwatched, (std::set<std::string, PathLess>{cwd + "/src/b"}));
  events->forget(cwd + "/src/b");
  EXPECT_FALSE(events->watches(cwd + "/src/b/deep")) << "what lay below it is forgotten too";
  write_text(cwd + "/src/moved/deep/y.ts", "export const y = 1;\n");
  write_text(cwd + "/src/keep/z.ts", "export const z = 1;\n");
  drained = events->drain();
  EXPECT_EQ(drained.paths,
            (std::set<std::string, PathLess>{cwd + "/src/keep", cwd + "/src/keep/z.ts"}))
      << "nothing speaks by the old names";

  events->lose();
  EXPECT_TRUE(events->drain().everything);
}

}  // namespace
}  // namespace aw::cli::guard
