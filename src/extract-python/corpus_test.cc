// Replays the corpora of the Python fuzz targets.
#include <gtest/gtest.h>

#include <filesystem>

#include "extract-python/testing/python_fuzz.h"
#include "model/testing/corpus_replay.h"

namespace aw::py {
namespace {

// The lambda holds no expectation of its own, so what counts as a failure is decided inside
// source_fuzz_one.
TEST(PythonFuzzCorpus, Sources) {
  model::testing::for_each_corpus_file(
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/python_source_fuzzer",
      [](const std::string& text) { testing::source_fuzz_one(text); });
}

TEST(PythonFuzzCorpus, KeptRecords) {
  // Folder and callback belong together: inputs of python_kept_fuzzer have to go to kept_fuzz_one,
  // not to the source entry point.
  model::testing::for_each_corpus_file(
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/python_kept_fuzzer",
      [](const std::string& text) { testing::kept_fuzz_one(text); });
}

TEST(PythonFuzzCorpus, EnvironmentReaders) {
  model::testing::for_each_corpus_file(
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/python_environment_fuzzer",
      [](const std::string& text) { testing::environment_fuzz_one(text); });
}

}  // namespace
}  // namespace aw::py
