// The JavaScript-compatible sort: the documented cases, and V8 itself (node) as the oracle over
// many lists with repeated keys, where a comparator that never answers "equal" makes the order
// depend on every step of the algorithm.
#include "report/js_sort.h"

#include <gtest/gtest.h>

#include <random>

#include "base/process.h"
#include "model/json_reader.h"

namespace aw::report {
namespace {

// Checks the sort through the original positions of the items, since equal keys look alike and
// only their positions show how they were ordered. This helper numbers the keys, runs js_sort and
// returns the numbers in sorted order. One test compares them with fixed answers, another with
// what node returns for the same lists. The last test takes a small module list through
// html_matrix_order and HtmlMatrixCells and checks chosen cells.
std::vector<std::size_t> sorted_indices(const std::vector<std::string>& keys) {
  std::vector<SortItem> items;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    items.push_back({keys[i], i});
  }
  js_sort(items);
  std::vector<std::size_t> out;
  for (const auto& item : items) {
    out.push_back(item.index);
  }
  return out;
}

TEST(JsSort, DocumentedCases) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::size_t> want;
  };
  // Equal keys come out reversed when they form a descending run, as in a, a. In a, b, b the run
  // stops after two items, and insertion then puts the second b before the first, giving 0, 2, 1.
  // The last pair differs between byte and UTF-16 order: the emoji's first surrogate is below
  // U+FFFD.
  const Case cases[] = {
      {{}, {}},
      {{"a"}, {0}},
      {{"a", "a"}, {1, 0}},
      {{"a", "a", "a"}, {2, 1, 0}},
      {{"b", "a", "a"}, {2, 1, 0}},
      {{"a", "b", "b"}, {0, 2, 1}},
      {{"\xEF\xBF\xBD", "\xF0\x9F\x98\x80"}, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.size());
    EXPECT_EQ(sorted_indices(c.keys), c.want);
  }
}

TEST(JsSort, MatchesV8) {
  // Lists of every length up to 160 and a few long ones, keys drawn from a small alphabet so
  // that equal keys are common, in runs and at random.
  std::mt19937 rng(20261214);
  // The seed is fixed, so each run of the test builds the same 51 lists: 17 lengths with three
  // variants each. Variant 0 has one-character keys, variant 1 one or two characters, and variant
  // 2 uses only a and b, for the most repeats.
  std::vector<std::vector<std::string>> lists;
  const char* alphabet[] = {"a", "b", "c", "B", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"};
  for (std::size_t n : {0, 1, 2, 3, 31, 32, 33, 63, 64, 65, 100, 127, 128, 160, 500, 2000, 5000}) {
    for (int variant = 0; variant < 3; ++variant) {
      std::vector<std::string> keys;
      for (std::size_t i = 0; i < n; ++i) {
        std::string key;
        std::size_t len = variant == 0 ? 1 : 1 + rng() % 2;
        for (std::size_t j = 0; j < len; ++j) {
          key += alphabet[rng() % (variant == 2 ? 2 : 7)];
        }
        keys.push_back(key);
      }
      if (variant == 1 && n > 10) {
        // Long presorted stretches bring galloping into play.
        std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n / 2));
        std::sort(keys.begin() + static_cast<std::ptrdiff_t>(n / 2), keys.end(), std::greater<>());
      }
      lists.push_back(std::move(keys));
    }
  }
  // The keys are pasted in without escaping, which works because the alphabet has no quotes,
  // backslashes or control characters.
  std::string input = "[";
  for (std::size_t l = 0; l < lists.size(); ++l) {
    input += l > 0 ? ",[" : "[";
    for (std::size_t i = 0; i < lists[l].size(); ++i) {
      input += (i > 0 ? ",\"" : "\"") + lists[l][i] + "\"";
    }
    input += "]";
  }
  input += "]";
  // The script tags each key with its position and sorts with a comparator that answers 1 or -1,
  // as js_sort does, then prints the positions.
  const std::string script =
      "let s='';process.stdin.on('data',d=>s+=d).on('end',()=>{"
      "const lists=JSON.parse(s);"
      "console.log(JSON.stringify(lists.map(keys=>keys.map((k,i)=>({k,i}))"
      ".sort((x,y)=>x.k>y.k?1:-1).map(x=>x.i))));});";
  auto run = base::system_process_runner().run({{"node", "-e", script}, "", input});
  ASSERT_TRUE(run.has_value()) << "node is needed for this test: " << run.error().text();
  ASSERT_TRUE(run->succeeded()) << run->stderr_bytes;
  auto answer = model::parse_json(run->stdout_bytes);
  ASSERT_TRUE(answer.has_value());
  // Checked with ASSERT because the loop below indexes the answer by list number.
  ASSERT_EQ(answer->as_array().size(), lists.size());
  for (std::size_t l = 0; l < lists.size(); ++l) {
    SCOPED_TRACE("list " + std::to_string(l) + " of " + std::to_string(lists[l].size()));
    std::vector<std::size_t> want;
    for (const auto& v : answer->as_array()[l].as_array()) {
      want.push_back(v.as_unsigned());
    }
    EXPECT_EQ(sorted_indices(lists[l]), want);
  }
}

TEST(JsSort, HtmlMatrix) {
  auto modules = model::parse_json(R"([
    {"source": "fs", "coreModule": true},
    {"source": "b", "dependencies": [
      {"resolved": "a", "valid": false, "rules": [
        {"name": "r1", "severity": "warn"}, {"name": "r2", "severity": "warn"}]},
      {"resolved": "fs", "valid": true}]},
    {"source": "a", "dependencies": [{"resolved": "b", "valid": false}]},
    {"dependencies": [{"valid": true}]}
  ])");
  ASSERT_TRUE(modules.has_value());
  std::vector<const JsonValue*> order = html_matrix_order(modules->as_array());
  ASSERT_EQ(order.size(), 4u);
  std::vector<std::string> names;
  for (const JsonValue* m : order) {
    names.push_back(js_value_to_string(m->find("source")));
  }
  // The module without a source sorts under the text "undefined", and fs comes last because it is
  // a core module.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "undefined", "fs"}));
  HtmlMatrixCells cells(order);
  struct RowCells {
    std::vector<HtmlMatrixCell> cells;
  };
  std::vector<RowCells> rows;
  for (const JsonValue* m : order) {
    // The row is copied, because the next call to row overwrites the cells it returned.
    rows.push_back({cells.row(m)});
  }
  // Rows and columns share the order a, b, undefined, fs, so this is row b, column a.
  const HtmlMatrixCell& b_to_a = rows[1].cells[0];
  EXPECT_EQ(b_to_a.incidence, "warn");
  EXPECT_EQ(b_to_a.rule, "r1 (+1 others)");
  EXPECT_EQ(rows[1].cells[3].incidence, "true");
  EXPECT_EQ(rows[1].cells[1].incidence, "false");  // a row's matches do not leak into the next
  // Module a depends on b with valid false and no rules, which yields "undefined".
  EXPECT_EQ(rows[0].cells[1].incidence, "undefined");
  EXPECT_EQ(rows[2].cells[2].incidence, "true");  // no source matches no resolved
  EXPECT_EQ(rows[0].cells[0].incidence, "false");
}

}  // namespace
}  // namespace aw::report
