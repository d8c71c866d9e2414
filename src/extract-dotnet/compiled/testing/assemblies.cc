/*
 * Builds throwaway .NET assemblies for tests by writing C# sources to disk and driving mcs and a
 * Mono.Cecil converter through the shell. compile_assembly compiles into a scratch folder, then
 * copies the library to its destination or has the converter write it there with portable symbols.
 * The converter is compiled on first use and shared by later calls, including
 * cecil_sequence_points. A failed command shows up both as a gtest failure and as a false or empty
 * result.
 */
#include "extract-dotnet/compiled/testing/assemblies.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace aw::dotnet::testing {

namespace {

namespace fs = std::filesystem;

const char* const kCecil = "/usr/lib/mono/gac/Mono.Cecil/0.11.0.0__0738eb9f132ed756";

// Single quotes make the shell take spaces and `$` in a path literally; the path is expected to
// contain no single quote.
std::string quote(const fs::path& p) {
  return "'" + p.string() + "'";
}

// `status` receives the raw wait status of pclose, so zero means success but exit code 1 reads as
// 256; it is -1 when no pipe could be opened.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  char buf[4096];
  std::size_t n = 0;
  while (p != nullptr && (n = std::fread(buf, 1, sizeof buf, p)) > 0) {
    out.append(buf, n);
  }
  *status = p != nullptr ? ::pclose(p) : -1;
  return out;
}

// mkdtemp replaces the X's in place, hence the mutable string, and creates the folder. The result
// is an empty path on failure.
fs::path make_temp(const char* stem) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  char* made = ::mkdtemp(tmpl.data());
  return made != nullptr ? fs::path(made) : fs::path();
}

// The converter, compiled once per test program.
struct Converter {
  // Declared before `exe`, whose initialiser uses it: members are initialised in declaration
  // order.
  fs::path dir = make_temp("aw-conv");
  fs::path exe = dir / "conv.exe";
  std::string error;
  Converter() {
    int status = 0;
    std::string data = std::string(AW_SOURCE_DIR) + "/src/extract-dotnet/assembly/testdata/";
    std::string out = run("mcs -out:" + quote(exe) + " -r:" + std::string(kCecil) +
                              "/Mono.Cecil.dll -r:Mono.CompilerServices.SymbolWriter.dll " +
                              quote(data + "mdb_to_portable_pdb.cs"),
                          &status);
    if (status != 0) {
      // An empty `error` means the converter is usable, so a failure without output needs a text
      // of its own.
      error = out.empty() ? "mcs is missing" : out;
    }
  }
  ~Converter() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const Converter& converter() {
  // Built by the first call, so tests that need no converter do not pay for compiling it.
  static Converter c;
  return c;
}

}  // namespace

TempRepo::TempRepo() : root(make_temp("aw-compiled")) {}

TempRepo::~TempRepo() {
  std::error_code ec;
  fs::remove_all(root, ec);
}

void TempRepo::write(const std::string& relative, const std::string& text) const {
  fs::create_directories((root / relative).parent_path());
  std::ofstream(root / relative, std::ios::binary) << text;
}

bool compile_assembly(const fs::path& source_folder,
                      const std::vector<SourceFile>& sources,
                      const fs::path& dll,
                      const std::vector<fs::path>& references,
                      Symbols symbols) {
  fs::create_directories(source_folder);
  fs::create_directories(dll.parent_path());
  std::string names;
  for (const SourceFile& s : sources) {
    fs::create_directories((source_folder / s.name).parent_path());
    std::ofstream(source_folder / s.name, std::ios::binary) << s.text;
    names += " " + quote(s.name);
  }
  std::string refs;
  for (const fs::path& r : references) {
    // mcs runs after a `cd` into the source folder while the copy below runs in the test's own
    // folder, so references should be absolute.
    refs += " -r:" + quote(r);
  }
  // The .mdb that mcs writes beside its output stays in here and does not reach the folder of
  // `dll`.
  fs::path scratch = make_temp("aw-mcs");
  fs::path built = scratch / dll.filename();
  int status = 0;
  std::string out = run("cd " + quote(source_folder) +
                            " && mcs -debug -target:library -out:" + quote(built) + refs + names,
                        &status);
  bool ok = status == 0;
  EXPECT_TRUE(ok) << "mcs: " << out;
  // mcs writes Mono's own symbols only; the portable PDB comes from the converter.
  if (ok) {
    fs::path symbols_written = built;
    // Appended, not replaced: lib.dll gives lib.dll.mdb.
    symbols_written += ".mdb";
    EXPECT_TRUE(fs::exists(symbols_written)) << "mcs wrote no .mdb symbols";
    EXPECT_FALSE(fs::exists(fs::path(built).replace_extension(".pdb"))) << "mcs wrote a .pdb";
  }
  if (ok && symbols == Symbols::kNone) {
    fs::copy_file(built, dll, fs::copy_options::overwrite_existing);
  } else if (ok) {
    // Cecil resolves the references it meets (an attribute's enum of another assembly) in the
    // folder it runs in.
    for (const fs::path& r : references) {
      std::error_code ec;
      fs::copy_file(r, scratch / r.filename(), fs::copy_options::overwrite_existing, ec);
    }
    const Converter& c = converter();
    ok = c.error.empty();
    EXPECT_TRUE(ok) << c.error;
    if (ok) {
      out = run("cd " + quote(scratch) + " && MONO_PATH=" + std::string(kCecil) + " mono " +
                    quote(c.exe) + " convert " + quote(built) + " " + quote(dll) +
                    (symbols == Symbols::kEmbedded ? " embed" : ""),
                &status);
      ok = status == 0;
      EXPECT_TRUE(ok) << "converter: " << out;
    }
  }
  std::error_code ec;
  // EXPECT rather than ASSERT is used above, so failed commands still reach this clean-up.
  fs::remove_all(scratch, ec);
  return ok;
}

std::string cecil_sequence_points(const fs::path& dll) {
  const Converter& c = converter();
  EXPECT_TRUE(c.error.empty()) << c.error;
  if (!c.error.empty()) {
    return "";
  }
  int status = 0;
  std::string out =
      run("MONO_PATH=" + std::string(kCecil) + " mono " + quote(c.exe) + " dump " + quote(dll),
          &status);
  EXPECT_EQ(status, 0) << "converter: " << out;
  // `run` merges error output into `out`, so a failed dump must not be returned as sequence
  // points.
  return status == 0 ? out : "";
}

std::string sdk_project(const std::vector<std::string>& project_references,
                        const std::vector<std::pair<std::string, std::string>>& packages) {
  std::string out =
      "<Project Sdk=\"Microsoft.NET.Sdk\">\n  <PropertyGroup>\n"
      "    <TargetFramework>net8.0</TargetFramework>\n  </PropertyGroup>\n  <ItemGroup>\n";
  for (const std::string& r : project_references) {
    out += "    <ProjectReference Include=\"" + r + "\" />\n";
  }
  for (const auto& [name, version] : packages) {
    out += "    <PackageReference Include=\"" + name + "\" Version=\"" + version + "\" />\n";
  }
  out += "  </ItemGroup>\n</Project>\n";
  return out;
}

}  // namespace aw::dotnet::testing
