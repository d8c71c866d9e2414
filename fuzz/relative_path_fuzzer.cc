// Fuzzes the reduction of a typed file name to a module name: the input is the name, tried
// against the fuzzer's own working directory and against "/". Nothing crashes, no backslash
// survives, no leading "./" is left and the name never grows.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/commands/relative_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string cwd = [] {
    char buffer[4096];
    const char* got = ::getcwd(buffer, sizeof buffer);
    return std::string(got != nullptr ? got : "/");
  }();
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  for (const std::string& folder : {cwd, std::string("/")}) {
    const std::string reduced = aw::cli::relative_to_working_directory(folder, name);
    AW_CHECK(reduced.find('\\') == std::string::npos);
    AW_CHECK(reduced.rfind("./", 0) != 0);
    AW_CHECK(reduced.size() <= name.size());
  }
  return 0;
}
