// The C# parse stage on a generated project of 4,000 files on all cores, beside the floor of
// tree-sitter alone parsing the same texts on the same cores, and the writing and reading back
// of every file's kept record.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cpu_timed.h"
#include "extract-dotnet/source/mod.h"

namespace {

namespace fs = std::filesystem;
using namespace aw::dotnet;

// 4,000 files; AW_BENCH_FILES asks for fewer, for runs under an instruction-counting profiler.
const int kFiles = [] {
  const char* n = std::getenv("AW_BENCH_FILES");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 4000;
}();

// One generated source: a namespace with usings, a generic class with fields, properties,
// methods with bodies that call and name other generated types, and a nested enum.
std::string generated_source(int i) {
  std::string n = std::to_string(i);
  std::string p = std::to_string(i % 40);
  std::string s = "using System;\nusing System.Collections.Generic;\nusing Project" + p +
                  ".Shared;\n\nnamespace Project" + p + ".Feature" + n + "\n{\n";
  s += "    [Serializable]\n    public class Service" + n + "<T> : ServiceBase<T>, IService" + n +
       " where T : class\n    {\n";
  s += "        private readonly Dictionary<string, List<Item" + n + ">> items = new();\n";
  s += "        public const int Limit = " + n + ", Other = 2;\n";
  s += "        public int Count { get { return items.Count; } }\n";
  for (int m = 0; m < 12; ++m) {
    std::string ms = std::to_string(m);
    s += "        public async Task<Result" + ms + "> Run" + ms + "(Request" + ms +
         " request, int retries = 3)\n        {\n";
    s += "            var list = new List<Item" + ms + ">();\n";
    s += "            foreach (var x in request.Values) { list.Add(Helper" + ms +
         ".Convert(x)); }\n";
    s += "            if (list.Count > Limit) { Logger.Warn($\"too many {list.Count}\"); }\n";
    s += "            Func<int, int> f = y => y * retries + Other;\n";
    s +=
        "            return await Handler" + ms + ".Process<Item" + ms + ">(list, f, typeof(T));\n";
    s += "        }\n";
  }
  s += "        public enum State { Idle, Running, Done }\n    }\n}\n";
  return s;
}

struct Corpus {
  fs::path root;
  std::vector<fs::path> paths;
  std::vector<std::string> texts;
  Corpus() {
    root = fs::temp_directory_path() / ("aw-cs-bench-" + std::to_string(::getpid()));
    for (int i = 0; i < kFiles; ++i) {
      fs::path p =
          root / ("Project" + std::to_string(i % 40)) / ("Service" + std::to_string(i) + ".cs");
      fs::create_directories(p.parent_path());
      texts.push_back(generated_source(i));
      std::ofstream(p, std::ios::binary) << texts.back();
      paths.push_back(p);
    }
  }
  ~Corpus() { fs::remove_all(root); }
};

// Runs the body on one thread when `one_thread`, else on all cores, over the whole corpus.
template <class Body>
void timed(benchmark::State& state, bool one_thread, Body body) {
  aw::bench::timed(state, one_thread, kFiles, body);
}

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

std::vector<ParseInput> inputs() {
  std::vector<ParseInput> in;
  for (std::size_t i = 0; i < corpus().paths.size(); ++i) {
    in.push_back({i % 40, corpus().paths[i], std::nullopt});
  }
  return in;
}

std::vector<ParsedFile> parsed() {
  std::vector<ParsedFile> out;
  for (ParseResult& r : parse_cs_files_parallel(corpus().root, inputs())) {
    out.push_back(std::move(std::get<ParsedFile>(r)));
  }
  return out;
}

void BM_ParseStage(benchmark::State& state) {
  corpus();
  // The stage hands its results on; whoever reads them frees them later, so each run's results
  // are kept until the timing ends, as the floor's trees would be if it handed them on.
  std::vector<std::vector<ParseResult>> handed_on;
  timed(state, state.range(0) == 1, [&] {
    handed_on.push_back(parse_cs_files_parallel(corpus().root, inputs()));
    benchmark::DoNotOptimize(handed_on.back());
  });
}

// The floor: tree-sitter parsing the same texts, one parser per thread, no read and no walk.
void BM_TreeSitterAlone(benchmark::State& state) {
  corpus();
  timed(state, state.range(0) == 1, [] {
    tbb::parallel_for(std::size_t{0}, corpus().texts.size(), [](std::size_t i) {
      thread_local TSParser* parser = std::get<TSParser*>(make_cs_parser());
      const std::string& t = corpus().texts[i];
      TSTree* tree =
          ts_parser_parse_string(parser, nullptr, t.data(), static_cast<std::uint32_t>(t.size()));
      benchmark::DoNotOptimize(ts_tree_root_node(tree));
      ts_tree_delete(tree);
    });
  });
}

// Decode, parse and walk of the same texts from memory: the stage without its file reads.
void BM_DecodeParseWalk(benchmark::State& state) {
  corpus();
  timed(state, state.range(0) == 1, [] {
    tbb::parallel_for(std::size_t{0}, corpus().texts.size(), [](std::size_t i) {
      thread_local TSParser* parser = std::get<TSParser*>(make_cs_parser());
      auto facts = facts_of_bytes(parser, corpus().texts[i]);
      benchmark::DoNotOptimize(facts);
    });
  });
}

// Reading the files alone, on the same cores.
void BM_ReadFiles(benchmark::State& state) {
  corpus();
  timed(state, state.range(0) == 1, [] {
    tbb::parallel_for(std::size_t{0}, corpus().paths.size(), [](std::size_t i) {
      std::ifstream in(corpus().paths[i], std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      benchmark::DoNotOptimize(text);
    });
  });
}

void BM_WriteKept(benchmark::State& state) {
  std::vector<ParsedFile> files = parsed();
  Table table;
  for (auto _ : state) {
    auto entries = write_kept_facts_parallel(files, std::nullopt, files.front().file, table);
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_ReadKept(benchmark::State& state) {
  std::vector<ParsedFile> files = parsed();
  aw::model::FileStateMap map;
  std::vector<std::string> paths;
  for (auto& [path, s] :
       write_kept_facts_parallel(files, std::nullopt, files.front().file, Table{})) {
    paths.push_back(path);
    map.emplace(path, std::move(s));
  }
  for (auto _ : state) {
    auto kept = read_kept_facts_parallel(paths, map);
    if (!kept) {
      state.SkipWithError("kept records did not read");
    }
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

BENCHMARK(BM_ParseStage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TreeSitterAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeParseWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteKept)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadKept)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
