// Fuzzes source-mode resolution over kept records: the input is split at lines holding only
// "---" into the kept records of several files, which are read back unchecked and resolved
// together with the first record's project table. It must end and not crash.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "extract-dotnet/source/namespaces.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<aw::dotnet::SourceFile> files;
  std::vector<aw::dotnet::KeptProject> projects;
  while (!input.empty() && files.size() < 16) {
    std::size_t cut = input.find("\n---\n");
    std::string_view one = input.substr(0, cut);
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 5);
    auto kept = aw::dotnet::read_kept_text(one);
    if (!kept) {
      continue;
    }
    if (files.empty() && kept->table) {
      projects = kept->table->projects;
    }
    files.push_back(aw::dotnet::SourceFile{
        kept->project, "f" + std::to_string(files.size()) + ".cs", std::move(kept->facts)});
  }
  auto modules = aw::dotnet::resolve_source_references(files, projects);
  (void)modules;
  return 0;
}
