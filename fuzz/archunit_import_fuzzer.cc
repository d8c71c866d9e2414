// Fuzzes the whole C# test import on one arbitrary test file beside a fixed declaration file:
// the run must end with a document or an error, and a document must load as a configuration.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/commands/import/archunit.h"
#include "cli/commands/import/import.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Builds a small C# solution on disk once, then for each input overwrites the one test source in
// it and runs the import over that project. The project files and declarations stay the same
// between runs, so only the input bytes vary. A returned document is written as YAML text and
// loaded again; an outcome of another kind ends the run with no further check.
struct Folder {
  fs::path root;
  Folder() {
    root = aw::fuzz::scratch_folder("aw-archunit-fuzz");
    // The directories come first because an ofstream does not create missing parents.
    fs::create_directories(root / "src" / "Shop");
    fs::create_directories(root / "Architecture");
    std::ofstream(root / "Shop.sln") << "";
    std::ofstream(root / "src" / "Shop" / "Shop.csproj") << "<Project></Project>\n";
    std::ofstream(root / "Architecture" / "Tests.csproj")
        << "<Project><ItemGroup><PackageReference Include=\"NetArchTest.Rules\" />"
           "</ItemGroup></Project>\n";
    std::ofstream(root / "src" / "Shop" / "Order.cs")
        << "namespace Shop { public class Order { public class Line {} } "
           "public interface IOrders {} }\n";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::cli;
  static const Folder folder;
  {
    // Opening truncates, so a shorter input keeps no tail of the previous one, and the block
    // closes the stream before the import runs.
    std::ofstream out(folder.root / "Architecture" / "Tests.cs", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ArchunitImportRequest request;
  request.dir = (folder.root / "Architecture").string();
  request.dir_text = "Architecture";
  request.working_directory = folder.root.string();
  auto outcome = run_archunit_import(request);
  if (const YamlDocument* document = std::get_if<YamlDocument>(&outcome)) {
    const std::string text = write_yaml_document(*document);
    AW_CHECK(!reload_imported_configuration(text, request.working_directory).has_value());
  }
  return 0;
}
