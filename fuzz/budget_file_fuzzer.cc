// Fuzzes the budget reader: the input is the file's bytes. A budget is either read (its
// ceiling) or refused with one of the reader's two sentences naming the file; nothing crashes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/result.h"
#include "cli/run/ratchets.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = aw::fuzz::scratch_folder("aw-budget-fuzz");
  const std::string path = folder + "/budget.json";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  AW_CHECK(file != nullptr);
  AW_CHECK(std::fwrite(data, 1, size, file) == size);
  std::fclose(file);
  aw::cli::RunContext context;
  context.cwd = folder;
  aw::Result<std::uint64_t> ceiling = aw::cli::run::read_budget_file(context, "budget.json");
  if (!ceiling.has_value()) {
    const std::string& message = ceiling.error().message;
    AW_CHECK(message.rfind("the budget " + path + " ", 0) == 0);
  }
  return 0;
}
