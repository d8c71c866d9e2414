// Shared folder listings and real paths, against the system's realpath on a small tree of links.
#include "base/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace aw::base {
namespace {

namespace fs = std::filesystem;

// Builds a fresh tree of folders, files, links and a named pipe for each test and holds real_path,
// real_path_of_link, list_folder and FolderListings to it. The path tests lean on the C library:
// system_real_path gives the answer and the errno that real_path has to match. The listing tests
// look at this tree or add folders of their own below root_, checking against readdir or the
// number of files they wrote. TearDown removes the tree with whatever a test added.
class FolderListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "aw_listing_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The temporary folder may itself lie behind a link; expected paths are built from root_, so
    // it has to be fully resolved or they would differ from the resolved results.
    root_ = fs::canonical(pattern).string();
    fs::create_directories(root_ + "/a/b/c");
    std::ofstream(root_ + "/a/b/c/file.ts") << "x";
    std::ofstream(root_ + "/a/top.ts") << "x";
    fs::create_directory_symlink("b/c", root_ + "/a/to-c");           // relative, down
    fs::create_directory_symlink(root_ + "/a", root_ + "/abs");       // absolute
    // From a/b this goes to a, through to-c to a/b/c, and up to a/b. Cancelling "to-c/.." in the
    // text would give a instead.
    fs::create_directory_symlink("../to-c/..", root_ + "/a/b/up");    // ".." after a link
    fs::create_symlink("to-c/file.ts", root_ + "/a/file-link");       // a link to a file
    fs::create_symlink("chain2", root_ + "/chain1");                  // a link to a link
    fs::create_symlink("abs/to-c", root_ + "/chain2");
    fs::create_symlink("loop-b", root_ + "/loop-a");
    fs::create_symlink("loop-a", root_ + "/loop-b");
    fs::create_symlink("gone", root_ + "/dangling");
    ASSERT_EQ(::mkfifo((root_ + "/pipe").c_str(), 0644), 0);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

// `error` is written only on failure, so a caller that starts it at 0 still finds 0 after a
// success.
std::optional<std::string> system_real_path(const std::string& path, int& error) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (r == nullptr) {
    error = errno;
    return std::nullopt;
  }
  std::string out(r);
  std::free(r);  // NOLINT(cppcoreguidelines-no-malloc)
  return out;
}

TEST_F(FolderListingTest, RealPathsAreTheSystemsOwn) {
  // Where ".." follows a link the text misleads: a/to-c/.. is a/b, and chain1/../../top.ts is
  // a/top.ts. The last case climbs from a/b/c to a and then asks for a/a, which does not exist, so
  // it must fail.
  const std::vector<std::string> cases = {
      "", "/", "a", "a/", "a/./b//c/", "a/b/..", "a/to-c", "a/to-c/..", "a/to-c/../..",
      "abs/to-c/file.ts", "abs/b/up", "abs/b/up/c/file.ts", "a/file-link", "chain1",
      "chain1/../../top.ts", "loop-a", "loop-a/x", "dangling", "none", "a/none/..",
      "a/top.ts/", "a/top.ts/..", "a/top.ts/x", "pipe", "abs/../abs/to-c/../../a",
  };
  for (const std::string& c : cases) {
    const std::string path = root_ + "/" + c;
    SCOPED_TRACE(path);
    int want_error = 0;
    int got_error = 0;
    auto want = system_real_path(path, want_error);
    auto got = real_path(path, &got_error);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got_error, want_error);
  }
  // A relative path starts from the working folder; an empty one names nothing.
  const std::string cwd = fs::current_path().string();
  // The working folder belongs to the whole process, so it is put back before TearDown removes the
  // tree it points into.
  fs::current_path(root_ + "/a");
  EXPECT_EQ(real_path("to-c/../.."), root_ + "/a");
  EXPECT_EQ(real_path("../abs/to-c"), root_ + "/a/b/c");
  fs::current_path(cwd);
  EXPECT_EQ(real_path(""), std::nullopt);
}

TEST_F(FolderListingTest, ALinkIsResolvedFromItsFoldersRealPath) {
  struct Case {
    std::string folder, name;
    std::optional<std::string> want;
  };
  // "up" leads back to the very folder that holds it, and "chain1" passes through chain2, abs and
  // to-c before it reaches a real folder.
  const std::vector<Case> cases = {
      {root_ + "/a", "to-c", root_ + "/a/b/c"},
      {root_ + "/a/b", "up", root_ + "/a/b"},
      {root_, "chain1", root_ + "/a/b/c"},
      {root_, "loop-a", std::nullopt},
      {root_, "dangling", std::nullopt},
      {root_ + "/a", "b", root_ + "/a/b"},  // no link: its own path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.name);
    EXPECT_EQ(real_path_of_link(c.folder, c.name), c.want);
  }
}

TEST_F(FolderListingTest, EntriesCarryTheirTypeAndWhereLinksLead) {
  FolderListing listing = list_folder(root_);
  ASSERT_EQ(listing.error, 0);
  struct Want {
    std::string name;
    unsigned char type;
    mode_t target_type;
    bool folder;
  };
  const std::vector<Want> wants = {
      {"a", DT_DIR, 0, true},          {"abs", DT_LNK, S_IFDIR, true},
      {"chain1", DT_LNK, S_IFDIR, true}, {"dangling", DT_LNK, 0, false},
      {"loop-a", DT_LNK, 0, false},    {"pipe", DT_FIFO, 0, false},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    auto it = std::find_if(listing.entries.begin(), listing.entries.end(),
                           [&](const FolderEntry& e) { return e.name == w.name; });
    // Stops the test here when the name is missing, since the lines below dereference `it`.
    ASSERT_NE(it, listing.entries.end());
    EXPECT_EQ(it->type, w.type);
    // The mask drops the permission bits. What remains is 0 both for entries that are no links and
    // for links that lead nowhere.
    EXPECT_EQ(it->target & S_IFMT, w.target_type);
    EXPECT_EQ(it->is_folder(), w.folder);
  }
  EXPECT_EQ(list_folder(root_ + "/none").error, ENOENT);
  EXPECT_EQ(list_folder(root_ + "/a/top.ts").error, ENOTDIR);
}

// A folder whose entries take several reads is read to its end, and one that fits in a read
// holds the same entries the C library's reader gives, listed alone or among a run's listings
// (which tell the file system from the folder's device).
TEST_F(FolderListingTest, EveryEntryOfAFolderIsListedWhateverItsSize) {
  FolderListings listings;
  struct Case {
    const char* folder;
    int files;
    std::size_t name_length;
  };
  // The names alone come to 24, 48,000 and 600,000 bytes, so the folders differ widely in how much
  // there is to read.
  for (const Case c : {Case{"small", 3, 8}, Case{"just-fits", 400, 120}, Case{"large", 3000, 200}}) {
    SCOPED_TRACE(c.folder);
    const std::string folder = root_ + "/" + c.folder;
    fs::create_directory(folder);
    for (int i = 0; i < c.files; ++i) {
      std::string name = std::to_string(i);
      // Pads with a letter, so the numbers stay distinct: 7 becomes "7xxxxxxx". The longest number
      // has four digits, so no name is cut.
      name.resize(c.name_length, 'x');
      std::ofstream(folder + "/" + name) << "x";
    }
    std::vector<std::string> want;
    DIR* dir = ::opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* e = ::readdir(dir)) {
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") {
        want.emplace_back(e->d_name);
      }
    }
    ::closedir(dir);
    FolderListing listing = list_folder(folder);
    ASSERT_EQ(listing.error, 0);
    std::vector<std::string> got;
    for (const FolderEntry& e : listing.entries) {
      EXPECT_EQ(e.type, DT_REG) << e.name;
      got.push_back(e.name);
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    // Checked against the number of files written, so entries missed by both readers would still
    // show.
    EXPECT_EQ(got.size(), static_cast<std::size_t>(c.files));
    EXPECT_EQ(got, want);
    std::vector<std::string> shared;
    for (const FolderEntry& e : listings.listing(folder).entries) {
      shared.push_back(e.name);
    }
    std::sort(shared.begin(), shared.end());
    EXPECT_EQ(shared, want);
  }
}

// A read of a folder stops short of the room it was given whenever a signal waits for the
// thread, however many entries are left: the listing reads on to the folder's end each time,
// while another thread keeps signalling the one that lists.
TEST_F(FolderListingTest, ASignalDuringAReadLosesNoEntry) {
  const std::string many = root_ + "/many";
  fs::create_directory(many);
  constexpr std::size_t kEntries = 2000;
  for (std::size_t i = 0; i < kEntries; ++i) {
    std::ofstream(many + "/module-with-a-longer-name-" + std::to_string(i) + ".ts");
  }
  // The handler does nothing but has to exist: SIGUSR1 would end the process by default, and an
  // ignored signal would interrupt no read.
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};
  quiet.sa_flags = SA_RESTART;
  sigemptyset(&quiet.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &before), 0);
  // Taken here, on the thread that lists; inside the lambda it would name the signalling thread.
  const pthread_t lister = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    while (!done.load()) {
      ::pthread_kill(lister, SIGUSR1);
    }
  });
  // Failures are gathered and judged after the join. An ASSERT inside the loop would return with
  // the thread still joinable, and its destructor would end the process.
  std::vector<std::size_t> short_counts;
  for (int round = 0; round < 10; ++round) {
    for (const bool stamp : {false, true}) {
      const FolderListing listing = list_folder(many, stamp);
      if (listing.error != 0 || listing.entries.size() != kEntries) {
        short_counts.push_back(listing.entries.size());
      }
    }
  }
  // The signaller must be joined before the old action is restored, or a late SIGUSR1 could meet
  // the default action.
  done = true;
  signaller.join();
  ::sigaction(SIGUSR1, &before, nullptr);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(short_counts.empty()) << short_counts.size() << " listings short, the first with "
                                    << short_counts.front() << " entries";
}

TEST_F(FolderListingTest, EachFolderIsListedOnceForEveryThread) {
  FolderListings listings;
  // Sized up front: each task writes only its own element, so the vector needs no lock.
  std::vector<const FolderListing*> seen(256);
  tbb::parallel_for(0, 256, [&](int i) {
    // Odd indices ask for a and even ones for a/b. Keeping the addresses is sound because a
    // listing stays in place as long as `listings`.
    seen[static_cast<std::size_t>(i)] = &listings.listing(i % 2 ? root_ + "/a" : root_ + "/a/b");
  });
  // Later changes are not seen: the run keeps the listing it took.
  std::ofstream(root_ + "/a/new.ts") << "x";
  const FolderListing& again = listings.listing(root_ + "/a");
  // The same address shows that the later ask got the stored listing, not an equal copy.
  EXPECT_EQ(&again, seen[1]);
  EXPECT_EQ(std::count_if(again.entries.begin(), again.entries.end(),
                          [](const FolderEntry& e) { return e.name == "new.ts"; }),
            0);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[i % 2]);
  }
  // 257 asks in all, 256 from the loop and one after it, but only two folders read.
  EXPECT_EQ(listings.folders_listed(), 2u);
  std::vector<std::string> asked = listings.asked_folders();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{root_ + "/a", root_ + "/a/b"}));
}

}  // namespace
}  // namespace aw::base
