// Babel module-resolver aliases applied to every specifier of the generated 10,000-file
// TypeScript repository (bench/gen_monorepo.py; AW_BENCH_FILES changes the count): 50 aliases,
// one per package ("@pkgK" to "./packages/pkgK/src"), read from a .babelrc as a run reads them.
// Beside it, in the same run, the floor: RE2 matching the same compiled patterns alone, first
// match wins, no captures kept and no replacement made.
#include <benchmark/benchmark.h>
#include <re2/re2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "extract-ts/context_babel.h"

namespace {

namespace fs = std::filesystem;

// Times alias resolution over the import specifiers of a generated TypeScript repository, and next
// to it bare RE2 matching with the same patterns. The first call to corpus() does the untimed
// setup in a fixed order: generate the repository, write and read the .babelrc, then collect
// specifiers from the .ts files. Both benchmarks walk that one list without changing it, so their
// times and mapped counts refer to the same input. A failed generator or a refused .babelrc ends
// the process before anything is measured.
struct Corpus {
  std::string root;
  aw::ts::BabelAliases aliases;
  std::vector<std::pair<std::string, std::string>> imports;  // (importing file, specifier)
};

// Exits with status 1 if the command could not be run or did not succeed, since the setup steps
// after it need its output.
void run(const std::vector<std::string>& argv) {
  aw::base::ProcessRequest request{argv, {}, {}, std::nullopt};
  auto ran = aw::base::system_process_runner().run(request);
  if (!ran.has_value() || !ran->succeeded()) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
}

// Every quoted specifier after "from " or "import(" in the file's text.
void collect_specifiers(const std::string& file,
                        std::vector<std::pair<std::string, std::string>>& out) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  // One pass per lead, so a file's "from" specifiers come before its "import(" ones, not in source
  // order. Only single quotes are recognised, and repeated specifiers stay in the list as separate
  // work.
  for (std::string_view lead : {"from '", "import('"}) {
    for (std::size_t at = s.find(lead); at != std::string::npos; at = s.find(lead, at + 1)) {
      // For the text from './a' found at 0, the lead is 6 long, so start is 6, the closing quote
      // is at 9 and the specifier is the 3 characters ./a between them.
      const std::size_t start = at + lead.size();
      const std::size_t end = s.find('\'', start);
      if (end != std::string::npos) {
        out.emplace_back(file, s.substr(start, end - start));
      }
    }
  }
}

const Corpus& corpus() {
  static Corpus c = [] {
    Corpus out;
    const char* files = std::getenv("AW_BENCH_FILES");
    const std::string count = files != nullptr ? files : "10000";
    out.root = (fs::temp_directory_path() / ("aw_babel_alias_bench_" + std::to_string(::getpid())))
                   .string();
    // Clears what an earlier process with the same id may have left, whose .ts files would
    // otherwise be collected too.
    fs::remove_all(out.root);
    run({"python3", std::string(AW_BENCH_SOURCE_DIR) + "/bench/gen_monorepo.py", out.root, count});
    std::string babelrc = R"({"plugins":[["module-resolver",{"alias":{)";
    for (int p = 0; p < 50; ++p) {
      babelrc += (p == 0 ? "" : ",") + std::string("\"@pkg") + std::to_string(p) +
                 "\":\"./packages/pkg" + std::to_string(p) + "/src\"";
    }
    babelrc += "}}]]}";
    std::ofstream(out.root + "/.babelrc") << babelrc;
    auto read = aw::ts::read_babel_aliases(out.root + "/.babelrc", out.root);
    if (!std::holds_alternative<aw::ts::BabelAliases>(read)) {
      std::fprintf(stderr, "the .babelrc was refused\n");
      std::exit(1);
    }
    out.aliases = std::get<aw::ts::BabelAliases>(std::move(read));
    for (const auto& entry : fs::recursive_directory_iterator(out.root)) {
      // extension() starts at the last dot, so a name like a.d.ts counts while a .tsx file does
      // not.
      if (entry.is_regular_file() && entry.path().extension() == ".ts") {
        collect_specifiers(entry.path().string(), out.imports);
      }
    }
    // A handler given to atexit cannot capture, so the path sits in a static. It is constructed
    // before the handler is registered, and exit works in reverse order, so the string is still
    // alive when the handler reads it.
    static std::string removed_at_exit = out.root;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(removed_at_exit, ec);
    });
    return out;
  }();
  return c;
}

void BM_ApplyBabelAliases(benchmark::State& state) {
  const Corpus& c = corpus();
  std::size_t mapped = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter gives the specifiers mapped in one pass and not a sum
    // over all iterations.
    mapped = 0;
    for (const auto& [file, specifier] : c.imports) {
      auto result = aw::ts::apply_babel_aliases(c.aliases, specifier, file);
      mapped += result.has_value() ? 1 : 0;
      benchmark::DoNotOptimize(result);
    }
  }
  state.counters["specifiers"] = static_cast<double>(c.imports.size());
  state.counters["mapped"] = static_cast<double>(mapped);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.imports.size()));
}
BENCHMARK(BM_ApplyBabelAliases)->Unit(benchmark::kMillisecond);

// The floor: the same compiled patterns matched alone.
void BM_Re2PatternsAlone(benchmark::State& state) {
  const Corpus& c = corpus();
  std::size_t mapped = 0;
  for (auto _ : state) {
    mapped = 0;
    for (const auto& [file, specifier] : c.imports) {
      for (const aw::ts::BabelAlias& alias : c.aliases.aliases) {
        // No output arguments are passed, so no captures are extracted. A specifier that matches
        // nothing costs one attempt for every pattern.
        if (RE2::PartialMatch(specifier, *alias.pattern)) {
          ++mapped;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(mapped);
  }
  state.counters["specifiers"] = static_cast<double>(c.imports.size());
  state.counters["mapped"] = static_cast<double>(mapped);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.imports.size()));
}
BENCHMARK(BM_Re2PatternsAlone)->Unit(benchmark::kMillisecond);

}  // namespace
