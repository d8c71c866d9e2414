// Which files decision tokens name: numbered records of the records folder and plans under
// docs/plans, the walk of which never loops through a folder link.
#include "cli/commands/history/decision_records.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace aw::cli {
namespace {

namespace fs = std::filesystem;

class DecisionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "aw-decisions-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    for (const char* name :
         {"docs/adr/0007-b.md", "docs/adr/0007-a.md", "docs/adr/0008-c.MD", "docs/adr/README.md",
          "docs/adr/99999999999-big.md", "docs/adr/0009-notes.txt", "docs/adr/x0010.md",
          "docs/plans/zeta.md", "docs/plans/a/0003-layers.md", "docs/plans/a/layers-and-slices.md",
          "docs/plans/b.MD", "docs/plans/.md"}) {
      fs::create_directories((root_ / name).parent_path());
      std::ofstream(root_ / name) << "x\n";
    }
    // A link back up the tree: the walk must not enter it again.
    fs::create_directory_symlink(root_ / "docs/plans", root_ / "docs/plans/a/loop");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string at(std::string_view rest) const { return (root_ / rest).string(); }
  fs::path root_;
};

TEST_F(DecisionFiles, RecordsAreNumberedMarkdownFilesInPathOrder) {
  const auto records = list_decision_records(at("docs/adr"));
  std::vector<std::pair<std::uint32_t, std::string>> want = {
      {7, at("docs/adr/0007-a.md")}, {7, at("docs/adr/0007-b.md")}, {8, at("docs/adr/0008-c.MD")}};
  EXPECT_EQ(records, want);
  EXPECT_TRUE(list_decision_records(at("missing")).empty());
}

TEST_F(DecisionFiles, TokensNameTheFirstMatchingFile) {
  const std::string cwd = root_.string();
  struct Case {
    std::string_view token;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"adr:7", at("docs/adr/0007-a.md")},
      {"adr:0007", at("docs/adr/0007-a.md")},
      {"adr:8", at("docs/adr/0008-c.MD")},
      {"adr:9", std::nullopt},
      {"adr:4294967303", std::nullopt},  // 7 past 32 bits names nothing
      {"plan:layers", at("docs/plans/a/0003-layers.md")},
      {"plan:zeta", at("docs/plans/zeta.md")},
      {"plan:b", std::nullopt},  // only ".md" in lower case is a plan
      {"plan:missing", std::nullopt},
      {"other:1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(resolve_citation(cwd, "docs/adr", c.token), c.want);
  }
  // An absolute records folder stands as it is.
  EXPECT_EQ(resolve_citation("/elsewhere", at("docs/adr"), "adr:8"), at("docs/adr/0008-c.MD"));
}

TEST_F(DecisionFiles, PlansWalkEndsAtALinkBackUp) {
  std::vector<std::string> files;
  ASSERT_TRUE(collect_markdown_files(at("docs/plans"), files).has_value());
  EXPECT_EQ(files, (std::vector<std::string>{at("docs/plans/a/0003-layers.md"),
                                             at("docs/plans/a/layers-and-slices.md"),
                                             at("docs/plans/zeta.md")}));
  std::vector<std::string> none;
  EXPECT_FALSE(collect_markdown_files(at("missing"), none).has_value());
}

}  // namespace
}  // namespace aw::cli
