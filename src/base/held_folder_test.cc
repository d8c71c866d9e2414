// The held working folder: which paths are opened from it, and that they reach what their
// whole paths name even after the process has moved to another folder.
#include "base/held_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/folder_listing.h"
#include "base/testing/temp_folder.h"

namespace aw::base {
namespace {

// Moves the process into a folder for the life of the object.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) {
    char* now = ::getcwd(nullptr, 0);
    before_ = now != nullptr ? now : "/";
    std::free(now);
    EXPECT_EQ(::chdir(folder.c_str()), 0);
  }
  ~InFolder() { EXPECT_EQ(::chdir(before_.c_str()), 0); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::string before_;
};

TEST(HeldFolder, OpensFromItselfOnlyThePathsBelowIt) {
  testing::TempFolder tree("aw-held");
  const std::string root = tree.root().string();
  InFolder in(root);
  HeldFolder held;
  ASSERT_EQ(held.path(), root);
  struct Case {
    std::string path;
    std::string_view rest;  // empty: the path is opened whole
  };
  const Case cases[] = {
      {root + "/src/a.ts", "src/a.ts"},
      {root + "/a", "a"},
      {root + "//a", "/a"},   // the rest is absolute and names the same file
      {root, ""},             // the folder itself
      {root + "/", ""},       // nothing below it
      {root + "x/a.ts", ""},  // a sibling whose name starts with the folder's
      {"src/a.ts", ""},       // relative paths keep the working folder of their open
      {"/elsewhere" + root + "/a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PathFrom at = held.from(c.path);
    if (c.rest.empty()) {
      EXPECT_EQ(at.folder, AT_FDCWD);
      EXPECT_EQ(at.path, c.path.c_str());
    } else {
      EXPECT_NE(at.folder, AT_FDCWD);
      EXPECT_EQ(std::string_view(at.path), c.rest);
    }
  }
}

// A run that held its working folder reads and lists below it through the descriptor, so a
// change of the process's folder meanwhile leaves what the whole paths name.
TEST(HeldFolder, ReadsAndListsWhatTheWholePathsNameAfterAMove) {
  testing::TempFolder tree("aw-held");
  tree.write("repo/src/a.ts", "export const a = 1;\n");
  tree.write("other/src/a.ts", "other\n");
  const std::string repo = tree.path("repo").string();
  std::optional<InFolder> in(std::in_place, repo);
  FolderListings listings;
  in.reset();
  InFolder away(tree.path("other").string());

  const std::string file = repo + "/src/a.ts";
  auto opened = open_regular_file(file, &listings.held());
  ASSERT_TRUE(opened.has_value());
  auto text = read_opened_file(*opened);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "export const a = 1;\n");
  auto stated = read_stated_file(file, 20, UINT64_MAX, &listings.held());
  ASSERT_TRUE(stated.has_value());
  EXPECT_EQ(*stated, "export const a = 1;\n");

  const FolderListing& listed = listings.listing(repo + "/src");
  ASSERT_EQ(listed.error, 0);
  ASSERT_EQ(listed.entries.size(), 1U);
  EXPECT_EQ(listed.entries[0].name, "a.ts");
  EXPECT_EQ(listings.listing(repo + "/gone").error, ENOENT);
}

}  // namespace
}  // namespace aw::base
