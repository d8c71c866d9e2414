// Compares what we read from MSBuild files with what XPath 1.0 queries select through libxml2
// (Debian's python3-lxml): every MSBuild file Mono ships, the fuzz corpus and a table of
// awkward documents. Known differences are listed in testdata/msbuild_xpath_differences.txt
// with their reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "extract-dotnet/discover/msbuild.h"
#include "extract-dotnet/discover/testing/fixture_tree.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;
using testing::FixtureTree;

// Keeps a field on one row and in one column: tabs and line breaks inside a value would otherwise
// read as separators. The backslash is doubled so that the two characters \t written in a file
// stay apart from a real tab, the first giving \\t and the second \t.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Joins the escaped fields with tabs and ends the row with a newline. The separator depends on
// whether anything has been written yet, so the first field must not be empty; the callers pass a
// one-letter tag there.
std::string line(std::initializer_list<std::string_view> fields) {
  std::string out;
  for (std::string_view f : fields) {
    out += (out.empty() ? "" : "\t") + escape(f);
  }
  return out + "\n";
}

// Our reading in the script's notation.
std::string ours(const fs::path& path) {
  std::string out = line({"F", path.string()});
  DiscoveryResult<MsbuildDocument> doc = read_msbuild_document(path);
  // A failed read yields the F row and a bare E row. The kind of error is not part of the
  // comparison.
  if (!doc.has_value()) {
    return out + line({"E"});
  }
  // Blocks are compared as whole strings, so the order of the kinds (P, R, K, V, S) and the
  // document order within each kind both count.
  for (const auto& [name, value] : doc->properties) out += line({"P", name, value});
  for (const auto& include : doc->project_references) out += line({"R", include});
  for (const PackageRef& ref : doc->package_references) {
    // The "=" prefix keeps an empty version apart from none: Version="" gives "=", no version
    // gives "-", and a version written as "-" gives "=-".
    out += line({"K", ref.name, ref.version ? "=" + *ref.version : std::string("-")});
  }
  for (const auto& [name, version] : doc->package_versions) out += line({"V", name, version});
  for (const auto& sdk : doc->sdks) out += line({"S", sdk});
  return out;
}

// The script's output split into one block per file, keyed by path.
std::map<std::string, std::string> blocks(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string row;
  // Points into the map, which is sound because std::map does not move its elements on insertion.
  // Rows before the first F row have no block and are dropped.
  std::string* current = nullptr;
  while (std::getline(in, row)) {
    // The F row starts a block and is also appended to it below, matching the F row that `ours`
    // writes first.
    if (row.rfind("F\t", 0) == 0) {
      current = &out[row.substr(2)];
    }
    if (current != nullptr) {
      *current += row + "\n";
    }
  }
  return out;
}

// Listed differences: "file name suffix: reason" lines.
std::map<std::string, std::string> listed_differences() {
  std::map<std::string, std::string> out;
  std::ifstream in(std::string(AW_TESTDATA_DIR) + "/msbuild_xpath_differences.txt");
  std::string row;
  while (std::getline(in, row)) {
    if (row.empty() || row[0] == '#') continue;
    // Splits at the first ": ", so a reason may itself contain one. A row without it is ignored,
    // and the first of two rows for the same name wins.
    std::size_t colon = row.find(": ");
    if (colon != std::string::npos) out.emplace(row.substr(0, colon), row.substr(colon + 2));
  }
  return out;
}

// Case-sensitive. The length check keeps the subtraction from wrapping on a short or empty
// extension: ".csproj" has 7 characters and its last 4 are "proj".
bool is_msbuild_name(const fs::path& p) {
  std::string ext = p.extension().string();
  return ext == ".targets" || ext == ".props" || ext == ".tasks" ||
         (ext.size() > 4 && ext.substr(ext.size() - 4) == "proj");
}

// Documents that probe the data model: text runs, comments, processing instructions,
// prefixes, entities, conditions at every level.
const std::vector<testing::FixtureFile>& awkward_documents() {
  // Built once, so the returned reference stays valid between calls. Some values test single
  // decoding: "&amp;lt;" must read as the text "&lt;", not as "<".
  static const std::vector<testing::FixtureFile> files = {
      {"cdata.props",
       "<Project><PropertyGroup><A> a<![CDATA[b]]>c </A><B><!--c-->x</B><C>&amp;lt;</C>"
       "<D><?pi x?>y</D><E>\n\t </E><F>x<!--c-->y</F></PropertyGroup></Project>"},
      {"prefixed.props",
       "<m:Project xmlns:m=\"urn:x\" xmlns:q=\"urn:q\"><m:PropertyGroup><m:X>1</m:X>"
       "</m:PropertyGroup><m:ItemGroup><q:PackageReference q:Include=\"P\" Version=\"2\"/>"
       "<ProjectReference Include=\"a\" Include2=\"b\"/></m:ItemGroup></m:Project>"},
      {"conditions.csproj",
       "<Project Sdk=\"S\"><PropertyGroup><A>1</A><B Condition=\"\">2</B></PropertyGroup>"
       "<ItemGroup><Group><PackageReference Include=\"Deep\"><Meta><Version>3</Version>"
       "</Meta></PackageReference></Group></ItemGroup><Choose><When><Import Sdk=\"In\"/>"
       "</When></Choose><Target Condition=\"x\"><PackageReference Include=\"T\"/></Target>"
       "<PropertyGroup><PropertyGroup><N>n</N></PropertyGroup></PropertyGroup></Project>"},
      {"versions.props",
       "<Project><ItemGroup><PackageVersion Include=\"A\" Version=\"\"/>"
       "<PackageVersion Include=\"B\"><Version><!--x-->1</Version></PackageVersion>"
       "<PackageVersion Include=\"C\"><x:Version xmlns:x=\"u\"> 2 </x:Version></PackageVersion>"
       "<PackageVersion Include=\"&#x41;&lt;\"><Version Condition=\"c\">4</Version>"
       "</PackageVersion></ItemGroup><Import Sdk=\" Pad \"/></Project>"},
      {"root-condition.props", "<Project Condition=\"x\"><PropertyGroup><A>1</A></PropertyGroup></Project>"},
      {"broken.props", "<Project><PropertyGroup></Project>"},
      {"not-xml.props", "just text"},
      {"doctype.props",
       "<!DOCTYPE Project [<!ENTITY e \"v\">]><Project><PropertyGroup><A>&e;</A>"
       "</PropertyGroup></Project>"},
      {"bom.props", "\xEF\xBB\xBF<Project><PropertyGroup><A>bom</A></PropertyGroup></Project>"},
  };
  return files;
}

TEST(MsbuildXpathDifferential, ReadingEqualsXpathThroughLibxml2) {
  ASSERT_TRUE(fs::exists("/usr/lib/mono/xbuild"))
      << "mono-devel is missing; run scripts/setup-test-tools";
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator("/usr/lib/mono")) {
    if (e.is_regular_file() && is_msbuild_name(e.path())) files.push_back(e.path());
  }
  // Counted before the fixtures and corpus are added, so the check below speaks for the Mono files
  // alone.
  std::size_t mono_files = files.size();
  ASSERT_GT(mono_files, 20u);
  FixtureTree fixtures(awkward_documents());
  for (const auto& f : awkward_documents()) files.push_back(fixtures / f.path);
  const fs::path corpus = fs::path(AW_SOURCE_DIR) / "fuzz/corpus/msbuild_fuzzer";
  for (const fs::directory_entry& e : fs::directory_iterator(corpus)) files.push_back(e.path());
  // Directory iteration has no specified order; sorting makes the order of reported failures
  // repeatable.
  std::sort(files.begin(), files.end());

  base::ProcessRequest process;
  process.argv = {"/usr/bin/python3", std::string(AW_TESTDATA_DIR) + "/msbuild_xpath.py"};
  // One script run handles all files, so the timeout covers the whole batch.
  for (const fs::path& f : files) process.argv.push_back(f.string());
  process.timeout = std::chrono::minutes(2);
  const auto result = base::system_process_runner().run(process);
  ASSERT_TRUE(result.has_value() && result->succeeded())
      << (result ? result->stderr_bytes : "") << "\n(python3-lxml missing? run scripts/setup-test-tools)";
  std::map<std::string, std::string> theirs = blocks(result->stdout_bytes);
  // Catches files for which the script printed no block. If a path is spelled differently, the
  // lookup below creates an empty block, which then shows up as a difference.
  ASSERT_EQ(theirs.size(), files.size());

  std::map<std::string, std::string> listed = listed_differences();
  std::set<std::string> seen;
  std::size_t facts = 0;
  for (const fs::path& f : files) {
    std::string mine = ours(f);
    // Each row ends in the only raw newline it holds, so this counts rows, including F and E: an
    // unreadable file adds 2.
    facts += static_cast<std::size_t>(std::count(mine.begin(), mine.end(), '\n'));
    if (mine == theirs[f.string()]) continue;
    std::string name = f.filename().string();
    // Matched by the complete file name without its folder, so one entry covers same-named files
    // in different folders.
    if (listed.count(name) != 0) {
      seen.insert(name);
      continue;
    }
    ADD_FAILURE() << "difference not listed for " << f << "\nours:\n"
                  << mine << "libxml2:\n"
                  << theirs[f.string()];
  }
  // An entry whose difference has vanished fails the test, which keeps the list from going stale.
  for (const auto& [name, reason] : listed) {
    EXPECT_TRUE(seen.count(name) != 0) << "listed difference no longer seen: " << name;
  }
  EXPECT_GT(facts, 100u);
}

}  // namespace
}  // namespace aw::dotnet
