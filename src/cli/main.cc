// Program entry of archwarden.
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kVersion = "0.1.2";

constexpr std::string_view kHelp =
    "archwarden checks the architecture of a source repository against declared rules.\n"
    "\n"
    "Usage: archwarden <COMMAND> [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print help\n"
    "  -V, --version  Print version\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc <= 1) {
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
    return 0;
  }
  std::string_view arg = argv[1];
  if (arg == "--version" || arg == "-V") {
    std::printf("archwarden %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
    return 0;
  }
  if (arg == "--help" || arg == "-h" || arg == "help") {
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
    return 0;
  }
  std::fprintf(stderr, "error: unrecognized subcommand '%s'\n", argv[1]);
  return 3;
}
