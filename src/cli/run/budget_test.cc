// The budget file's reader: the shapes it takes, the faults it names and where a relative path
// is taken from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_folder.h"
#include "cli/run/ratchets.h"

namespace aw::cli::run {
namespace {

namespace fs = std::filesystem;

// The cases share one file in a temporary folder. They are read by relative name while the errors
// are expected to hold the full path, which shows that the name is resolved against context.cwd.
TEST(BudgetFile, ShapesAndFaults) {
  const base::testing::TempFolder folder("aw-budget");
  const fs::path& root = folder.root();
  RunContext context;
  context.cwd = root.string();
  const std::string path = (root / "b.json").string();
  const std::string not_shaped = "the budget " + path + " is not { \"ceiling\": n }: ";
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> want;
    std::string_view error_part;  // a part of the error when there is no ceiling
  };
  // Zero is a valid ceiling, other fields are passed over, and a list of exactly one number is
  // taken too. 18446744073709551615 is 2^64 - 1, the largest value the result type holds; one more
  // must be refused and not wrap to 0.
  const Case cases[] = {
      {"{\"ceiling\":3}\n", 3, ""},
      {" \t{\"a\": [1], \"ceiling\": 0, \"b\": {}}\r\n", 0, ""},
      {"{\"ceiling\":18446744073709551615}", 18446744073709551615u, ""},
      {"[7]", 7, ""},
      {"", std::nullopt, ""},
      {"  \n", std::nullopt, ""},
      {"{}", std::nullopt, "missing field `ceiling`"},
      {"{\"ceiling\":1,\"ceiling\":2}", std::nullopt, "duplicate field `ceiling`"},
      {"[]", std::nullopt, ""},
      {"[1,2]", std::nullopt, ""},
      {"{\"ceiling\":-1}", std::nullopt, ""},
      {"{\"ceiling\":1.5}", std::nullopt, ""},
      {"{\"ceiling\":\"3\"}", std::nullopt, ""},
      {"{\"ceiling\":18446744073709551616}", std::nullopt, ""},
      {"{\"ceiling\":3} x", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the read below. Binary mode keeps the \r\n of a case as written.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    Result<std::uint64_t> read = read_budget_file(context, "b.json");
    if (c.want) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(*read, *c.want);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_TRUE(read.error().message.starts_with(not_shaped)) << read.error().message;
      // An empty error_part is found in any text, so those cases check the opening alone.
      EXPECT_NE(read.error().message.find(c.error_part), std::string::npos)
          << read.error().message;
    }
  }
  Result<std::uint64_t> missing = read_budget_file(context, "missing.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message.starts_with("the budget " + (root / "missing.json").string() +
                                                  " cannot be read: "));
  // The byte 0xff cannot occur in UTF-8, so this counts as a file that cannot be read and not as
  // one of the wrong shape.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "{\"ceiling\":\"\xff\"}";
  Result<std::uint64_t> not_utf8 = read_budget_file(context, path);
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_NE(not_utf8.error().message.find("cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace aw::cli::run
