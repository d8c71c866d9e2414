// The .NET discovery over a generated tree of 1,000 projects under props files at three
// levels, against the floor of reading and parsing each MSBuild file once, and against that
// floor with the folder listings, props look-ups and assembly look-ups that a walk, or a
// discovery from a solution, cannot leave out. On a shared machine run them interleaved and
// compare medians:
//   dotnet_discovery_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "extract-dotnet/discover/discovery.h"
#include "extract-dotnet/discover/msbuild.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream(path, std::ios::binary) << text;
}

std::string props(int level) {
  return "<Project><PropertyGroup><Level" + std::to_string(level) + ">x</Level" +
         std::to_string(level) + "><TargetFramework>net8.0</TargetFramework>" +
         "<LangVersion>latest</LangVersion><Nullable>enable</Nullable></PropertyGroup>" +
         "<ItemGroup><PackageReference Include=\"Pkg" + std::to_string(level) +
         "\"/></ItemGroup></Project>";
}

// Generated once per process: the tree and the list of every MSBuild file in it.
struct Tree {
  fs::path root;
  std::vector<fs::path> msbuild_files;
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "aw-dotnet-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    auto add = [this](const fs::path& p, const std::string& text) {
      write(p, text);
      msbuild_files.push_back(p);
    };
    add(root / "Directory.Build.props", props(1));
    std::string versions = "<Project><ItemGroup>";
    for (int i = 1; i <= 3; ++i) {
      versions += "<PackageVersion Include=\"Pkg" + std::to_string(i) + "\" Version=\"1.0\"/>";
    }
    add(root / "Directory.Packages.props", versions + "</ItemGroup></Project>");
    std::string solution;
    for (int g = 0; g < 10; ++g) {
      fs::path group = root / ("g" + std::to_string(g));
      add(group / "Directory.Build.props", props(2));
      for (int s = 0; s < 10; ++s) {
        fs::path sub = group / ("s" + std::to_string(s));
        add(sub / "Directory.Build.props", props(3));
        for (int p = 0; p < 10; ++p) {
          std::string name = "P" + std::to_string(g) + std::to_string(s) + std::to_string(p);
          fs::path folder = sub / name;
          std::string refs;
          if (p > 0) {
            std::string prev = "P" + std::to_string(g) + std::to_string(s) + std::to_string(p - 1);
            refs = "<ProjectReference Include=\"..\\" + prev + "\\" + prev + ".csproj\"/>";
          }
          add(folder / (name + ".csproj"),
              "<Project "
              "Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup><AssemblyName>$(MSBuildProjectName)"
              ".Core</AssemblyName></PropertyGroup><ItemGroup>" +
                  refs +
                  "<PackageReference Include=\"Own\" Version=\"2.0\"/></ItemGroup></Project>");
          write(folder / "bin/Debug/net8.0" / (name + ".Core.dll"), "");
          solution += "Project(\"{FAE04EC0}\") = \"" + name + "\", \"..\\g" + std::to_string(g) +
                      "\\s" + std::to_string(s) + "\\" + name + "\\" + name +
                      ".csproj\", \"{0}\"\nEndProject\n";
        }
      }
    }
    write(root / "sln/App.sln", solution);
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const Tree& tree() {
  static Tree t;
  return t;
}

void BM_ReadEachFileOnce(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    std::size_t properties = 0;
    for (const fs::path& p : t.msbuild_files) {
      auto doc = aw::dotnet::read_msbuild_document(p);
      properties += doc.has_value() ? doc->properties.size() : 0;
    }
    benchmark::DoNotOptimize(properties);
  }
}
BENCHMARK(BM_ReadEachFileOnce)->Unit(benchmark::kMillisecond);

// The file-system work the walk cannot leave out, with the same parse: every folder listed
// (build folders skipped), every MSBuild file in it read and parsed, and each project's built
// assembly asked for at its first candidate path; each folder opened once and its files reached
// from it, as the discovery does. What the discovery spends beyond this is its own.
void BM_ListReadParseAndAskOnce(benchmark::State& state) {
  const Tree& t = tree();
  std::vector<char> buffer(32768);
  for (auto _ : state) {
    std::size_t properties = 0;
    std::vector<std::pair<int, std::string>> stack;
    stack.emplace_back(::open(t.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), "");
    while (!stack.empty()) {
      auto [fd, name] = std::move(stack.back());
      stack.pop_back();
      if (fd < 0) {
        continue;
      }
      std::vector<std::pair<std::string, unsigned char>> entries;
      for (ssize_t n; (n = ::getdents64(fd, buffer.data(), buffer.size())) > 0;) {
        for (ssize_t at = 0; at < n;) {
          const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
          at += entry->d_reclen;
          entries.emplace_back(entry->d_name, entry->d_type);
        }
      }
      for (const auto& [entry, type] : entries) {
        if (type == DT_DIR && entry != "." && entry != ".." && entry != "bin") {
          stack.emplace_back(::openat(fd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                             entry);
        } else if (type == DT_REG && (entry.ends_with(".csproj") || entry.ends_with(".props"))) {
          std::string text;
          int file = ::openat(fd, entry.c_str(), O_RDONLY | O_CLOEXEC);
          char chunk[65536];
          for (ssize_t n; file >= 0 && (n = ::read(file, chunk, sizeof chunk)) > 0;) {
            text.append(chunk, static_cast<std::size_t>(n));
          }
          ::close(file);
          auto doc = aw::dotnet::read_msbuild_text(text, entry);
          properties += doc.has_value() ? doc->properties.size() : 0;
          if (entry.ends_with(".csproj")) {
            std::string dll = "bin/Debug/net8.0/" + entry.substr(0, entry.size() - 7) + ".Core.dll";
            struct stat status;
            properties += ::fstatat(fd, dll.c_str(), &status, 0) == 0 ? 1 : 0;
          }
        }
      }
      ::close(fd);
    }
    benchmark::DoNotOptimize(properties);
  }
}
BENCHMARK(BM_ListReadParseAndAskOnce)->Unit(benchmark::kMillisecond);

// The whole file read through an open descriptor; false when it does not open.
bool read_whole(int dir, const char* path, std::string& text) {
  text.clear();
  int file = ::openat(dir, path, O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    return false;
  }
  char chunk[65536];
  for (ssize_t n; (n = ::read(file, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(file);
  return true;
}

// The file-system work a discovery from a solution cannot leave out, with the same parse: each
// project file read and parsed, each folder above a project asked once for each props file
// (read and parsed where there is one), and each project's built assembly asked for at its
// first candidate path, all by whole paths, as the floor reads its files.
void BM_ReadParseAndAskOnceFromSolution(benchmark::State& state) {
  const Tree& t = tree();
  std::vector<std::string> projects;
  std::vector<std::string> assemblies;
  std::vector<std::string> props;  // both props names in every folder above a project, once
  for (const fs::path& p : t.msbuild_files) {
    if (p.extension() != ".csproj") {
      continue;
    }
    projects.push_back(p.native());
    assemblies.push_back(
        (p.parent_path() / "bin/Debug/net8.0" / (p.stem().native() + ".Core.dll")).native());
    for (fs::path folder = p.parent_path();; folder = folder.parent_path()) {
      for (const char* name : {"Directory.Build.props", "Directory.Packages.props"}) {
        std::string file = (folder / name).native();
        if (std::find(props.begin(), props.end(), file) == props.end()) {
          props.push_back(file);
        }
      }
      if (folder == t.root) {
        break;
      }
    }
  }
  std::string text;
  for (auto _ : state) {
    std::size_t properties = 0;
    for (const std::string& file : props) {
      if (read_whole(AT_FDCWD, file.c_str(), text)) {
        auto doc = aw::dotnet::read_msbuild_text(text, file);
        properties += doc.has_value() ? doc->properties.size() : 0;
      }
    }
    for (std::size_t k = 0; k < projects.size(); ++k) {
      read_whole(AT_FDCWD, projects[k].c_str(), text);
      auto doc = aw::dotnet::read_msbuild_text(text, projects[k]);
      properties += doc.has_value() ? doc->properties.size() : 0;
      struct stat status;
      properties += ::stat(assemblies[k].c_str(), &status) == 0 ? 1 : 0;
    }
    benchmark::DoNotOptimize(properties);
  }
}
BENCHMARK(BM_ReadParseAndAskOnceFromSolution)->Unit(benchmark::kMillisecond);

void BM_DiscoverProjects(benchmark::State& state) {
  const Tree& t = tree();
  aw::config::DotnetOptions options;
  for (auto _ : state) {
    auto d = aw::dotnet::discover_dotnet_projects(t.root, options);
    if (!d.has_value() || d->projects.size() != 1000) {
      state.SkipWithError("discovery failed");
      break;
    }
    benchmark::DoNotOptimize(d->projects.size());
  }
}
BENCHMARK(BM_DiscoverProjects)->Unit(benchmark::kMillisecond);

// The same projects listed by a solution, so no folder is walked.
void BM_DiscoverFromSolution(benchmark::State& state) {
  const Tree& t = tree();
  aw::config::DotnetOptions options;
  options.solution = "sln/App.sln";
  for (auto _ : state) {
    auto d = aw::dotnet::discover_dotnet_projects(t.root, options);
    if (!d.has_value() || d->projects.size() != 1000) {
      state.SkipWithError("discovery failed");
      break;
    }
    benchmark::DoNotOptimize(d->projects.size());
  }
}
BENCHMARK(BM_DiscoverFromSolution)->Unit(benchmark::kMillisecond);

}  // namespace
