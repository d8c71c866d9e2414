// Replays the fuzz corpus of the JSON reader: every file reads or fails with a placed message,
// and what reads writes back to the same value in both styles.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/testing/corpus_replay.h"

namespace aw::model {
namespace {

TEST(JsonCorpus, ReplaysWithoutFault) {
  testing::for_each_corpus_file(
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/json_reader_fuzzer",
      [](const std::string& text) {
        auto v = parse_json(text, JsonInput::kBytes);
        if (!v.has_value()) {
          EXPECT_NE(v.error().message.find(" at line "), std::string::npos);
          return;
        }
        for (JsonStyle style : {JsonStyle::kCompact, JsonStyle::kPretty}) {
          auto again = parse_json(write_json_value(*v, style).value());
          ASSERT_TRUE(again.has_value());
          EXPECT_TRUE(*again == *v);
        }
      });
}

}  // namespace
}  // namespace aw::model
