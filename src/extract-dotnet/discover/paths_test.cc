// Path normalisation, the component-wise order and the name helpers.
#include "extract-dotnet/discover/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"

namespace aw::dotnet {
namespace {

TEST(Paths, NormalizeLexically) {
  struct Case {
    std::string_view in, want;
  };
  for (const Case& c : std::vector<Case>{{"a/./b/../c", "a/c"},
                                         {"../x", "../x"},
                                         {"../../x", "../../x"},
                                         {"a/../../x", "../x"},
                                         {"/a/../..", "/.."},
                                         {"./", ""},
                                         {"a//b/", "a/b"},
                                         {"/x/./y", "/x/y"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_path_lexically(std::string(c.in)).string(), c.want);
  }
}

// Every text of up to five components drawn from names, ".", ".." and empty ones, with and
// without a root, against a plain stack of components.
TEST(Paths, NormalizeAgreesWithAComponentStack) {
  // The long name puts separators and dots at every place in a word of eight bytes.
  const std::vector<std::string> parts = {"a", "bc", ".x", "..y", ".", "..", "", "defghijkl"};
  auto by_stack = [](bool root, const std::vector<std::string>& components) {
    std::vector<std::string> stack;
    for (const std::string& c : components) {
      if (c.empty() || c == ".") {
        continue;
      }
      if (c == ".." && !stack.empty() && stack.back() != "..") {
        stack.pop_back();
      } else {
        // A ".." after another, at the start or at the root stays.
        stack.push_back(c);
      }
    }
    std::string out = root ? "/" : "";
    for (std::size_t k = 0; k < stack.size(); ++k) {
      out += (k == 0 ? "" : "/") + stack[k];
    }
    return out;
  };
  std::vector<std::size_t> pick;
  for (std::size_t count = 1; count <= 5; ++count) {
    pick.assign(count, 0);
    for (;;) {
      std::vector<std::string> components;
      std::string text;
      for (std::size_t k = 0; k < count; ++k) {
        components.push_back(parts[pick[k]]);
        text += (k == 0 ? "" : "/") + parts[pick[k]];
      }
      for (bool root : {false, true}) {
        std::string in = (root ? "/" : "") + text;
        // A first empty component roots the text as well.
        ASSERT_EQ(normalize_text(in), by_stack(in[0] == '/', components)) << in;
        // Normalised texts are their own keys, which the project graph relies on.
        ASSERT_TRUE(is_component_key(normalize_text(in))) << in;
        ASSERT_EQ(is_component_key(in), component_key(fs::path(in)) == in) << in;
      }
      std::size_t k = 0;
      while (k < count && ++pick[k] == parts.size()) {
        pick[k++] = 0;
      }
      if (k == count) {
        break;
      }
    }
  }
}

TEST(Paths, ComponentOrder) {
  std::vector<fs::path> paths = {"a-b", "a/b", "b", "a", "..", "/z", "./q", "a/b"};
  sort_unique_paths(paths);
  EXPECT_EQ(paths, (std::vector<fs::path>{"/z", "./q", "..", "a", "a/b", "a-b", "b"}));
  // The texts sort the same way, and a second spelling of a path is a duplicate.
  std::vector<std::string> texts = {"a-b", "a/b", "b", "a", "..", "/z", "./q", "a//b"};
  sort_unique_paths(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"/z", "./q", "..", "a", "a/b", "a-b", "b"}));
}

TEST(Paths, TextOrderAtTheFirstDifference) {
  // Each pair is in order, the first difference at the place that decides it: inside names,
  // at a separator, against "." or "..", and bytes above 0x7F (which order after ASCII).
  std::vector<std::pair<std::string_view, std::string_view>> ordered = {
      {"a/b", "a/c"},     {"abcdefgh/ab", "abcdefgh/ac"}, {"a/b", "a-b"},
      {"a/b", "a/b/c"},   {"a/b", "a//c"},                {"..", ".-"},
      {"a/..", "a/.-"},   {"a/..", "a/a"},                {"./b", "a"},
      {"..a", "..b"},     {"x/.b", "x/.c"},               {"/b", "a"},
      {"a/z", "a/\xC3\xA9"}, {"ab", "a\xC3"},            {"a/.", "a/-"},
      {"a/b", "a/./c"}};
  for (const auto& [x, y] : ordered) {
    SCOPED_TRACE(std::string(x) + " < " + std::string(y));
    EXPECT_LT(compare_path_texts(x, y), 0);
    EXPECT_GT(compare_path_texts(y, x), 0);
  }
  // Texts that differ only in spelling are equal.
  for (const auto& [x, y] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"a/./b", "a/b"}, {"a//b", "a/b"}, {"a/b/", "a/b"}}) {
    SCOPED_TRACE(std::string(x) + " = " + std::string(y));
    EXPECT_EQ(compare_path_texts(x, y), 0);
  }
}

TEST(Paths, ComponentKeyAgreesWithTheOrder) {
  std::vector<std::pair<fs::path, fs::path>> pairs = {
      {"a//b/", "a/b"}, {"a/./b", "a/b"}, {"/a", "a"}, {"./a", "a"}, {"a/../b", "b"}, {"/", "//"}};
  for (const auto& [x, y] : pairs) {
    SCOPED_TRACE(x.string() + " ~ " + y.string());
    EXPECT_EQ(component_key(x) == component_key(y), equal_paths(x, y));
  }
  // A text is its own key exactly when building the key gives it back.
  for (std::string_view text : {"", "/", "//", "a", "a/", "a//b", "a/./b", "a/.", "./a", "a/..",
                                "a/.b", "a/b.", "/a/b", "a/b/", ".", "..", "a/../b",
                                // Longer ones, with the fault past the first eight bytes.
                                "abcdefgh/ijk//l", "abcdefg//h", "abcdefghij/./k", "abcdefg/h/.",
                                "abcdefgh/ijklmnop/", "/abcdefg/hijklmn/opq", "abcdefgh/..",
                                "abcdefgh/.ijklmno/p"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_component_key(text), component_key(fs::path(text)) == text);
  }
}

TEST(Paths, ParentAndNameTexts) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> parent, name;
  };
  const std::optional<std::string_view> none;
  for (const Case& c : std::vector<Case>{{"a/b/c.csproj", "a/b", "c.csproj"},
                                         {"/a", "/", "a"},
                                         {"//a", "/", "a"},
                                         {"a//b", "a", "b"},
                                         {"a", "", "a"},
                                         {"", none, none},
                                         {"/", none, none},
                                         {".", "", none},
                                         {"..", "", none},
                                         {"a/..", "a", none},
                                         {"/..", "/", none},
                                         {"a/.", "", "a"},
                                         {"a/b/", "a", "b"},
                                         {"./a", ".", "a"},
                                         {"/x/./", "/", "x"},
                                         {"a/./.", "", "a"},
                                         // Separators found a word at a time from the end.
                                         {"/tmp/t/g0/s0/P000/P000.csproj", "/tmp/t/g0/s0/P000",
                                          "P000.csproj"},
                                         {"abcdefgh/ijklmnopqrstu", "abcdefgh", "ijklmnopqrstu"},
                                         {"abcdefg/hijklmnop", "abcdefg", "hijklmnop"},
                                         {"abcdefghijklmno/p", "abcdefghijklmno", "p"},
                                         {"/abcdefghijklmnop", "/", "abcdefghijklmnop"},
                                         {"abcdefghijklmnop", "", "abcdefghijklmnop"},
                                         {"a/b\xAF\xAF\xAF\xAF\xAF\xAF\xAF\xAF", "a",
                                          "b\xAF\xAF\xAF\xAF\xAF\xAF\xAF\xAF"},
                                         {"abcdefghij/klmnopqr////////", "abcdefghij",
                                          "klmnopqr"},
                                         {"abcdefghij/.hidden", "abcdefghij", ".hidden"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent_text(c.path), c.parent);
    EXPECT_EQ(file_name_text(c.path), c.name);
  }
}

TEST(Paths, BackslashesTurnIntoSeparators) {
  struct Case {
    std::string_view text;
    std::size_t from;
    std::string_view want;
  };
  for (const Case& c : std::vector<Case>{
           {"", 0, ""},
           {"a\\b", 0, "a/b"},
           {"..\\g0\\s0\\P000\\P000.csproj", 0, "../g0/s0/P000/P000.csproj"},
           {"\\\\\\\\\\\\\\\\\\", 0, "/////////"},
           {"c:\\x\\y\\z", 3, "c:\\x/y/z"},
           {"abcdefg\\hijklmn\\", 0, "abcdefg/hijklmn/"},
           {"ab\\]cdefgh", 0, "ab/]cdefgh"},
           // Bytes that differ from a backslash in the top bit only, and a separator, stay.
           {"\xDC\xDC" "a/\xDC\xDC\xDC\xDC\\\xDC", 0, "\xDC\xDC" "a/\xDC\xDC\xDC\xDC/\xDC"},
       }) {
    std::string text(c.text);
    SCOPED_TRACE(text);
    replace_backslashes_in(text, c.from);
    EXPECT_EQ(text, c.want);
  }
}

TEST(Paths, TextsBelowAnOpenFolder) {
  struct Case {
    std::string_view folder;
    std::string path;
    const char* want;
  };
  std::string long_path = "/f/" + std::string(5000, 'x');
  for (const Case& c : std::vector<Case>{{"/f", "/f/a/b", "a/b"},
                                         {"/f/", "/f/a", "a"},
                                         {"/f", "/f", nullptr},
                                         {"/f", "/f/", nullptr},
                                         {"/f", "/f//a", nullptr},
                                         {"/f", "/fa/b", nullptr},
                                         {"/f", "/g/a", nullptr},
                                         {"", "a", nullptr},
                                         {"/f", long_path, nullptr}}) {
    SCOPED_TRACE(c.path.substr(0, 20));
    const char* got = text_below(OpenFolder{3, c.folder}, c.path);
    EXPECT_EQ(got == nullptr ? std::string("none") : std::string(got),
              c.want == nullptr ? std::string("none") : std::string(c.want));
  }
  EXPECT_EQ(text_below(OpenFolder{-1, "/f"}, "/f/a"), nullptr);
}

TEST(Paths, WhatAFolderWithoutBinRulesOut) {
  struct Case {
    const char* rest;
    bool without_bin;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"bin/Debug/a.dll", true, true},
                                         {"bin", true, true},
                                         {"bin//a.dll", true, true},
                                         {"binx/a.dll", true, false},
                                         {"bi", true, false},
                                         {"obj/bin/a.dll", true, false},
                                         {"Bin/a.dll", true, false},
                                         {"bin/Debug/a.dll", false, false},
                                         {nullptr, true, false}}) {
    SCOPED_TRACE(c.rest == nullptr ? "none" : c.rest);
    EXPECT_EQ(below_absent_bin(OpenFolder{3, "/f", c.without_bin}, c.rest), c.want);
  }
}

TEST(Paths, NamesAndParents) {
  EXPECT_EQ(parent_of("App.sln"), fs::path(""));
  EXPECT_EQ(parent_of("/"), std::nullopt);
  EXPECT_EQ(parent_of(""), std::nullopt);
  EXPECT_EQ(parent_of("/a"), fs::path("/"));
  EXPECT_EQ(folder_of("App.csproj"), fs::path(""));
  EXPECT_EQ(file_name_of("a/.."), std::nullopt);
  EXPECT_EQ(stem_of_name(".hidden"), ".hidden");
  EXPECT_EQ(stem_of_name("My.Lib.dll"), "My.Lib");
  EXPECT_EQ(extension_of_name(".slnx"), std::nullopt);
  EXPECT_EQ(join_path("a", ""), fs::path("a"));
  EXPECT_EQ(join_path("a", "/b"), fs::path("/b"));
  EXPECT_TRUE(is_project_file_name(".csproj"));
  EXPECT_TRUE(is_project_file_name("x/App.CsProj"));
  EXPECT_FALSE(is_project_file_name("proj"));
  EXPECT_FALSE(is_project_file_name("a.sln"));
  EXPECT_EQ(base::trim_unicode_white_space("\xC2\xA0 x y\t\xE3\x80\x80"), "x y");
}

}  // namespace
}  // namespace aw::dotnet
