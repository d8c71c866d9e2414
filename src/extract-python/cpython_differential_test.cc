// Compares the collectors with CPython's own `ast` over Debian's Python 3.11 standard library and
// test suite: whether each file parses, its imports, and its types and members with positions.
// Files where the two differ for a known reason are listed with it beside this test.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/process.h"
#include "base/utf8.h"
#include "extract-python/class_elements.h"
#include "extract-python/imports.h"
#include "extract-python/kept.h"
#include "extract-python/names.h"
#include "extract-python/parse.h"

namespace aw::py {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRoot = "/usr/lib/python3.11";
constexpr const char* kPython = "/usr/bin/python3";

// Ties the two sides together: path keys the blocks of both reports, relative keys the list of
// known differences, and module and package feed both collectors.
struct FileEntry {
  std::string path;
  std::string relative;
  std::string module;
  std::string package;
  bool init = false;
};

std::vector<FileEntry> standard_library_files() {
  std::vector<FileEntry> files;
  std::error_code ec;
  // With the error_code overloads a failed step ends the walk instead of throwing, leaving the
  // files found so far. The callers' minimum of 1000 files catches a walk that ends too early.
  for (fs::recursive_directory_iterator it(kRoot, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().extension() != ".py") {
      continue;
    }
    FileEntry entry;
    entry.path = it->path().string();
    entry.relative = it->path().lexically_relative(kRoot).generic_string();
    files.push_back(std::move(entry));
  }
  // Directory iteration has no specified order; sorting makes the request and the failure listing
  // the same on every run.
  std::sort(files.begin(), files.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
  for (auto& f : files) {
    f.module = module_name_of_file(f.relative).value_or("m");
    const auto name = fs::path(f.relative).filename().string();
    f.init = name == "__init__.py";
    const auto dot = f.module.rfind('.');
    // An __init__.py is its own package. Otherwise the last part of the name is dropped, so
    // json.decoder gives json, and an undotted name such as os gives an empty package.
    f.package = f.init ? f.module : dot == std::string::npos ? "" : f.module.substr(0, dot);
  }
  return files;
}

// Renders one file as a block of text: header, parse result, imports, types, members. The blocks
// are compared as strings with the output of ast_facts.py, so a change to a field, a separator or
// the order has to be made on both sides.
std::string our_facts(const FileEntry& file) {
  std::string out = fmt::format("== {}\n", file.path);
  std::ifstream in(file.path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  // Bytes that are not valid UTF-8 are reported as not parsing, without calling the parser.
  if (!base::is_valid_utf8(text)) {
    return out + "parses 0\n";
  }
  const auto parsed = parse_python_module(text);
  const auto* module = std::get_if<PythonModule>(&parsed);
  if (module == nullptr) {
    return out + "parses 0\n";
  }
  out += "parses 1\n";
  const LineIndex lines(text);
  // Indexed by the integer value of the import's origin, so the strings must stand in the order of
  // its enumerators.
  static constexpr const char* kOrigins[] = {"stmt", "all", "dyn"};
  for (const auto& i :
       collect_python_imports(*module, lines, file.init ? PackageInit::kYes : PackageInit::kNo)) {
    out += fmt::format("imp {}|{}|{}|{}|{}|{}|{}\n", i.module.value_or("-"), i.name.value_or("-"),
                       i.level, i.line, i.column, i.type_checking ? "tc" : "",
                       kOrigins[static_cast<int>(i.origin)]);
  }
  ModuleContext context{file.module, file.package, file.relative,
                        file.module.substr(0, file.module.find('.'))};
  const auto layer = collect_class_elements(*module, lines, context);
  for (const auto& t : layer.types) {
    out += fmt::format("type {}|{}|{}|{}\n", t.full_name, t.kind(), t.location.line.value_or(0),
                       t.location.column.value_or(0));
  }
  for (const auto& m : layer.members) {
    out += fmt::format("member {}|{}|{}|{}\n", m.full_name().value_or(""), m.kind(),
                       m.location.line.value_or(0), m.location.column.value_or(0));
  }
  return out;
}

// Maps the path after "== " to its whole block. The header line stays in the block, so "==
// /a\nparses 1\n== /b\nparses 0\n" gives /a the first two lines and /b the last two. Lines before
// a first header would gather under the empty key.
std::map<std::string, std::string> split_blocks(const std::string& text) {
  std::map<std::string, std::string> blocks;
  std::size_t pos = 0;
  std::string current;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::string line = text.substr(pos, end - pos);
    if (line.rfind("== ", 0) == 0) {
      current = line.substr(3);
    }
    // Each line gets its newline back, even a last one that came without, so a missing final
    // newline makes no difference.
    blocks[current] += line + "\n";
    pos = end + 1;
  }
  return blocks;
}

std::map<std::string, std::string> known_differences() {
  std::map<std::string, std::string> known;
  std::ifstream in(std::string(AW_TESTDATA_DIR) + "/cpython_differences.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const auto colon = line.find(": ");
    // A line needs text after the colon and space: an entry without a reason is ignored and
    // excuses nothing.
    if (colon != std::string::npos && colon + 2 < line.size()) {
      known[line.substr(0, colon)] = line.substr(colon + 2);
    }
  }
  return known;
}

std::string first_difference(const std::string& ours, const std::string& theirs) {
  std::istringstream a(ours);
  std::istringstream b(theirs);
  std::string la;
  std::string lb;
  while (true) {
    // Both streams are read in every round before anything is tested, which keeps the lines
    // paired. The side that runs out first is shown as "(end)".
    const bool ha = static_cast<bool>(std::getline(a, la));
    const bool hb = static_cast<bool>(std::getline(b, lb));
    if (!ha && !hb) {
      return "(same)";
    }
    if (!ha || !hb || la != lb) {
      return fmt::format("ours: {} | cpython: {}", ha ? la : "(end)", hb ? lb : "(end)");
    }
  }
}

TEST(PythonCPythonDifferential, StandardLibraryAgreesWithAst) {
  ASSERT_TRUE(fs::exists(std::string(kRoot) + "/test/test_grammar.py"))
      << "the Python test suite is missing; run scripts/setup-test-tools";
  ASSERT_TRUE(fs::exists(kPython));
  const auto files = standard_library_files();
  ASSERT_GT(files.size(), 1000U);
  std::string request;
  std::string ours;
  for (const auto& f : files) {
    // One tab-separated line per file. The script receives the module and package names worked out
    // here, so both sides start from the same ones.
    request += fmt::format("{}\t{}\t{}\t{}\n", f.path, f.module, f.package, f.init ? 1 : 0);
    ours += our_facts(f);
  }
  base::ProcessRequest run;
  run.argv = {kPython, std::string(AW_TESTDATA_DIR) + "/ast_facts.py"};
  run.stdin_bytes = request;
  run.timeout = std::chrono::minutes(5);
  const auto result = base::system_process_runner().run(run);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  ASSERT_TRUE(result->succeeded()) << result->stderr_bytes;
  const auto theirs = split_blocks(result->stdout_bytes);
  const auto mine = split_blocks(ours);
  auto known = known_differences();
  std::vector<std::string> unexplained;
  std::size_t agreed = 0;
  for (const auto& f : files) {
    const auto& a = mine.at(f.path);
    // Every file has a block in mine, as our_facts writes a header for each. CPython's output may
    // lack one; the empty string then counts as a difference.
    const auto b = theirs.count(f.path) ? theirs.at(f.path) : std::string();
    const auto reason = known.find(f.relative);
    if (a == b) {
      ++agreed;
      // A listed file that agrees fails the test too, which keeps outdated entries from staying in
      // the list.
      if (reason != known.end()) {
        unexplained.push_back(f.relative + ": listed as different but agrees now");
      }
      continue;
    }
    // Being listed excuses the file as a whole, whatever the difference is.
    if (reason == known.end()) {
      unexplained.push_back(f.relative + ": " + first_difference(a, b));
    }
  }
  EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " unexplained differences:\n"
                                   << fmt::format("{}", fmt::join(unexplained, "\n"));
  // Keeps a growing list of known differences from hollowing out the test: of 2000 files, more
  // than 1800 must agree exactly.
  EXPECT_GT(agreed, files.size() * 9 / 10);
}

TEST(PythonKeptRoundTrip, StandardLibraryCodeLayersReadBack) {
  const auto files = standard_library_files();
  ASSERT_GT(files.size(), 1000U);
  std::size_t layers = 0;
  for (const auto& f : files) {
    std::ifstream in(f.path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const auto parsed = parse_python_module(text);
    const auto* module = std::get_if<PythonModule>(&parsed);
    // Files that do not parse have no layer to check and are skipped; the count at the end makes
    // sure that enough were left.
    if (module == nullptr) {
      continue;
    }
    const LineIndex lines(text);
    PythonKept kept;
    kept.code = collect_class_elements(
        *module, lines, {f.module, f.package, f.relative, f.module.substr(0, f.module.find('.'))});
    // One target is added so that the round trip covers more than the code layer.
    model::Module target;
    target.source = f.relative;
    target.valid = true;
    kept.targets.push_back(target);
    auto back = python_kept_from_value(python_kept_to_value(kept));
    ASSERT_TRUE(back.has_value()) << f.relative << ": " << back.error().message;
    // ASSERT stops at the first layer that reads back differently, whereas the comparison with
    // CPython gathers all differences before it fails.
    ASSERT_EQ(*back, kept) << f.relative;
    ++layers;
  }
  EXPECT_GT(layers, 1000U);
}

}  // namespace
}  // namespace aw::py
