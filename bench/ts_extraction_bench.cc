// The first JavaScript and TypeScript extraction run (collection, per-file processing, waves,
// listing, code layer) on 1, 2, 4 and all cores, beside the floor: reading every file and
// parsing it once with tree-sitter, spread over the same cores.
//
// Two inputs: a generated monorepo of 10,000 TypeScript files (packages with tsconfig paths,
// relative, type-only and dynamic imports, some files of a few hundred lines), written once to
// a temporary folder; and the npm packages the differential test installs
// (tests/tools/ts-preprocess/node_modules: rxjs, date-fns, zod), or AW_TS_BENCH_CORPUS.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "extract-ts/context.h"
#include "extract-ts/extraction_run.h"
#include "extract-ts/extraction_settings.h"
#include "extract-ts/parser.h"
#include "model/json_reader.h"

namespace {

namespace fs = std::filesystem;

// The extraction gets working_dir, roots and options and finds its sources itself. The files list
// serves the floor and the "files" counter.
struct Input {
  std::string working_dir;  // the base folder too
  std::vector<std::string> roots;
  std::string options;
  std::vector<std::string> files;  // every source, absolute, for the floor
};

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Removes the generated tree when the program ends.
struct TreeRemover {
  std::string path;
  // The error_code overload keeps a failed removal from throwing out of a destructor, which would
  // end the program.
  ~TreeRemover() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// 40 packages of 250 files; each file imports two neighbours relatively, one file of another
// package through its tsconfig path, one type-only import, and every fifth a dynamic import.
const Input& generated() {
  // The lambda runs once, on the first call. Both benchmarks fetch their input before their timed
  // loop, so writing the tree is not measured.
  static const Input input = [] {
    Input in;
    // mkdtemp replaces the X's in place, so it needs a writable string. canonical() then resolves
    // symbolic links in the temporary folder's path, and all later paths build on that form.
    std::string templ = (fs::temp_directory_path() / "aw-ts-bench-XXXXXX").string();
    in.working_dir = fs::canonical(::mkdtemp(templ.data())).string();
    // As a static it lives until the program exits, so the files stay on disk for every benchmark
    // that uses this input.
    static TreeRemover remover{in.working_dir};
    const fs::path root(in.working_dir);
    constexpr int kPackages = 40;
    constexpr int kFiles = 250;
    std::string paths;
    for (int p = 0; p < kPackages; ++p) {
      paths += fmt::format("{}\"@pkg{}/*\": [\"packages/pkg{}/src/*\"]", p == 0 ? "" : ",", p, p);
      // Each package declares the next one as a dependency, and the modulo closes the ring: pkg39
      // depends on pkg0.
      write_file(root / fmt::format("packages/pkg{}/package.json", p),
                 fmt::format(R"({{"name":"@pkg{}","dependencies":{{"@pkg{}":"*"}}}})", p,
                             (p + 1) % kPackages));
    }
    write_file(root / "tsconfig.json",
               R"({"compilerOptions":{"baseUrl":".","module":"esnext","paths":{)" + paths + "}}}");
    for (int p = 0; p < kPackages; ++p) {
      for (int f = 0; f < kFiles; ++f) {
        std::string text;
        // The modulo keeps every index on a file that exists. For f = 249, a is 0 and b is (1743 +
        // 3) % 250 = 246. b never equals f, because 6f + 3 is odd and so no multiple of 250.
        const int a = (f + 1) % kFiles;
        const int b = (f * 7 + 3) % kFiles;
        // The offset runs from 1 to 5, so a file never picks its own package: p = 39 with f = 3
        // gives 43 % 40 = 3.
        const int other = (p + 1 + f % 5) % kPackages;
        text += fmt::format("import {{ C{} }} from './m{}/f{}';\n", a, a % 10, a);
        text += fmt::format("import {{ helper{} }} from '../m{}/f{}';\n", b, b % 10, b);
        // The path mapping turns the package name into its src folder. File 12 of pkg0 imports
        // '@pkg3/m2/f12', which maps to packages/pkg3/src/m2/f12.
        text +=
            fmt::format("import {{ C{} as Far }} from '@pkg{}/m{}/f{}';\n", f, other, f % 10, f);
        text += fmt::format("import type {{ C{} as T }} from './m{}/f{}';\n", b, b % 10, b);
        text += "import { readFileSync } from 'fs';\n";
        if (f % 5 == 0) {
          text += fmt::format("export const lazy = () => import('./m{}/f{}');\n", a % 10, a);
        }
        text += fmt::format("export function helper{}(x: number): number {{ return x + 1; }}\n", f);
        text += fmt::format(
            "export class C{} extends C{} {{\n  t?: T;\n  run(): void {{ this.step(); new Far(); "
            "readFileSync('x'); helper{}(1); }}\n  step(): void {{}}\n",
            f, a, b);
        // Every tenth file gets 300 extra methods, which is 25 files per package and 1,000 in all.
        // They make the work per file uneven.
        if (f % 10 == 0) {
          for (int k = 0; k < 300; ++k) {
            text += fmt::format("  m{}(v: string): string {{ return v + '{}'; }}\n", k, k);
          }
        }
        text += "}\n";
        // The last digit of f picks the folder, so each package has m0 to m9 with 25 files each.
        // The import texts above use the same f % 10 rule and must change with it.
        const fs::path file = root / fmt::format("packages/pkg{}/src/m{}/f{}.ts", p, f % 10, f);
        write_file(file, text);
        in.files.push_back(file.string());
      }
    }
    // The root is relative to working_dir, while the files list holds absolute paths.
    in.roots = {"packages"};
    in.options = R"({"tsConfig":{"fileName":"tsconfig.json"},"exclude":"node_modules"})";
    return in;
  }();
  return input;
}

const Input& real() {
  static const Input input = [] {
    Input in;
    const char* env = std::getenv("AW_TS_BENCH_CORPUS");
    const fs::path dir = env != nullptr ? fs::path(env)
                                        : fs::path(__FILE__).parent_path().parent_path() /
                                              "tests/tools/ts-preprocess/node_modules";
    // canonical() throws when the folder does not exist. A folder given through the environment
    // variable is also expected to hold the three packages below, since the root names are fixed.
    in.working_dir = fs::canonical(dir).string();
    for (const char* package : {"rxjs", "date-fns", "zod"}) {
      in.roots.emplace_back(package);
    }
    std::error_code ec;
    for (const std::string& r : in.roots) {
      // With an error_code, a root that cannot be opened yields the end iterator and adds no files
      // instead of throwing.
      for (auto it = fs::recursive_directory_iterator(fs::path(in.working_dir) / r, ec);
           it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        // extension() returns only the last suffix, so declaration files such as index.d.ts count
        // as ".ts". Files ending in .tsx or .jsx are not listed.
        if (it->is_regular_file() && (ext == ".js" || ext == ".ts" || ext == ".mjs" ||
                                      ext == ".cjs" || ext == ".mts" || ext == ".cts")) {
          in.files.push_back(it->path().string());
        }
      }
    }
    // Directory iteration has no specified order; sorting gives the floor the same sequence on
    // every run.
    std::sort(in.files.begin(), in.files.end());
    in.options = "{}";
    return in;
  }();
  return input;
}

const Input& input_of(int which) {
  return which == 0 ? generated() : real();
}

void BM_Extraction(benchmark::State& state) {
  const Input& in = input_of(static_cast<int>(state.range(0)));
  // The cap holds for as long as this object lives, so it must stay outside the loop and in scope
  // until the loop ends. It is lifted on return, and the next run sets its own.
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(1)));
  // Parsing the options text is left out of the timing, while preparing the context and settings
  // inside the loop is counted as part of a run.
  auto options = aw::model::read_typescript_options(*aw::model::parse_json(in.options));
  std::size_t modules = 0;
  for (auto _ : state) {
    auto context = aw::ts::prepare_js_extraction(*options, in.working_dir);
    auto settings = aw::ts::js_run_settings(*options);
    // Setting this variable to any value, even an empty one, turns the code layer off, which shows
    // its share of the time.
    if (std::getenv("AW_TS_BENCH_NO_CODE") != nullptr) {
      settings->code_layer = aw::ts::CodeLayerSwitch::kOff;
    }
    auto result = aw::ts::run_js_extractor_texts(in.roots, *context, *settings);
    if (const auto* e = std::get_if<aw::model::Extraction>(&result)) {
      modules = e->modules.size();
    } else {
      state.SkipWithError(
          aw::model::extract_error_text(std::get<aw::model::ExtractError>(result)).c_str());
    }
  }
  state.counters["files"] = static_cast<double>(in.files.size());
  state.counters["modules"] = static_cast<double>(modules);
}

void BM_Floor(benchmark::State& state) {
  const Input& in = input_of(static_cast<int>(state.range(0)));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    // One slot per file lets the threads store their counts without a lock, as no two of them
    // write the same element.
    std::vector<std::size_t> nodes(in.files.size());
    // A grain of 1 lets TBB split the work down to single files, so a few long files do not hold
    // up a whole chunk.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, in.files.size(), 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                          auto text = aw::base::read_file(in.files[i]);
                          // An unreadable file is skipped and leaves its slot at 0, yet it still
                          // counts in the "files" counter.
                          if (!text) {
                            continue;
                          }
                          auto tree = aw::ts::parse_source(
                              *text, aw::ts::source_type_for_path(in.files[i]));
                          nodes[i] = tree.statements().size();
                        }
                      });
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["files"] = static_cast<double>(in.files.size());
}

void thread_args(benchmark::internal::Benchmark* b) {
  // hardware_concurrency() may return 0 when the number is unknown, hence the lower bound of 1.
  // With 8 hardware threads, each input runs with caps of 1, 2, 4 and 8; with 4, the cap of 4 is
  // registered twice.
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int which : {0, 1}) {
    for (int threads : {1, 2, 4, all}) {
      b->Args({which, threads});
    }
  }
}

// Wall time is what counts here: the work is spread over TBB's threads, and the CPU time of the
// calling thread alone would miss most of it.
BENCHMARK(BM_Floor)
    ->Apply(thread_args)
    ->ArgNames({"input", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
// The arguments match those of the floor, so each extraction row has a floor row with the same
// input and cap.
BENCHMARK(BM_Extraction)
    ->Apply(thread_args)
    ->ArgNames({"input", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
