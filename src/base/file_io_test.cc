// Whole-file reads and the atomic replacement of a file.
#include "base/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace aw::base {
namespace {

namespace fs = std::filesystem;

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("aw_file_io_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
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

}  // namespace
}  // namespace aw::base
