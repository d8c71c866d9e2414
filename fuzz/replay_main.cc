// Replays the fuzz targets' seed corpora in the test build, where no libFuzzer is linked: every
// target is compiled into this one executable with its entry points renamed to
// aw_fuzz_<target> and aw_fuzz_init_<target>, and replay_targets.inc (written by
// fuzz/CMakeLists.txt) lists the targets.
//
// Usage: aw_fuzz_replay <target> [corpus folder...]
// As libFuzzer does with its corpus folders, calls the target's LLVMFuzzerInitialize when it
// has one and then the target on every file below the folders (in path order), each input in a
// buffer of its own size so that the sanitizers see a read past its end. With no file at all
// (no corpus yet, or an empty one) the target runs once on an empty input. The path of each
// input is printed before it runs, so a crash names it. Exits 0 when every input passed, 1 when
// a target returned what libFuzzer counts as a fault or an input could not be read, 2 on a
// usage error; a target that crashes or aborts ends the process.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#define AW_FUZZ_TARGET(name)                                       \
  extern "C" int aw_fuzz_##name(const std::uint8_t*, std::size_t); \
  extern "C" [[gnu::weak]] int aw_fuzz_init_##name(int*, char***);
#include "replay_targets.inc"
#undef AW_FUZZ_TARGET

namespace {

struct Target {
  std::string_view name;
  int (*test_one_input)(const std::uint8_t*, std::size_t);
  // Null when the target defines no LLVMFuzzerInitialize (the declaration is weak).
  int (*initialize)(int*, char***);
};

const Target kTargets[] = {
#define AW_FUZZ_TARGET(name) {#name, &aw_fuzz_##name, &aw_fuzz_init_##name},
#include "replay_targets.inc"
#undef AW_FUZZ_TARGET
};

// The regular files below each folder that exists, sorted by path; a folder that is missing or
// no folder adds none. Links are followed as libFuzzer follows them. False when a folder could
// not be walked to its end.
bool collect_inputs(const std::vector<std::string>& folders, std::vector<std::string>& out) {
  namespace fs = std::filesystem;
  for (const std::string& folder : folders) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      continue;
    }
    fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink,
                                        ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_regular_file(type_ec)) {
        out.push_back(it->path().string());
      }
    }
    if (ec) {
      fmt::print(stderr, "replay: cannot list {}: {}\n", folder, ec.message());
      return false;
    }
  }
  std::sort(out.begin(), out.end());
  return true;
}

std::optional<std::string> read_input(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::nullopt;
  }
  return bytes;
}

// Runs the target on a copy of `bytes` in a heap block of exactly their size; libFuzzer counts
// any return value but 0 and -1 (do not keep the input) as a fault.
bool run_one(const Target& target, std::string_view bytes) {
  auto block = std::make_unique<std::uint8_t[]>(bytes.size());
  if (!bytes.empty()) {
    std::memcpy(block.get(), bytes.data(), bytes.size());
  }
  const int status = target.test_one_input(block.get(), bytes.size());
  return status == 0 || status == -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: {} <target> [corpus folder...]\ntargets:\n", argv[0]);
    for (const Target& t : kTargets) {
      fmt::print(stderr, "  {}\n", t.name);
    }
    return 2;
  }
  const std::string_view name = argv[1];
  const auto found = std::find_if(std::begin(kTargets), std::end(kTargets),
                                  [&](const Target& t) { return t.name == name; });
  if (found == std::end(kTargets)) {
    fmt::print(stderr, "replay: no fuzz target '{}' (run without arguments for the list)\n", name);
    return 2;
  }
  const Target& target = *found;
  // Taken before the target's initialization, which may change the arguments.
  const std::string label(target.name);
  std::vector<std::string> inputs;
  if (!collect_inputs(std::vector<std::string>(argv + 2, argv + argc), inputs)) {
    return 1;
  }
  if (target.initialize != nullptr) {
    target.initialize(&argc, &argv);
  }
  if (inputs.empty()) {
    fmt::print("replay: {}: no seed inputs, one empty input\n", label);
    std::fflush(stdout);
    if (!run_one(target, {})) {
      fmt::print(stderr, "replay: {}: the empty input returned a fault\n", label);
      return 1;
    }
    return 0;
  }
  for (const std::string& path : inputs) {
    fmt::print("replay: {}\n", path);
    std::fflush(stdout);
    const std::optional<std::string> bytes = read_input(path);
    if (!bytes) {
      fmt::print(stderr, "replay: cannot read {}\n", path);
      return 1;
    }
    if (!run_one(target, *bytes)) {
      fmt::print(stderr, "replay: {}: {} returned a fault\n", label, path);
      return 1;
    }
  }
  fmt::print("replay: {}: {} inputs passed\n", label, inputs.size());
  return 0;
}
