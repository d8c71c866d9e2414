// Replays the root readers' fuzz corpus: every file keeps the readers' contract.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/read/testing/reader_checks.h"

namespace aw::cli {
namespace {

TEST(ResultReadersCorpus, ReplaysWithoutFault) {
  std::filesystem::path dir =
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/result_readers_fuzzer";
  std::error_code ec;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    EXPECT_TRUE(testing::check_result_readers(buf.str()));
  }
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace aw::cli
