// The YAML writer: its layout and quoting, and that every text it writes reads back through the
// configuration loader's YAML reader as the tree's JSON value.
#include "cli/commands/import/yaml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "base/process.h"
#include "cli/commands/import/testing/small_stack.h"
#include "config/yaml_value.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

// Builds YAML trees by hand, at random and very deep, writes them as documents and compares the
// result with literal text or with the JSON value of the same tree. Nodes can be moved but not
// copied, so each tree is assembled by pushing into vectors that are then moved into place. The
// random test sends each text through two readers: the configuration loader's, one document at a
// time, and a Python process that gets the whole batch at the end. That last step needs python3
// with its yaml module on the machine.
YamlPair pair(std::string key, YamlNode node) {
  return YamlPair{std::move(key), std::move(node)};
}
YamlNode s(std::string t) {
  return YamlNode::string(std::move(t));
}

// Takes the entries by value because pairs cannot be copied; callers hand theirs over with
// std::move. Header and key comments stay empty, so the result shows the entries alone.
std::string doc_of(std::vector<YamlPair> entries) {
  YamlDocument d;
  d.entries = std::move(entries);
  return write_yaml_document(d);
}

// Strings that a YAML reader could take for a boolean, null or number must come out quoted, or
// they would change type on loading. Words that merely begin like one, such as yesterday or
// nullable, stay plain.
TEST(ImportYaml, ScalarQuoting) {
  struct Case {
    std::string_view in, want;
  };
  // The position of a character decides as well: a:b stays plain, while a: is quoted because a
  // colon at the end would make it a mapping key.
  for (const Case& c : {
           Case{"", "\"\""},
           Case{"src", "src"},
           Case{"a b", "\"a b\""},
           Case{"yes", "\"yes\""},
           Case{"No", "\"No\""},
           Case{"ON", "\"ON\""},
           Case{"Off", "\"Off\""},
           Case{"Y", "\"Y\""},
           Case{"n", "\"n\""},
           Case{"null", "\"null\""},
           Case{"TRUE", "\"TRUE\""},
           Case{"yesterday", "yesterday"},
           Case{"nullable", "nullable"},
           Case{"onboarding", "onboarding"},
           Case{"1.0", "\"1.0\""},
           Case{"9lives", "\"9lives\""},
           Case{"a1.0", "a1.0"},
           Case{"-x", "\"-x\""},
           Case{"+x", "\"+x\""},
           Case{".x", "\".x\""},
           Case{"@x", "\"@x\""},
           Case{"a:b", "a:b"},
           Case{"a:b:c", "a:b:c"},
           Case{"a:", "\"a:\""},
           Case{"*.ts", "\"*.ts\""},
           Case{"a#b", "\"a#b\""},
           Case{"a\nb", "\"a\\nb\""},
           Case{"é", "\"é\""},
           // Characters YAML readers refuse or fold inside quotes are escaped.
           Case{"a\x7f", "\"a\\u007f\""},
           Case{"a\xc2\x85", "\"a\\u0085\""},
           Case{"\xe2\x80\xa8", "\"\\u2028\""},
           Case{"\x01", "\"\\u0001\""},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quote_yaml_scalar(c.in), c.want);
  }
  // Keys follow a different rule from values: true stays plain here, although TRUE is quoted as a
  // scalar above, and the PyYAML comparison further down has to allow for that.
  for (std::string_view plain : {"forbidden", "x-y", "$ref", "_a", "true"}) {
    EXPECT_EQ(quote_yaml_key(plain), plain);
  }
  // Adding bare quotes is enough for the expected text because none of these keys holds a
  // character that needs an escape.
  for (std::string_view quoted : {"a.b", "9lives", "a b", ""}) {
    EXPECT_EQ(quote_yaml_key(quoted), "\"" + std::string(quoted) + "\"");
  }
}

TEST(ImportYaml, Layout) {
  std::vector<YamlNode> three;
  for (const char* t : {"a", "b", "c"}) {
    three.push_back(s(t));
  }
  // A document without entries is still one line feed, not an empty text.
  EXPECT_EQ(doc_of({}), "\n");
  std::vector<YamlPair> scalars;
  scalars.push_back(pair("n", YamlNode::of_number(-5)));
  // The string -5 is quoted and the number -5 above is not, which is all that keeps the two apart
  // when read back.
  scalars.push_back(pair("t", s("-5")));
  scalars.push_back(pair("list", build_yaml_seq(std::move(three))));
  scalars.push_back(pair("e", YamlNode::sequence()));
  scalars.push_back(pair("m", YamlNode::mapping()));
  EXPECT_EQ(doc_of(std::move(scalars)), "n: -5\nt: \"-5\"\nlist: [a, b, c]\ne: []\nm: {}\n");

  // 72 bytes stay in flow form, 73 do not.
  auto flow_of = [](std::size_t width) {
    std::vector<YamlNode> items;
    // The width counts the two brackets: 72 gives 70 letters plus "[" and "]", the longest list
    // still written in flow form. A width below 2 would wrap around in the unsigned subtraction.
    items.push_back(s(std::string(width - 2, 'x')));
    std::vector<YamlPair> e;
    e.push_back(pair("k", build_yaml_seq(std::move(items))));
    return doc_of(std::move(e));
  };
  EXPECT_EQ(flow_of(72), "k: [" + std::string(70, 'x') + "]\n");
  EXPECT_EQ(flow_of(73), "k:\n  - " + std::string(71, 'x') + "\n");

  // A mapping item, commented out, and a list item that is a list.
  std::vector<YamlPair> rule;
  rule.push_back(pair("name", s("x")));
  rule.push_back(pair("severity", s("error")));
  std::vector<YamlPair> rule2;
  rule2.push_back(pair("name", s("w")));
  // The pair goes through a vector inside a lambda called on the spot, because a braced list of
  // pairs would have to copy them and a node has no copy.
  rule2.push_back(pair("from", build_yaml_map([] {
                         std::vector<YamlPair> p;
                         p.push_back(pair("path", s("a")));
                         return p;
                       }())));
  std::vector<YamlItem> items;
  // The CR LF in the first text counts as one break, so it gives two comment lines, and the empty
  // second text gives a bare "#".
  items.push_back(YamlItem{{"first\r\nsecond", ""}, build_yaml_map(std::move(rule)), false});
  // The trailing line feed leaves an empty last piece, hence the bare "#" after "# gone". The item
  // keeps its inner indentation behind the comment sign, so removing "# " from its lines gives
  // back a valid item.
  items.push_back(YamlItem{{"gone\n"}, build_yaml_map(std::move(rule2)), true});
  std::vector<YamlNode> inner;
  inner.push_back(s("a"));
  // This inner list would be short enough for flow form, yet as an item of another list it is
  // expected in block form under a bare dash.
  items.push_back(YamlItem{{}, build_yaml_seq(std::move(inner)), false});
  std::vector<YamlPair> e;
  e.push_back(pair("rules", YamlNode::sequence(std::move(items))));
  EXPECT_EQ(doc_of(std::move(e)),
            "rules:\n"
            "  # first\n  # second\n  #\n"
            "  - name: x\n    severity: error\n"
            "  # gone\n  #\n"
            "  # - name: w\n  #   from:\n  #     path: a\n"
            "  -\n    - a\n");

  // Only commented-out items: the key still holds an empty list.
  std::vector<YamlItem> out_only;
  // The explicit [] matters: a key followed only by comment lines would read back as null instead
  // of an empty list.
  out_only.push_back(YamlItem{{}, s("a"), true});
  std::vector<YamlPair> e2;
  e2.push_back(pair("k", YamlNode::sequence(std::move(out_only))));
  EXPECT_EQ(doc_of(std::move(e2)), "k: []\n  # - a\n");

  // A list item whose own items are all commented out still reads back as an empty list.
  std::vector<YamlItem> inner_out;
  // The same holds one level down, where a dash with nothing but comments after it would be a null
  // item.
  inner_out.push_back(YamlItem{{}, s("a"), true});
  std::vector<YamlItem> outer;
  outer.push_back(YamlItem{{}, YamlNode::sequence(std::move(inner_out)), false});
  std::vector<YamlPair> e3;
  e3.push_back(pair("k", YamlNode::sequence(std::move(outer))));
  EXPECT_EQ(doc_of(std::move(e3)), "k:\n  - []\n    # - a\n");
}

TEST(ImportYaml, HeaderAndKeyComments) {
  YamlDocument d;
  // One header text becomes three lines, since U+0085 and U+2028 count as line breaks, while the
  // control \x01 is escaped in place. The literal is split before "end" because the letter e is a
  // hex digit and would be read as part of the \xa8 escape.
  d.header = {"top",
              "line\x01\xc2\x85next\xe2\x80\xa8"
              "end"};
  d.entries.push_back(pair("a", s("1")));
  // Two records for key a check that the first one wins, and the record for zz, which has no
  // entry, must leave no trace in the text.
  d.key_comments.push_back({"a", {"first"}});
  d.key_comments.push_back({"a", {"second"}});
  d.key_comments.push_back({"zz", {"never"}});
  EXPECT_EQ(write_yaml_document(d), "# top\n# line\\u0001\n# next\n# end\n# first\na: \"1\"\n");
  EXPECT_EQ(write_yaml_comment("  ", ""), std::vector<std::string>{"  #"});
  EXPECT_EQ(write_yaml_comment("", "a\rb"), (std::vector<std::string>{"# a", "# b"}));
}

TEST(ImportYaml, NodeToJson) {
  std::vector<YamlPair> m;
  m.push_back(pair("a", YamlNode::of_number(1)));
  m.push_back(pair("b", YamlNode::of_bool(true)));
  // The second a replaces the value 1 but keeps the first position, so the result starts with
  // "a":"last" ahead of b.
  m.push_back(pair("a", s("last")));
  std::vector<YamlItem> items;
  items.push_back(YamlItem{{"c"}, s("kept"), false});
  items.push_back(YamlItem{{}, s("dropped"), true});
  m.push_back(pair("l", YamlNode::sequence(std::move(items))));
  EXPECT_EQ(*model::write_json_value(yaml_node_to_json(build_yaml_map(std::move(m))),
                                     model::JsonStyle::kCompact),
            "{\"a\":\"last\",\"b\":true,\"l\":[\"kept\"]}");
}

// Wraps a leaf from the inside out, one round per depth step. Even rounds add a sequence and odd
// rounds a mapping that holds a sequence, so 100,000 rounds make 150,000 containers. An even depth
// ends on an odd round and therefore has a mapping as its root.
YamlNode deep_tree(int depth) {
  YamlNode node = s("leaf");
  for (int i = 0; i < depth; ++i) {
    std::vector<YamlItem> items;
    // Moving the node out is fine because both branches below assign it a new value before it is
    // used again.
    items.push_back(YamlItem{{}, std::move(node), i % 3 == 0});
    if (i % 2 == 0) {
      node = YamlNode::sequence(std::move(items));
    } else {
      std::vector<YamlPair> p;
      p.push_back(pair("k", YamlNode::sequence(std::move(items))));
      node = build_yaml_map(std::move(p));
    }
  }
  return node;
}

// A tree 100,000 levels deep is converted and freed without recursion. Its text grows with the
// square of the depth (two spaces a level), so the writer is run 5,000 levels deep.
TEST(ImportYaml, DeepTrees) {
  testing::on_small_stack([] {
    // The tree and the JSON value are both locals of the lambda, so their destructors run inside
    // it too and are tested along with the conversion.
    YamlNode node = deep_tree(100000);
    model::JsonValue v = yaml_node_to_json(node);
    // Holds because the depth is even: the last round, 99,999, is odd and wraps everything in a
    // mapping.
    EXPECT_TRUE(v.is_object());
  });
  testing::on_small_stack([] {
    YamlDocument d;
    d.entries.push_back(pair("deep", deep_tree(5000)));
    const std::string text = write_yaml_document(d);
    EXPECT_GT(text.size(), std::size_t{5000});
  });
}

// The value as PyYAML gives it back through json.dumps: YAML 1.1 reads the plain keys yes, no,
// on, off, true, false (lower, capitalised or upper case) as booleans and null as null.
std::string json_text(const model::JsonValue& v) {
  return *model::write_json_value(v, model::JsonStyle::kCompact);
}

// Maps a key to the text json.dumps gives for it once YAML 1.1 has read it: Yes becomes true and
// OFF becomes false. Mixed spellings such as yEs match none of the three forms and stay as they
// are.
std::string pyyaml_key(std::string_view key) {
  static const std::vector<std::pair<std::string_view, std::string_view>> kWords = {
      {"yes", "true"},  {"on", "true"},     {"true", "true"}, {"no", "false"},
      {"off", "false"}, {"false", "false"}, {"null", "null"}};
  for (const auto& [word, as] : kWords) {
    std::string capital(word), upper(word);
    // The arithmetic works for the letters a to z only, so each word in the table has to be plain
    // lower case.
    capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
    for (char& c : upper) {
      c = static_cast<char>(c - 'a' + 'A');
    }
    if (key == word || key == capital || key == upper) {
      return std::string(as);
    }
  }
  return std::string(key);
}

model::JsonValue pyyaml_view(const model::JsonValue& v) {
  // The trees of this test are shallow, so this walk is bounded.
  if (v.is_array()) {
    model::JsonArray a;
    for (const model::JsonValue& e : v.as_array()) {
      a.push_back(pyyaml_view(e));
    }
    return a;
  }
  if (v.is_object()) {
    model::JsonObject o;
    // Two different keys can meet here, for example yes and true, which both become "true". A
    // Python dict then keeps the first place with the last value, and the comparison relies on the
    // insert giving the same result.
    for (const model::JsonMember& m : v.as_object()) {
      (void)o.insert(pyyaml_key(m.key()), pyyaml_view(m.value()));
    }
    return o;
  }
  // Scalars pass unchanged: the writer quotes a string value such as yes, so PyYAML sees a string
  // there and only keys need translating.
  return v;
}

// Random trees (reserved words, leading digits, colons, "#", controls, non-ASCII, commented-out
// items) read back through the loader's YAML reader as exactly their JSON value.
TEST(ImportYaml, RandomTreesReadBack) {
  // A fixed seed gives the same trees on every run with one standard library, so a failing round
  // can be repeated. The distribution's algorithm may differ between libraries.
  std::mt19937 rng(20261217);
  const std::vector<std::string> words = {"a",
                                          "yes",
                                          "No",
                                          "null",
                                          "true",
                                          "9lives",
                                          "a:b",
                                          "a:",
                                          "#x",
                                          "x#y",
                                          "",
                                          "é",
                                          "\x01",
                                          "\x7f",
                                          "a\xc2\x85"
                                          "b",
                                          "\xe2\x80\xa8",
                                          " lead",
                                          "trail ",
                                          "'q'",
                                          "\"",
                                          "\\",
                                          "[x]",
                                          "{x}",
                                          "-",
                                          "- a",
                                          "? x",
                                          "!tag",
                                          "&a",
                                          "*a",
                                          "%x",
                                          "@x",
                                          "`x",
                                          "1e3",
                                          "0x1f",
                                          ".5",
                                          "~",
                                          "a\tb",
                                          "a\nb",
                                          "line\r\nbreak",
                                          "日本"};
  // Returns an index from 0 to n - 1. n must not be 0, because n - 1 would wrap around.
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  model::JsonArray texts;
  model::JsonArray wanted;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Built top-down with an explicit list of open containers.
    YamlDocument d;
    // A container still to be filled, held as a raw pointer into the tree. The vector that owns
    // the node must therefore not grow once its slots have been queued.
    struct Slot {
      YamlNode* node;
      int depth;
    };
    std::vector<Slot> open;
    for (int e = 0; e < 3; ++e) {
      // The appended digit makes the three top-level keys distinct even when the same word is
      // drawn twice.
      d.entries.push_back(pair(words[pick(words.size())] + std::to_string(e), YamlNode()));
    }
    // Addresses are taken only after all the entries are in, as a push_back could move them.
    for (YamlPair& p : d.entries) {
      open.push_back(Slot{&p.node, 0});
    }
    while (!open.empty()) {
      Slot slot = open.back();
      open.pop_back();
      // Below depth 4 only the three scalar kinds remain, which bounds the tree: containers sit at
      // depths 0 to 4 and nothing lies deeper than 5.
      const std::size_t kind = slot.depth > 4 ? pick(3) : pick(5);
      YamlNode& n = *slot.node;
      if (kind == 0) {
        n = s(words[pick(words.size())]);
      } else if (kind == 1) {
        // The cast comes before the subtraction, since an unsigned value below 1000 would wrap.
        // The range is -1000 to 999.
        n = YamlNode::of_number(static_cast<std::int64_t>(pick(2000)) - 1000);
      } else if (kind == 2) {
        n = YamlNode::of_bool(pick(2) == 0);
      } else if (kind == 3) {
        n = YamlNode::sequence();
        const std::size_t count = pick(4);
        // All items exist before the first address is queued, so the pointers stay valid.
        n.items.resize(count);
        for (YamlItem& item : n.items) {
          if (pick(3) == 0) {
            item.comments.push_back(words[pick(words.size())]);
          }
          // The contents of a commented-out item are generated too, so whole subtrees are written
          // as comments and must vanish on reading.
          item.commented_out = pick(4) == 0;
          open.push_back(Slot{&item.node, slot.depth + 1});
        }
      } else {
        n = YamlNode::mapping();
        const std::size_t count = pick(4);
        for (std::size_t i = 0; i < count; ++i) {
          // A mapping's keys are unique: the reader refuses a key given twice.
          std::string key = words[pick(words.size())] + (pick(2) ? "k" : "");
          if (std::none_of(n.pairs.begin(), n.pairs.end(),
                           [&](const YamlPair& q) { return q.key == key; })) {
            n.pairs.push_back(pair(std::move(key), YamlNode()));
          }
        }
        // A separate loop, because pushing pairs while queuing their addresses could leave earlier
        // pointers dangling. A mapping may end up with fewer pairs than drawn when keys repeat.
        for (YamlPair& p : n.pairs) {
          open.push_back(Slot{&p.node, slot.depth + 1});
        }
      }
    }
    d.header.push_back(words[pick(words.size())]);
    const std::string text = write_yaml_document(d);
    // Puts the whole YAML text into the message of a failure in this round.
    SCOPED_TRACE(text);
    Result<model::JsonValue> read = config::yaml_to_json_value(text);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    model::JsonObject want;
    for (const YamlPair& p : d.entries) {
      (void)want.insert(p.key, yaml_node_to_json(p.node));
    }
    // Comparing compact JSON text makes the order of keys count, not just their values. This check
    // uses a copy of the object, which is moved away two lines below.
    EXPECT_EQ(json_text(*read), json_text(model::JsonValue(want)));
    // Texts and expected values grow together, so the same index belongs to the same document in
    // the comparison at the end.
    texts.push_back(model::JsonValue(text));
    wanted.push_back(pyyaml_view(model::JsonValue(std::move(want))));
  }
  // PyYAML reads the same values; only plain keys that YAML 1.1 reads as booleans or null
  // differ, and json.dumps writes those keys as "true", "false" and "null".
  base::ProcessRequest request;
  // One Python process handles all 300 documents. They travel as a JSON array on standard input,
  // so no text needs shell or argument quoting.
  request.argv = {"python3", "-c",
                  "import json, sys, yaml\n"
                  "docs = json.load(sys.stdin)\n"
                  "print(json.dumps([yaml.safe_load(d) for d in docs], ensure_ascii=False))\n"};
  request.stdin_bytes =
      *model::write_json_value(model::JsonValue(std::move(texts)), model::JsonStyle::kCompact);
  Result<base::ProcessResult> run = base::system_process_runner().run(request);
  // A result says only that the process ran. Its exit status is checked separately, which is where
  // a missing yaml module shows up.
  ASSERT_TRUE(run.has_value()) << run.error().message;
  ASSERT_EQ(run->exit_status, 0) << "python3 with PyYAML (python3-yaml) is needed: "
                                 << run->stderr_bytes;
  Result<model::JsonValue> read = model::parse_json(run->stdout_bytes);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_TRUE(read->is_array());
  // Must be fatal, because the loop below indexes both arrays up to the expected size.
  ASSERT_EQ(read->as_array().size(), wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(json_text(read->as_array()[i]), json_text(wanted[i]));
  }
}

}  // namespace
}  // namespace aw::cli
