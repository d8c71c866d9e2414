// Replays the fuzz corpus of the JSON reader: every file reads or fails with a placed message,
// and what reads writes back to the same value in both styles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::model {
namespace {

TEST(JsonCorpus, ReplaysWithoutFault) {
  std::filesystem::path dir =
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/json_reader_fuzzer";
  std::error_code ec;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    auto v = parse_json(text, JsonInput::kBytes);
    if (!v.has_value()) {
      EXPECT_NE(v.error().message.find(" at line "), std::string::npos);
      continue;
    }
    for (JsonStyle style : {JsonStyle::kCompact, JsonStyle::kPretty}) {
      auto again = parse_json(write_json_value(*v, style).value());
      ASSERT_TRUE(again.has_value());
      EXPECT_TRUE(*again == *v);
    }
  }
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace aw::model
