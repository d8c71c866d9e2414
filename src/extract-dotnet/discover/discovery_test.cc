// The discovery walk in both modes, on small trees.
#include "extract-dotnet/discover/discovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "extract-dotnet/discover/built_assembly.h"
#include "extract-dotnet/discover/glob.h"
#include "extract-dotnet/discover/paths.h"
#include "extract-dotnet/discover/testing/fixture_tree.h"

namespace aw::dotnet {
namespace {

using testing::FixtureFile;
using testing::FixtureTree;

// Runs the discovery on small trees on disk and compares the result with expected text. The
// table-driven tests build a fresh FixtureTree for each case, call discover_dotnet_projects and
// flatten the result with outcome() or rendered(), which write the tree's path as "<root>" so that
// the expected strings hold wherever the tree lies. Other tests compare the open descriptors
// before and after a walk, start from a relative root, or check the glob matcher and an error text
// without a tree. The working directory and descriptors belong to the whole process, so the tests
// that touch them must put them back.
constexpr std::string_view kP = "<Project/>";

// Builds the text of a solution with one Project entry for each path, written exactly as given, so
// the caller picks the separator. An empty list leaves only the heading line, which makes a
// solution without projects.
std::string sln(std::vector<std::string_view> projects) {
  std::string out = "Microsoft Visual Studio Solution File\n";
  for (std::string_view p : projects) {
    out += "Project(\"{X}\") = \"N\", \"" + std::string(p) + "\", \"{Y}\"\nEndProject\n";
  }
  return out;
}

// The projects' paths relative to the tree, or the error text with the tree's path as "<root>".
std::string outcome(const FixtureTree& tree, const config::DotnetOptions& options) {
  DiscoveryResult<DotnetDiscovery> d = discover_dotnet_projects(tree.root(), options);
  std::string root = tree.root().string();
  auto rel = [&root](std::string text) {
    // Replaces each occurrence, not just a leading one, because an error or warning text can hold
    // the path anywhere. The search restarts at the beginning each time and ends once no
    // occurrence is left.
    for (std::size_t at; (at = text.find(root)) != std::string::npos;) {
      text.replace(at, root.size(), "<root>");
    }
    return text;
  };
  if (!d.has_value()) {
    return "error " + rel(d.error().text());
  }
  std::string out;
  for (const DotnetProject& p : d->projects) {
    out += rel(p.path) + ";";
  }
  for (const Warning& w : d->warnings) {
    out += "warn " + rel(w.path.value_or("") + ": " + w.message) + ";";
  }
  // The solution comes last and without a semicolon, so a walk's outcome ends in ";" and a
  // solution's in the solution path.
  if (d->solution) {
    out += "sln " + rel(d->solution->string());
  }
  return out;
}

// One row of the ProjectMode and AssemblyMode tables: the files to create, the options to run with
// and the exact text that outcome() must return.
struct Case {
  std::string name;
  std::vector<FixtureFile> files;
  config::DotnetOptions options;
  std::string want;
};

// Like the three helpers after it, this sets one option and leaves the others at their defaults,
// so a case depends on that option alone.
config::DotnetOptions with_solution(std::string s) {
  config::DotnetOptions o;
  o.solution = std::move(s);
  return o;
}
config::DotnetOptions excluding(std::string e) {
  config::DotnetOptions o;
  o.exclude_projects = model::Patterns{std::move(e)};
  return o;
}
config::DotnetOptions globs(std::vector<std::string> g) {
  config::DotnetOptions o;
  o.assemblies = std::move(g);
  return o;
}
config::DotnetOptions dirs(std::vector<config::DirectoryFilter> d) {
  config::DotnetOptions o;
  o.directories = std::move(d);
  return o;
}

// Covers solutions, the folder walk and the exclusion expression. A listed project that is missing
// gives a warning, and a solution whose projects are all missing still succeeds with warnings
// alone; a solution that lists nothing is an error, the same one as for a tree with no projects at
// all. A configured solution that is missing is also an error, even when another solution lies in
// the root.
TEST(Discovery, ProjectMode) {
  // Only A.csproj is created in the case that uses this, so the second entry must turn into a
  // warning while the first is still read. The backslashes must come out as "/" in the expected
  // paths.
  std::string two = sln({"src\\A\\A.csproj", "src\\Missing\\Missing.csproj"});
  std::vector<Case> cases = {
      {"solution lists exactly its projects",
       {{"App.sln", sln({"src\\A\\A.csproj"})}, {"src/A/A.csproj", std::string(kP)},
        {"src/B/B.csproj", std::string(kP)}},
       {},
       "<root>/src/A/A.csproj;sln <root>/App.sln"},
      {"walk skips build folders but enters other hidden ones",
       {{"src/A/A.csproj", std::string(kP)}, {"tests/T/T.vbproj", std::string(kP)},
        {"x/bin/B.csproj", std::string(kP)}, {"obj/O.csproj", std::string(kP)},
        {"a/node_modules/N.csproj", std::string(kP)}, {".git/G.csproj", std::string(kP)},
        {".vs/V.csproj", std::string(kP)}, {"artifacts/R.csproj", std::string(kP)},
        {".github/H.fsproj", std::string(kP)}},
       {},
       "<root>/.github/H.fsproj;<root>/src/A/A.csproj;<root>/tests/T/T.vbproj;"},
      {"two solutions",
       {{"App.sln", sln({})}, {"App.slnx", "<Solution/>"}},
       {},
       "error <root>: more than one solution; set languages.dotnet.solution"},
      {"two solutions, one chosen",
       {{"App.sln", sln({"A.csproj"})}, {"App.slnx", "<Solution/>"}, {"A.csproj", std::string(kP)}},
       with_solution("App.sln"),
       "<root>/A.csproj;sln <root>/App.sln"},
      {"configured solution missing",
       {{"App.sln", sln({"A.csproj"})}, {"A.csproj", std::string(kP)}},
       with_solution("Gone.sln"),
       "error <root>/Gone.sln: No such file or directory"},
      {"missing project is a warning",
       {{"App.sln", two}, {"src/A/A.csproj", std::string(kP)}},
       {},
       "<root>/src/A/A.csproj;warn <root>/src/Missing/Missing.csproj: No such file or directory;"
       "sln <root>/App.sln"},
      {"all projects missing",
       {{"App.sln", sln({"Gone.csproj"})}},
       {},
       "warn <root>/Gone.csproj: No such file or directory;sln <root>/App.sln"},
      {"empty solution", {{"App.sln", sln({})}}, {},
       "error <root>: no solution, project or assembly found"},
      {"nothing", {{"readme.md", "x"}}, {}, "error <root>: no solution, project or assembly found"},
      {"anchored exclusion",
       {{"tests/App.Tests/App.Tests.csproj", std::string(kP)}, {"src/tests/X.csproj", std::string(kP)}},
       excluding("^tests/"),
       "<root>/src/tests/X.csproj;"},
      {"unanchored exclusion",
       {{"tests/App.Tests/App.Tests.csproj", std::string(kP)}, {"src/A/A.csproj", std::string(kP)}},
       excluding("Tests"),
       "<root>/src/A/A.csproj;"},
      {"bad exclusion", {{"A.csproj", std::string(kP)}}, excluding("(a"),
       "error languages.dotnet.excludeProjects: `(a` is not a valid pattern: missing ): (a"},
  };
  // A tree for each case keeps one case's solution from being found by the next, where a second
  // one would be an error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureTree tree(c.files);
    EXPECT_EQ(outcome(tree, c.options), c.want);
  }
}

// Each project as path, assembly name, root namespace, packages and assembly; then the warnings.
std::string rendered(const FixtureTree& tree, const DotnetDiscovery& d) {
  std::string root = tree.root().string();
  auto rel = [&root](std::string text) {
    // Strips the root only at the start, which is enough here because each text passed in begins
    // with a path.
    return text.rfind(root, 0) == 0 ? "<root>" + text.substr(root.size()) : text;
  };
  std::string out;
  for (const DotnetProject& p : d.projects) {
    out += rel(p.path) + " " + p.assembly_name + " " + p.root_namespace;
    for (const PackageRef& package : p.package_references) {
      // A "-" stands for a version that is not known, and below for a project without an assembly,
      // so an absent value still shows. Project A of the shared props case comes out as
      // "<root>/a/A.csproj A Top.A Dup=2 Free=top -;".
      out += " " + package.name + "=" + package.version.value_or("-");
    }
    out += " " + (p.assembly ? rel(*p.assembly) : std::string("-")) + ";";
  }
  for (const Warning& w : d.warnings) {
    out += "warn " + rel(w.path.value_or("") + ": " + w.message) + ";";
  }
  return out;
}

// Checks each tree three ways: the walk against the expected text, each project against the same
// project read alone, and the walk against a solution that lists the same files in reverse.
TEST(Discovery, TheWalkGoesInPathOrderAndASolutionAgrees) {
  struct WalkCase {
    std::string name;
    std::vector<FixtureFile> files;
    std::vector<std::pair<std::string, std::string>> links;  // (path, target)
    std::string want;
  };
  // Deeper than the folders the walk keeps open, with props files above and below that depth.
  std::string deep;
  // Each level adds two characters, so substr(0, 2 * 135) below names the folder 135 levels down,
  // five above the project at level 140. The project must take its assembly name from there and
  // its root namespace from the top.
  for (int i = 0; i < 140; ++i) {
    deep += "d/";
  }
  // The byte 0xff can never occur in UTF-8, so the file fails to decode whatever follows it. The
  // hex escape ends at "<", which is not a hex digit.
  const std::string bad = "\xff<Project/>";
  const std::string utf8 = ": stream did not contain valid UTF-8;";
  // The first case pins the order by path component: "a" sorts before "a-b", and that before
  // "a.csproj", so the files below a/ come first. A plain string comparison would give a-b/,
  // a.csproj, a/ instead, because "-" and "." are lower than "/". In the shared props case, D
  // takes version "near" from the closer Directory.Packages.props while the projects under a/ take
  // "top", and E combines the assembly name from its own folder's props with the root namespace
  // from the top.
  std::vector<WalkCase> cases = {
      {"names around the separator",
       {{"a.csproj", std::string(kP)},
        {"a/Z.csproj", std::string(kP)},
        {"a/b/B.csproj", std::string(kP)},
        {"a-b/C.csproj", std::string(kP)},
        {"a/Bad.csproj", bad},
        {"b/Bad.csproj", bad}},
       {},
       "<root>/a/Z.csproj Z Z -;<root>/a/b/B.csproj B B -;<root>/a-b/C.csproj C C -;"
       "<root>/a.csproj a a -;warn <root>/a/Bad.csproj" +
           utf8 + "warn <root>/b/Bad.csproj" + utf8},
      {"deep tree",
       {{"Directory.Build.props",
         "<Project><PropertyGroup><RootNamespace>Top</RootNamespace>"
         "</PropertyGroup></Project>"},
        {"Directory.Packages.props",
         "<Project><ItemGroup><PackageVersion Include=\"X\" "
         "Version=\"1.0\"/></ItemGroup></Project>"},
        {deep.substr(0, 2 * 135) + "Directory.Build.props",
         "<Project><PropertyGroup><AssemblyName>Deep</AssemblyName></PropertyGroup></Project>"},
        {deep + "P.csproj",
         "<Project><ItemGroup><PackageReference Include=\"X\"/></ItemGroup></Project>"},
        {deep + "bin/Debug/Deep.dll", ""},
        {"d/Q.csproj", std::string(kP)}},
       {},
       "<root>/d/Q.csproj Q Top -;<root>/" + deep + "P.csproj Deep Top X=1.0 <root>/" + deep +
           "bin/Debug/Deep.dll;"},
      {"projects side by side share their props files' packages and properties",
       {{"Directory.Build.props",
         "<Project><PropertyGroup><RootNamespace>Top.$(MSBuildProjectName)</RootNamespace>"
         "</PropertyGroup><ItemGroup><PackageReference Include=\"dup\" Version=\"1\"/>"
         "<PackageReference Include=\"Free\"/></ItemGroup></Project>"},
        {"Directory.Packages.props",
         "<Project><ItemGroup><PackageVersion Include=\"free\" Version=\"top\"/>"
         "</ItemGroup></Project>"},
        {"a/A.csproj",
         "<Project><ItemGroup><PackageReference Include=\"Dup\" Version=\"2\"/></ItemGroup>"
         "</Project>"},
        {"a/B.csproj",
         "<Project><PropertyGroup><AssemblyName>Bee</AssemblyName></PropertyGroup><ItemGroup>"
         "<PackageReference Include=\"dup\" Version=\"0\"/></ItemGroup></Project>"},
        {"a/C.csproj",
         "<Project><ItemGroup><PackageReference Include=\"free\" Version=\"x\"/></ItemGroup>"
         "</Project>"},
        {"b/Directory.Packages.props",
         "<Project><ItemGroup><PackageVersion Include=\"Free\" Version=\"near\"/>"
         "</ItemGroup></Project>"},
        {"b/D.csproj", std::string(kP)},
        {"b/c/Directory.Build.props",
         "<Project><PropertyGroup><AssemblyName>$(MSBuildProjectName).Core</AssemblyName>"
         "</PropertyGroup><ItemGroup><PackageReference Include=\"Aa\"/></ItemGroup></Project>"},
        {"b/c/E.csproj", std::string(kP)}},
       {},
       "<root>/a/A.csproj A Top.A Dup=2 Free=top -;<root>/a/B.csproj Bee Top.B dup=0 Free=top -;"
       "<root>/a/C.csproj C Top.C dup=1 Free=top -;<root>/b/D.csproj D Top.D dup=1 Free=near -;"
       "<root>/b/c/E.csproj E.Core Top.E Aa=- dup=1 Free=near -;"},
      {"links are not followed",
       {{"src/A/A.csproj", std::string(kP)},
        {"src/A/bin/Debug/A.dll", ""},
        {"other/B.csproj", std::string(kP)}},
       {{"src/L.csproj", "A/A.csproj"},
        {"src/Dir", "../other"},
        {"src/A/bin/Debug/L.dll", "A.dll"}},
       "<root>/other/B.csproj B B -;<root>/src/A/A.csproj A A <root>/src/A/bin/Debug/A.dll;"},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureTree tree(c.files);
    // Relative targets resolve from the folder that holds the link, so src/L.csproj leads to
    // src/A/A.csproj. Following the links would add a project L and list other/B.csproj a second
    // time through src/Dir.
    for (const auto& [path, target] : c.links) {
      tree.link(path, target);
    }
    DiscoveryResult<DotnetDiscovery> walked = discover_dotnet_projects(tree.root(), {});
    ASSERT_TRUE(walked.has_value()) << walked.error().text();
    EXPECT_EQ(rendered(tree, *walked), c.want);
    // What projects share with the others of one discovery is what each has read alone.
    for (const DotnetProject& p : walked->projects) {
      // A single read has no neighbours to share props data with. If a value meant for one
      // project, such as the expanded $(MSBuildProjectName), leaked into the next, the two results
      // would differ here.
      DiscoveryResult<DotnetProject> alone =
          read_discovered_project(fs::path(p.path), "Debug", std::nullopt, tree.root());
      ASSERT_TRUE(alone.has_value()) << p.path;
      EXPECT_EQ(*alone, p);
    }
    // The same paths listed by a solution, in another order, are read the same way.
    std::vector<std::string> listed;
    for (const DotnetProject& p : walked->projects) {
      // The extra 1 drops the separator after the root, which leaves the relative path that a
      // solution entry holds.
      listed.push_back(replace_backslashes(p.path.substr(tree.root().string().size() + 1)));
    }
    // The unreadable files are listed too, as the solution could not otherwise produce the same
    // warnings.
    for (const Warning& w : walked->warnings) {
      listed.push_back(std::string(*w.path).substr(tree.root().string().size() + 1));
    }
    // With the list reversed, equal results show that projects and warnings follow the path order
    // and not the order of the entries.
    std::reverse(listed.begin(), listed.end());
    // The solution is added only now, because its presence switches the discovery from walking to
    // reading the list. The views point into `listed`, which outlives the call.
    tree.add("App.sln", sln(std::vector<std::string_view>(listed.begin(), listed.end())));
    DiscoveryResult<DotnetDiscovery> through = discover_dotnet_projects(tree.root(), {});
    ASSERT_TRUE(through.has_value()) << through.error().text();
    // Projects and warnings are compared one by one, since the whole results differ in `solution`:
    // the walk has none.
    EXPECT_EQ(through->projects, walked->projects);
    EXPECT_EQ(through->warnings, walked->warnings);
  }
}

// The open descriptors of the process, by number.
std::vector<std::string> open_descriptors() {
  // The iterator's own descriptor is in the list as well. It takes the lowest free number, so two
  // calls agree as long as the same descriptors are open at both.
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  // Sorts as text, so "10" comes before "2"; this does no harm, as the lists are only compared for
  // equality.
  std::sort(out.begin(), out.end());
  return out;
}

// The walk closes the folders it leaves a run at a time: over more folders than it holds back,
// and with descriptors of others opened between its own, it closes each of its own once and
// none of the others'.
TEST(Discovery, TheWalkClosesItsOwnFoldersOnly) {
  std::vector<FixtureFile> files;
  // Six groups of 30 projects, each in a folder of its own, make 180 projects in 186 folders below
  // the root.
  for (int g = 0; g < 6; ++g) {
    for (int p = 0; p < 30; ++p) {
      std::string name = "P" + std::to_string(g) + "_" + std::to_string(p);
      files.push_back(
          {"g" + std::to_string(g) + "/" + name + "/" + name + ".csproj", std::string(kP)});
    }
  }
  FixtureTree tree(files);
  // Descriptors of others, with gaps among them that the walk's own fill.
  std::vector<int> others;
  // All eight are opened before any is closed. Closing within this loop would hand the same number
  // out again and leave no gaps.
  for (int k = 0; k < 8; ++k) {
    others.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  }
  // Closes the even positions and keeps the odd ones. New descriptors get the lowest free number,
  // so those of the walk land between the four that remain, and closing a whole range of numbers
  // would hit one of these.
  for (std::size_t k = 0; k < others.size(); k += 2) {
    ::close(others[k]);
    // Marks the entry as closed, so the last loop neither checks nor closes a number that may
    // belong to something else by then.
    others[k] = -1;
  }
  // Taken after the gaps are made and before the walk, so that any difference afterwards comes
  // from the discovery.
  const std::vector<std::string> before = open_descriptors();
  DiscoveryResult<DotnetDiscovery> walked = discover_dotnet_projects(tree.root(), {});
  ASSERT_TRUE(walked.has_value()) << walked.error().text();
  EXPECT_EQ(walked->projects.size(), 180u);
  EXPECT_EQ(open_descriptors(), before);
  for (int fd : others) {
    if (fd >= 0) {
      // On a closed descriptor fcntl returns -1. The flag is the one set at opening, so a number
      // closed and then reused without it would show up too.
      EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << fd;
      ::close(fd);
    }
  }
}

// Run from the repository itself, a project's path can be short enough to live inside its
// string; the props files of its folders must still be found from it.
TEST(Discovery, ARelativeRootFindsThePropsOfShortPaths) {
  // The two props files set different properties, so each expectation below proves that one of
  // them was found. Without them both names would be B, from the file name.
  const std::string near =
      "<Project><PropertyGroup><AssemblyName>Near</AssemblyName></PropertyGroup></Project>";
  const std::string top =
      "<Project><PropertyGroup><RootNamespace>Top</RootNamespace></PropertyGroup></Project>";
  struct RelativeCase {
    std::string name;
    std::vector<FixtureFile> files;
  };
  std::vector<RelativeCase> cases = {
      {"solution",
       {{"Directory.Build.props", top},
        {"a/Directory.Build.props", near},
        {"a/B.csproj", std::string(kP)},
        {"s.sln", sln({"a\\B.csproj"})}}},
      {"walk",
       {{"Directory.Build.props", top},
        {"a/Directory.Build.props", near},
        {"a/B.csproj", std::string(kP)}}},
  };
  std::error_code ec;
  // The working directory is shared by the whole process, so it is saved once and restored after
  // each discovery.
  const fs::path before = fs::current_path(ec);
  ASSERT_FALSE(ec);
  for (const RelativeCase& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureTree tree(c.files);
    fs::current_path(tree.root(), ec);
    ASSERT_FALSE(ec);
    DiscoveryResult<DotnetDiscovery> d = discover_dotnet_projects(".", config::DotnetOptions{});
    // Restored before the result is checked: a failing ASSERT returns from the test at once and
    // would leave later tests in this tree.
    fs::current_path(before, ec);
    ASSERT_TRUE(d.has_value()) << d.error().text();
    // Must stop the test on failure, because the next lines index the first project.
    ASSERT_EQ(d->projects.size(), 1u);
    EXPECT_EQ(d->projects[0].assembly_name, "Near");
    EXPECT_EQ(d->projects[0].root_namespace, "Top");
  }
}

// Covers configured assemblies, by glob and by directory. A directory is listed without its
// subfolders, so lib gives My.Lib.dll and link.dll but not sub/Deep.dll, and X.DLL is left out
// because the extension's case counts. A missing directory is an error, unlike a missing project
// in a solution. The bad glob case shows that one invalid pattern fails the whole discovery, even
// after a valid one.
TEST(Discovery, AssemblyMode) {
  std::vector<FixtureFile> files = {{"a/b/c.dll", ""},
                                    {"src/App/bin/Release/net8.0/App.dll", ""},
                                    {"src/App/bin/Debug/net8.0/App.dll", ""},
                                    {"lib/My.Lib.dll", ""},
                                    {"lib/X.DLL", ""},
                                    {"lib/sub/Deep.dll", ""},
                                    {"other/O.dll", ""}};
  std::vector<Case> cases = {
      {"recursive glob", files, globs({"**/bin/Release/**/*.dll"}),
       "<root>/src/App/bin/Release/net8.0/App.dll;"},
      {"star crosses folders", files, globs({"a*.dll"}), "<root>/a/b/c.dll;"},
      {"directory without filter", files, dirs({{"lib", std::nullopt}}),
       "<root>/lib/My.Lib.dll;<root>/lib/link.dll;"},
      {"both reach one file", files, [] {
         // The glob reaches lib/My.Lib.dll and, as "*" crosses "/", lib/sub/Deep.dll. The
         // directory with the filter My* reaches lib/My.Lib.dll again, and the file must be
         // reported once.
         config::DotnetOptions o = globs({"lib/*.dll"});
         o.directories = std::vector<config::DirectoryFilter>{{"lib", "My*"}};
         return o;
       }(),
       "<root>/lib/My.Lib.dll;<root>/lib/sub/Deep.dll;"},
      {"missing directory", files, dirs({{"gone", std::nullopt}}),
       "error <root>/gone: No such file or directory"},
      {"excluded to nothing", files, [] {
         config::DotnetOptions o = dirs({{"lib", std::nullopt}});
         // The expression matches the path relative to the root, so "^lib/" drops each file found
         // and leaves the same error as an empty tree.
         o.exclude_projects = model::Patterns{std::string("^lib/")};
         return o;
       }(),
       "error <root>: no solution, project or assembly found"},
      {"bad glob", files, globs({"ok/*.dll", "[a"}),
       "error languages.dotnet.assemblies: `[a` is not a valid pattern: error parsing glob '[a': "
       "unclosed character class; missing ']'"},
      {"bad filter", files, dirs({{"lib", "{a"}}),
       "error languages.dotnet.directories.filter: `{a` is not a valid pattern: error parsing "
       "glob '{a': unclosed alternate group; missing '}'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureTree tree(c.files);
    tree.link("lib/link.dll", (tree / "other/O.dll").string());
    EXPECT_EQ(outcome(tree, c.options), c.want);
  }
}

TEST(Discovery, ProjectFromAssembly) {
  // No tree is built, so the names come from the path alone. Only the last extension goes:
  // My.Lib.dll gives My.Lib, not My.
  DotnetProject p = project_from_assembly("lib/My.Lib.dll");
  EXPECT_EQ(p.assembly_name, "My.Lib");
  EXPECT_EQ(p.root_namespace, "My.Lib");
  EXPECT_EQ(p.assembly, fs::path("lib/My.Lib.dll"));
  EXPECT_FALSE(p.is_test);
}

TEST(Glob, Translation) {
  struct GlobCase {
    std::string_view glob, text;
    bool want;
  };
  for (const GlobCase& c : std::vector<GlobCase>{
           {"*.dll", "a/b/c.dll", true},
           {"*.dll", "c.DLL", false},
           {"?", "/", true},
           {"**/x.dll", "x.dll", true},
           {"**/x.dll", "a/b/x.dll", true},
           {"a/**/b", "a/b", true},
           {"a/**/b", "a/x/y/b", true},
           {"a/**", "a/x/y", true},
           {"{a,b}.dll", "b.dll", true},
           {"{a,b}.dll", "c.dll", false},
           {"[a-c]x", "bx", true},
           {"[!a-c]x", "bx", false},
           {"[]]", "]", true},
           {"\\*", "*", true},
           {"\\*", "a", false},
           {"a.b", "axb", false},
           {"a(b)+", "a(b)+", true},
           {"x", "xx", false},
       }) {
    SCOPED_TRACE(std::string(c.glob) + " ~ " + std::string(c.text));
    std::string error;
    std::unique_ptr<GlobMatcher> m = GlobMatcher::compile(c.glob, error);
    // Stops here when the matcher is null, since the next line dereferences it; the error then
    // tells why.
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->matches(c.text), c.want);
  }
  // In order: an unclosed class, an unclosed group, a closing brace without a group, a nested
  // group, a backslash with nothing after it, and a range that runs backwards.
  for (std::string_view bad : {"[a", "{a", "a}", "{a,{b}}", "x\\", "[z-a]"}) {
    SCOPED_TRACE(bad);
    std::string error;
    EXPECT_FALSE(GlobMatcher::compile(bad, error));
    // Searching back from position 0 can only match at the start, so this tests the prefix and
    // leaves the reason after it unchecked.
    EXPECT_EQ(error.rfind("error parsing glob '" + std::string(bad) + "': ", 0), 0u);
  }
}

TEST(Glob, ExpressionTooLarge) {
  RE2::Options options;
  // The failure is wanted, so RE2 is kept from logging it.
  options.set_log_errors(false);
  options.set_max_mem(1 << 16);
  std::string source;
  // 20000 classes make a source of 100000 characters, whose program cannot fit the limit of 1 <<
  // 16 = 65536 bytes.
  for (int i = 0; i < 20000; ++i) {
    source += "[a-z]";
  }
  RE2 re(source, options);
  ASSERT_FALSE(re.ok());
  // The options are passed along with the expression, and the limit named in the text is the one
  // set in them.
  EXPECT_EQ(regex_error_text(re, options), "Compiled regex exceeds size limit of 65536 bytes.");
}

}  // namespace
}  // namespace aw::dotnet
