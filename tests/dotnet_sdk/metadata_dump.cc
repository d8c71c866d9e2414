// Dumps what the assembly reader returns for each file named on the command line, one line per
// fact, in the form MetadataOracle/Program.cs writes from System.Reflection.Metadata, so that the
// two dumps can be compared line by line.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "extract-dotnet/assembly/loader.h"
#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/discover/discovery.h"

namespace {

std::string version_text(const std::array<std::uint16_t, 4>& v) {
  return fmt::format("{}.{}.{}.{}", v[0], v[1], v[2], v[3]);
}

// One read of the assembly and its PDB, as compiled mode reads it: the PDB beside the assembly or
// embedded in it, its documents as written (the root is one no document lies under).
int dump(const char* path) {
  std::string out = fmt::format("file {}\n", path);
  auto read = aw::dotnet::read_assembly(aw::dotnet::project_from_assembly(path), path,
                                        "/nonexistent-root", "");
  if (auto* error = std::get_if<aw::model::ExtractError>(&read)) {
    out += fmt::format("error {}\n", aw::model::extract_error_text(*error));
    std::fputs(out.c_str(), stdout);
    return 1;
  }
  const auto& loaded = std::get<aw::dotnet::LoadedAssembly>(read);
  const aw::dotnet::TypeModel& model = loaded.model;
  out += fmt::format("assembly {} {}\n", model.identity.name, version_text(model.identity.version));
  for (const auto& a : model.assembly_references) {
    out += fmt::format("assemblyref {} {}\n", a.name, version_text(a.version));
  }
  for (const auto& t : model.types) {
    out += fmt::format("type {} {:x} {} attributes={}\n", t.row, t.flags, t.name,
                       t.custom_attributes.size());
    for (const auto& f : t.fields) {
      out += fmt::format("field {} {} {:x} {} attributes={}\n", t.row, f.row, f.flags, f.name,
                         f.custom_attributes.size());
    }
    for (const auto& m : t.methods) {
      out += fmt::format("method {} {} {:x} {} parameters={} generic={} attributes={}\n", t.row,
                         m.row, m.flags, m.name, m.signature.parameters.size(),
                         m.signature.generic_parameter_count, m.custom_attributes.size());
    }
  }
  for (std::size_t i = 0; i < model.member_references.size(); ++i) {
    out += fmt::format("memberref {} {}\n", i + 1, model.member_references[i].name);
  }
  for (const std::string& d : loaded.documents) {
    out += fmt::format("document {}\n", d);
  }
  for (const auto& [row, points] : loaded.sequence_points) {
    out += fmt::format("points {}", row);
    for (const auto& p : points) {
      out += fmt::format(" {}:{}:{}:{}", p.offset, p.document, p.line, p.column);
    }
    out += "\n";
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    failed |= dump(argv[i]);
  }
  return failed;
}
