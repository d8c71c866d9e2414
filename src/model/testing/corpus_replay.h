// Replays a fuzz corpus folder in a test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace aw::model::testing {

// Calls `fn` with the bytes of every file in `dir`, under a trace of the file's name; then
// expects the folder read without error and at least one file. A fatal failure stops the
// replay there.
template <class Fn>
void for_each_corpus_file(const std::filesystem::path& dir, Fn fn) {
  std::error_code ec;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    fn(text);
    if (::testing::Test::HasFatalFailure()) {
      return;
    }
  }
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_GT(files, 0);
}

}  // namespace aw::model::testing
