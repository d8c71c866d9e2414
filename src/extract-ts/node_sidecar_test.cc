// The Node sidecar against a stand-in voduvovuru-zarevad of our own, run by the real `node`:
// locating the package, the probe, and each way a batch run can end. After every row the
// temporary directory holds no configuration folder and no stand-in process lives on.
#include "extract-ts/node_sidecar.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"

namespace aw::ts {
namespace {

namespace fs = std::filesystem;

const fs::path kStandIn = fs::path(AW_SOURCE_DIR) / "tests/fixtures/sidecar/stand-in";

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A fresh folder per test, holding the repositories and the temporary directory the sidecar
// writes into; the environment points the stand-in's mode and a marker at it.
class NodeSidecarTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "aw-node-sidecar-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    tmp_ = root_ / "tmp";
    fs::create_directories(tmp_);
    const char* before = std::getenv("TMPDIR");
    saved_tmpdir_ = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    marker_ = "aw-sidecar-test-" + std::to_string(::getpid());
    ::setenv("STAND_IN_MARKER", marker_.c_str(), 1);
    ::unsetenv("ARCHWARDEN_NODE");
    ::unsetenv("STAND_IN_MODE");
  }
  void TearDown() override {
    ::unsetenv("STAND_IN_MODE");
    ::unsetenv("ARCHWARDEN_NODE");
    // The folder goes, so the next test must not look for temporary files in it.
    if (saved_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    fs::remove_all(root_);
  }

  // A repository (with .git) at root/<name>, the stand-in installed in its node_modules.
  fs::path repository(const std::string& name, bool install = true) {
    fs::path repo = root_ / name;
    fs::create_directories(repo / ".git");
    if (install) {
      install_stand_in(repo);
    }
    return repo;
  }
  static void install_stand_in(const fs::path& folder) {
    fs::path target = folder / "node_modules/voduvovuru-zarevad";
    fs::create_directories(target);
    fs::copy(kStandIn, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // What every row must leave behind: no configuration folder, no process of the stand-in.
  void expect_clean() {
    for (const auto& entry : fs::directory_iterator(tmp_)) {
      ADD_FAILURE() << "left behind: " << entry.path();
    }
    const std::string needle = "STAND_IN_MARKER=" + marker_;
    for (int tries = 0; tries < 50; ++tries) {
      bool alive = false;
      for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            name == std::to_string(::getpid())) {
          continue;
        }
        Result<std::string> environ = base::read_file((entry.path() / "environ").string());
        if (!environ.has_value()) {
          continue;
        }
        Result<std::string> status = base::read_file((entry.path() / "stat").string());
        const bool zombie = status.has_value() && status->find(") Z ") != std::string::npos;
        if (!zombie && environ->find(needle) != std::string::npos) {
          alive = true;
        }
      }
      if (!alive) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "a stand-in process outlived its run";
  }

  fs::path root_;
  fs::path tmp_;
  std::string marker_;
  std::optional<std::string> saved_tmpdir_;
};

std::string error_text(const std::variant<NodeInfo, SidecarError>& v) {
  const auto* e = std::get_if<SidecarError>(&v);
  return e == nullptr ? "" : sidecar_error_text(*e);
}

TEST_F(NodeSidecarTest, LocatesThePackageWithinTheRepository) {
  struct Row {
    std::string name;
    // Builds the tree under the test folder; returns the start folder.
    std::function<fs::path(NodeSidecarTest&, const fs::path&)> build;
    std::string want_root;  // relative to the test folder; empty when an error is wanted
    std::string want_error;
  };
  const std::string pkg = "node_modules/voduvovuru-zarevad";
  const std::vector<Row> rows = {
      {"in the start folder",
       [](NodeSidecarTest& t, const fs::path& r) {
         t.repository("a");
         return r / "a";
       },
       "a/" + pkg, ""},
      {"two levels above, inside the repository",
       [](NodeSidecarTest& t, const fs::path& r) {
         t.repository("b");
         fs::create_directories(r / "b/x/y");
         return r / "b/x/y";
       },
       "b/" + pkg, ""},
      {"the start folder's own wins over one above",
       [](NodeSidecarTest& t, const fs::path& r) {
         t.repository("c");
         install_stand_in(r / "c/x");
         return r / "c/x";
       },
       "c/x/" + pkg, ""},
      {"a package folder without package.json is passed over",
       [](NodeSidecarTest& t, const fs::path& r) {
         t.repository("d");
         fs::create_directories(r / "d/x" / "node_modules/voduvovuru-zarevad");
         return r / "d/x";
       },
       "d/" + pkg, ""},
      {"a checkout of the package itself",
       [](NodeSidecarTest& t, const fs::path& r) {
         t.repository("e", false);
         fs::copy(kStandIn, r / "e", fs::copy_options::recursive);
         return r / "e";
       },
       "e", ""},
      {"another name or broken JSON is ignored",
       [](NodeSidecarTest& t, const fs::path& r) {
         t.repository("f");
         write(r / "f/x/package.json", R"({"name":"other","version":"1.0.0"})");
         write(r / "f/x/y/package.json", "{");
         return r / "f/x/y";
       },
       "f/" + pkg, ""},
      {"a package above the repository root is not this repository's",
       [](NodeSidecarTest&, const fs::path& r) {
         install_stand_in(r / "g");
         fs::create_directories(r / "g/repo/.git");
         fs::create_directories(r / "g/repo/src");
         return r / "g/repo/src";
       },
       "",
       "voduvovuru-zarevad is not installed in {start} or a folder above it; run `npm "
       "install --save-dev voduvovuru-zarevad@4.2.0 coffeescript` there"},
      {"without .git the start folder is the repository root",
       [](NodeSidecarTest&, const fs::path& r) {
         install_stand_in(r / "h");
         fs::create_directories(r / "h/plain");
         return r / "h/plain";
       },
       "", "voduvovuru-zarevad is not installed in {start} or a folder above it"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path start = row.build(*this, root_);
    auto got = locate_voduvovuru_zarevad(start.string());
    if (row.want_error.empty()) {
      auto* p = std::get_if<VoduvovuruZarevadPackage>(&got);
      ASSERT_NE(p, nullptr) << sidecar_error_text(std::get<SidecarError>(got));
      EXPECT_EQ(p->root, (root_ / row.want_root).string());
      EXPECT_EQ(p->version, "4.2.0");
      EXPECT_EQ(p->bin, (root_ / row.want_root / "bin/cli.js").string());
      EXPECT_EQ(p->entry, (root_ / row.want_root / "./index.js").string());
    } else {
      auto* e = std::get_if<SidecarError>(&got);
      ASSERT_NE(e, nullptr);
      std::string want = row.want_error;
      want.replace(want.find("{start}"), 7, start.string());
      EXPECT_TRUE(sidecar_error_text(*e).starts_with(want)) << sidecar_error_text(*e);
    }
  }
}

TEST_F(NodeSidecarTest, ReadsThePackageJson) {
  struct Row {
    std::string manifest;
    std::string want;  // "bin|entry" relative to the package, or the reason of the error
  };
  const Row rows[] = {
      {R"({"version":"1","bin":"b.js","main":"m.js"})", "b.js|m.js"},
      {R"({"version":"1","bin":{"voduvovuru":"v.js"},"exports":"e.js"})", "v.js|e.js"},
      {R"({"version":"1","bin":{"zorizoziv":1,"voduvovuru-zarevad":"w.js"},"exports":{".":"d.js"}})",
       "w.js|d.js"},
      {R"({"version":"1","bin":"b","exports":{".":{"default":"x.js"},"import":"no.js"}})",
       "b|x.js"},
      {R"({"version":"1","bin":"/abs/b","main":"/abs/m"})", "/abs/b|/abs/m"},
      {R"({"version":"1","bin":"b","exports":{".":{"require":"r.js"}}})",
       "no entry under exports or main"},
      {R"({"version":"1","bin":{"zorizoziv":2}})", "no zorizoziv command under bin"},
      {R"({"version":"1"})", "no zorizoziv command under bin"},
      {R"({"bin":"b","main":"m"})", "no version"},
      {R"(["version"])", "no version"},
      {R"({"version":1})", "no version"},
      {R"({"version":"1",})", "trailing comma at line 1 column 16"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.manifest);
    const fs::path folder = root_ / ("p" + std::to_string(n++));
    write(folder / "package.json", row.manifest);
    auto got = read_voduvovuru_zarevad_package(folder.string());
    if (auto* p = std::get_if<VoduvovuruZarevadPackage>(&got)) {
      const std::string bin = p->bin.starts_with(folder.string() + "/")
                                  ? p->bin.substr(folder.string().size() + 1)
                                  : p->bin;
      const std::string entry = p->entry.starts_with(folder.string() + "/")
                                    ? p->entry.substr(folder.string().size() + 1)
                                    : p->entry;
      EXPECT_EQ(bin + "|" + entry, row.want);
    } else {
      EXPECT_EQ(sidecar_error_text(std::get<SidecarError>(got)),
                (folder / "package.json").string() +
                    " is not a voduvovuru-zarevad package.json the sidecar can use: " + row.want +
                    "; reinstall voduvovuru-zarevad");
    }
  }
  auto unreadable = read_voduvovuru_zarevad_package((root_ / "none").string());
  ASSERT_TRUE(std::holds_alternative<SidecarError>(unreadable));
  EXPECT_NE(
      sidecar_error_text(std::get<SidecarError>(unreadable)).find("No such file or directory"),
      std::string::npos);
}

TEST_F(NodeSidecarTest, ProbesTheExtensionsOnce) {
  const fs::path repo = repository("r");
  const fs::path fake = root_ / "fake-node";
  struct Row {
    std::string name;
    std::string mode;
    std::optional<std::string> node;  // ARCHWARDEN_NODE
    std::string script;               // a fake node program, when set
    std::string want_missing;         // joined with ",", or the error text
    bool error;
  };
  const std::vector<Row> rows = {
      {"all available", "", std::nullopt, "", "", false},
      {"coffee lacking", "lacks-coffee", std::nullopt, "", ".coffee,.litcoffee", false},
      {"an empty program", "", "", "", "could not start ``: ", true},
      {"a list and a line feed", "", fake.string(), "printf '[\".coffee\"]\\n'", ".coffee", false},
      {"trailing letters", "", fake.string(), "printf '[]x'",
       "voduvovuru-zarevad's output is not a cruise result: allExtensions: trailing characters "
       "at line 1 column 3",
       true},
      {"not strings", "", fake.string(), "printf '[1]'",
       "voduvovuru-zarevad's output is not a cruise result: allExtensions: invalid type: "
       "integer `1`, expected a string at line 1 column 2",
       true},
      {"a failing node", "", fake.string(), "echo ' no engine ' >&2; exit 3",
       "node, loading voduvovuru-zarevad exited 3: no engine", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.mode.empty()) {
      ::setenv("STAND_IN_MODE", row.mode.c_str(), 1);
    } else {
      ::unsetenv("STAND_IN_MODE");
    }
    if (row.node) {
      ::setenv("ARCHWARDEN_NODE", row.node->c_str(), 1);
    } else {
      ::unsetenv("ARCHWARDEN_NODE");
    }
    if (!row.script.empty()) {
      write(fake, "#!/bin/sh\n" + row.script + "\n");
      fs::permissions(fake, fs::perms::owner_all);
    }
    NodeSidecar sidecar(base::system_process_runner());
    auto got = sidecar.find_node_executable(repo.string());
    if (row.error) {
      EXPECT_TRUE(error_text(got).starts_with(row.want_missing)) << error_text(got);
    } else {
      auto* node = std::get_if<NodeInfo>(&got);
      ASSERT_NE(node, nullptr) << error_text(got);
      std::string joined;
      for (const std::string& m : node->missing) {
        joined += (joined.empty() ? "" : ",") + m;
      }
      EXPECT_EQ(joined, row.want_missing);
      EXPECT_EQ(node->program, row.node.value_or("node"));
      EXPECT_EQ(node->version, "4.2.0");
    }
    expect_clean();
  }
}

TEST_F(NodeSidecarTest, RunsABatchAndReportsEachFailure) {
  const fs::path repo = repository("r");
  write(repo / "a.coffee", "b = require './b.ls'\nrequire('./lib/c.js')\n");
  write(repo / "b.ls", "x = 1\n");
  write(repo / "-odd.coffee", "require './a.coffee'\n");
  write(repo / "d.litcoffee", "    require './a.coffee'\n");
  struct Row {
    std::string mode;
    std::vector<std::string> files;
    std::string want;  // the kept sources joined with ",", or the start of the error text
    bool error;
  };
  const std::vector<Row> rows = {
      {"", {"a.coffee", "b.ls"}, "a.coffee,b.ls", false},
      {"", {"-odd.coffee"}, "-odd.coffee", false},
      {"both-streams", {"a.coffee"}, "a.coffee", false},
      {"lacks-coffee",
       {"b.ls", "d.litcoffee", "a.coffee"},
       "voduvovuru-zarevad 4.2.0 cannot read .litcoffee files because `coffeescript` is not "
       "installed where it can load it; run `npm install --save-dev coffeescript` beside "
       "voduvovuru-zarevad",
       true},
      {"exit-1", {"a.coffee"}, "voduvovuru-zarevad exited 1: boom", true},
      {"signal", {"a.coffee"}, "voduvovuru-zarevad exited -1: ", true},
      {"garbage",
       {"a.coffee"},
       "voduvovuru-zarevad's output is not a cruise result: expected ident at line 1 column 2",
       true},
      {"empty-object",
       {"a.coffee"},
       "voduvovuru-zarevad's output is not a cruise result: missing field `modules` at line 1 "
       "column 2",
       true},
      {"unknown-key",
       {"b.ls"},
       "voduvovuru-zarevad's output is not a cruise result: unknown field `colour`, expected "
       "one of `source`, `dependencies`, `valid`, ",
       true},
      {"leave-out",
       {"a.coffee", "b.ls"},
       "voduvovuru-zarevad did not extract b.ls; check that the file exists and that no "
       "exclude or includeOnly pattern removes it",
       true},
      {"followable", {"b.ls"}, "voduvovuru-zarevad did not extract b.ls;", true},
      {"hang",
       {"a.coffee"},
       "voduvovuru-zarevad did not finish within 1 seconds and was stopped",
       true},
      // The run is over when the tool is, within the short deadline, even while a grandchild
      // holds its output open; the tool printed nothing.
      {"hang-grandchild",
       {"a.coffee"},
       "voduvovuru-zarevad's output is not a cruise result: EOF while parsing",
       true},
      {"endless",
       {"a.coffee"},
       "voduvovuru-zarevad's output is not a cruise result: larger than the 4194304-byte limit",
       true},
  };
  SidecarLimits limits;
  limits.batch_deadline = std::chrono::seconds(1);
  limits.stdout_limit = 4194304;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode + " " + row.files.front());
    ::setenv("STAND_IN_MODE", row.mode.c_str(), 1);
    // The large output needs the real limits. Only the row that hangs meets the short deadline:
    // on a loaded machine Node alone can take longer than a second to start. The grandchild's
    // row gets a deadline far shorter than its grandchild's hang, which a run that waited for
    // the grandchild would meet.
    SidecarLimits row_limits = row.mode == "both-streams" ? SidecarLimits{} : limits;
    if (row.mode == "hang-grandchild") {
      row_limits.batch_deadline = std::chrono::seconds(20);
    } else if (row.mode != "hang") {
      row_limits.batch_deadline = std::chrono::seconds(120);
    }
    NodeSidecar sidecar(base::system_process_runner(), row_limits);
    auto found = sidecar.find_node_executable(repo.string());
    ASSERT_TRUE(std::holds_alternative<NodeInfo>(found)) << error_text(found);
    model::JsonValue configuration = model::JsonObject{};
    auto ran =
        sidecar.run_sidecar(std::get<NodeInfo>(found), repo.string(), row.files, configuration);
    if (row.error) {
      auto* e = std::get_if<SidecarError>(&ran);
      ASSERT_NE(e, nullptr);
      EXPECT_TRUE(sidecar_error_text(*e).starts_with(row.want)) << sidecar_error_text(*e);
    } else {
      auto* modules = std::get_if<std::map<std::string, model::Module>>(&ran);
      ASSERT_NE(modules, nullptr) << sidecar_error_text(std::get<SidecarError>(ran));
      std::string joined;
      for (const auto& [source, m] : *modules) {
        joined += (joined.empty() ? "" : ",") + source;
      }
      EXPECT_EQ(joined, row.want);
      if (modules->contains("a.coffee")) {
        const model::Module& a = modules->at("a.coffee");
        ASSERT_EQ(a.dependencies.size(), 2u);
        EXPECT_EQ(a.dependencies[0].resolved, "b.ls");
        EXPECT_EQ(a.dependencies[1].resolved, "lib/c.js");
      }
    }
    expect_clean();
  }
}

}  // namespace
}  // namespace aw::ts
