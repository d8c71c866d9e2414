// Configuration-named files stay inside the repository, symbolic links followed.
#include "config/repository_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/temp_folder.h"

namespace aw::config {
namespace {

namespace fs = std::filesystem;

// Lays out a temporary tree for each test and checks which texts the resolver accepts for a
// configuration in `repo/config`. message() folds a result into one string, `ok` or the error
// text, so accepted and refused paths are compared in the same way. The tree includes a link and a
// sibling folder that make a path outside the repository look as if it were inside.
class RepositoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(base_ / "repo" / "config");
    fs::create_directories(base_ / "secrets");
    std::ofstream(base_ / "secrets" / "token.json") << "{}";
    std::ofstream(base_ / "repo" / "teams.json") << "{}";
    // `../linked/token.json` is spelt as a path inside `repo`; only following this link shows that
    // it ends in `secrets`.
    fs::create_symlink(base_ / "secrets", base_ / "repo" / "linked");
    // The name begins with `repo`, so comparing path text would accept `repo2/x.json`, while
    // comparing components refuses it.
    fs::create_directories(base_ / "repo2");
  }
  std::string message(std::string_view text) {
    Result<fs::path> r = resolve_repository_file(base_ / "repo", base_ / "repo" / "config", text,
                                                 "defines.t.fromJson");
    return r.has_value() ? "ok" : r.error().message;
  }
  base::testing::TempFolder folder_{"aw-repository-file"};
  // Initialised from folder_, so it must stay declared after it.
  const fs::path base_ = folder_.root();
};

TEST_F(RepositoryFileTest, RefusesPathsThatLeaveTheRepository) {
  EXPECT_EQ(message("../teams.json"), "ok");
  EXPECT_EQ(message("missing/later.json"), "ok");
  EXPECT_EQ(message((base_ / "repo" / "teams.json").string()), "ok");
  const std::string refused =
      "invalid configuration: `defines.t.fromJson` names `{}`, which lies outside the repository; "
      "name a file inside it";
  for (std::string text :
       {std::string("../../secrets/token.json"), std::string("../linked/token.json"),
        std::string("/etc/passwd"), std::string("../../repo2/x.json"),
        (base_ / "secrets" / "token.json").string()}) {
    SCOPED_TRACE(text);
    std::string want = refused;
    want.replace(want.find("{}"), 2, text);
    EXPECT_EQ(message(text), want);
  }
  Result<fs::path> ok =
      resolve_repository_file(base_ / "repo", base_ / "repo" / "config", "../teams.json", "k");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, fs::canonical(base_ / "repo" / "teams.json"));
}

}  // namespace
}  // namespace aw::config
