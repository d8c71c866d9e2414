// Every assembly of the Mono framework (the test tools' mono-devel) loads into a type model
// without a fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "extract-dotnet/assembly/loader.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> mono_assemblies() {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator("/usr/lib/mono", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if ((p.extension() == ".dll" || p.extension() == ".exe") && it->is_regular_file(ec)) {
      out.push_back(p);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::uint8_t> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MonoCorpus, EveryFrameworkAssemblyLoads) {
  auto files = mono_assemblies();
  ASSERT_GT(files.size(), 1000u) << "mono-devel is missing (scripts/setup-test-tools)";
  std::size_t failures = 0;
  for (const fs::path& p : files) {
    auto bytes = slurp(p);
    auto model = load_type_model(bytes);
    if (!model) {
      // Reference assemblies without IL still carry metadata; nothing may fault.
      ADD_FAILURE() << p << ": " << model.error().text();
      if (++failures > 20) {
        break;
      }
    }
  }
}

}  // namespace
}  // namespace aw::dotnet
