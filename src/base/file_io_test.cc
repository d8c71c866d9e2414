// Whole-file reads and the atomic replacement of a file.
#include "base/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing/temp_folder.h"

namespace aw::base {
namespace {

namespace fs = std::filesystem;

class FileIo : public ::testing::Test {
 protected:
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  testing::TempFolder folder_{"aw-file-io"};
  const fs::path dir_ = folder_.root();
};

TEST_F(FileIo, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  std::string path = (dir_ / "known.json").string();
  ASSERT_TRUE(write_file_atomic(path, "a long first content\n").has_value());
  ASSERT_TRUE(write_file_atomic(path, "short\n").has_value());
  auto read = read_file(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, "short\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FileIo, AFailedReplacementLeavesTheOldContentAndNoTemporaryFile) {
  // A folder in the way makes the final rename fail after the data was written.
  fs::create_directories(dir_ / "target" / "inside");
  std::string path = (dir_ / "target").string();
  Status written = write_file_atomic(path, "new");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, ErrorKind::kIo);
  EXPECT_FALSE(written.error().message.empty());
  EXPECT_TRUE(fs::is_directory(dir_ / "target" / "inside"));
  EXPECT_EQ(entries(), 1u);

  // A missing folder fails before anything is written.
  Status missing = write_file_atomic((dir_ / "no" / "file").string(), "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, os_error_text(ENOENT));
}

// What is not a plain file is written to, never replaced: renaming over /dev/null would put a
// regular file in its place, and renaming over a link would cut it.
TEST_F(FileIo, DevicesAndLinksAreWrittenThrough) {
  ASSERT_TRUE(write_file_atomic("/dev/null", "discarded").has_value());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  std::string real = (dir_ / "real.txt").string();
  ASSERT_TRUE(write_file_atomic(real, "old").has_value());
  fs::permissions(real, fs::perms(0640));
  fs::create_symlink(real, dir_ / "link.txt");
  ASSERT_TRUE(write_file_atomic((dir_ / "link.txt").string(), "new").has_value());
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(read_file(real).value(), "new");
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0640));
  EXPECT_EQ(entries(), 2u);

  // A link to nothing yet creates the file it names.
  fs::create_symlink(dir_ / "later.txt", dir_ / "dangling");
  ASSERT_TRUE(write_file_atomic((dir_ / "dangling").string(), "made").has_value());
  EXPECT_EQ(read_file((dir_ / "later.txt").string()).value(), "made");
}

TEST_F(FileIo, ALongFileNameStillFitsItsTemporaryName) {
  std::string path = (dir_ / std::string(250, 'n')).string();
  ASSERT_TRUE(write_file_atomic(path, "a").has_value());
  ASSERT_TRUE(write_file_atomic(path, "b").has_value());
  EXPECT_EQ(read_file(path).value(), "b");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FileIo, ReadingAMissingFileFailsWithTheSystemText) {
  auto read = read_file((dir_ / "absent").string());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, ErrorKind::kIo);
  EXPECT_EQ(read.error().message, "No such file or directory");
}

// Only regular files are read, and what is not one is refused on its descriptor at once: a
// named pipe with no writer would block the open, a device such as /dev/zero has no end.
TEST_F(FileIo, ReadsOnlyRegularFilesAndNeverBlocks) {
  std::string pipe = (dir_ / "pipe.ts").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.ts");
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {pipe, "not a regular file (a named pipe)"},
      {(dir_ / "zero.ts").string(), "not a regular file (a character device)"},
      {dir_.string(), "not a regular file (a folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto started = std::chrono::steady_clock::now();
    auto read = read_file(c.path);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, ErrorKind::kIo);
    EXPECT_EQ(read.error().message, c.want);
    // The same when a stat showed a regular file there that was replaced before the read.
    for (std::uint64_t stated : {0, 5}) {
      auto replaced = read_stated_file(c.path, stated);
      ASSERT_FALSE(replaced.has_value());
      EXPECT_EQ(replaced.error().message, c.want);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

// A file read by the size a stat gave is read whole, to the limit, however it changed since.
TEST_F(FileIo, AStatedFileIsReadToItsEndWhateverSizeWasStated) {
  std::string path = (dir_ / "grown.txt").string();
  ASSERT_TRUE(write_file_atomic(path, std::string(100000, 'x')).has_value());
  struct Case {
    std::uint64_t stated, most, want;
  } cases[] = {
      {100000, UINT64_MAX, 100000}, {10, UINT64_MAX, 100000}, {200000, UINT64_MAX, 100000},
      {10, 50000, 50001},           {100000, 100000, 100000}, {10, 10, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stated << " " << c.most);
    auto read = read_stated_file(path, c.stated, c.most);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), c.want);
  }
  EXPECT_EQ(read_stated_file((dir_ / "none").string(), 3).error().message,
            "No such file or directory");
}

TEST_F(FileIo, AReadStopsOneBytePastItsLimit) {
  std::string path = (dir_ / "big.txt").string();
  ASSERT_TRUE(write_file_atomic(path, std::string(100, 'x')).has_value());
  auto opened = open_regular_file(path);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->size, 100u);
  auto read = read_opened_file(*opened, 10);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), 11u);
}

// A temporary file of a run that was killed is removed by the next write of the same output;
// one of a process that still runs, and the files of other outputs, are left alone.
TEST_F(FileIo, TheNextWriteRemovesTheTemporaryFilesOfDeadRuns) {
  const std::string path = (dir_ / "r.json").string();
  // Process ids are below the kernel's pid_max, which is at most 2^22.
  const std::string dead = "r.json.99999999.abcdef.tmp";
  const std::string alive = "r.json." + std::to_string(::getppid()) + ".ghijkl.tmp";
  const std::string other = "s.json.99999999.abcdef.tmp";
  for (const std::string& name : {dead, alive, other}) {
    std::ofstream(dir_ / name) << "partial";
  }
  ASSERT_TRUE(write_file_atomic(path, "whole").has_value());
  EXPECT_FALSE(fs::exists(dir_ / dead));
  EXPECT_TRUE(fs::exists(dir_ / alive));
  EXPECT_TRUE(fs::exists(dir_ / other));
  EXPECT_EQ(read_file(path).value(), "whole");
  // With no stem, the dead temporaries of every output go; a live one's and plain files stay.
  std::ofstream(dir_ / "plain.tmp") << "x";
  std::ofstream(dir_ / dead) << "partial";
  remove_dead_temporary_files(dir_.string(), "");
  EXPECT_FALSE(fs::exists(dir_ / dead));
  EXPECT_FALSE(fs::exists(dir_ / other));
  EXPECT_TRUE(fs::exists(dir_ / alive));
  EXPECT_TRUE(fs::exists(dir_ / "plain.tmp"));
}

// A file made read-only is not replaced, even by the superuser, whom a rename would let do it.
TEST_F(FileIo, AReadOnlyFileIsNotReplaced) {
  const std::string path = (dir_ / "ro.json").string();
  ASSERT_TRUE(write_file_atomic(path, "kept").has_value());
  fs::permissions(path, fs::perms(0444));
  fs::create_symlink(path, dir_ / "link.json");
  for (const std::string& target : {path, (dir_ / "link.json").string()}) {
    SCOPED_TRACE(target);
    Status written = write_file_atomic(target, "new");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "Permission denied: the file is read-only");
  }
  EXPECT_EQ(read_file(path).value(), "kept");
  EXPECT_EQ(entries(), 2u);
}

}  // namespace
}  // namespace aw::base
