// Tests of joining code layers and their canonical order.

#include "model/code_layer_order.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "model/code_layer.h"

namespace aw::model {
namespace {

// The parameter is moved into `full_name` first, so `name` is copied from the member; copying from
// the moved-from parameter could give another text. The kind is no part of the type order, so
// tests use it to tell apart types that share a full name.
TypeElement type_named(std::string full_name, std::string kind = "class") {
  TypeElement type;
  type.full_name = std::move(full_name);
  type.name = type.full_name;
  type.set_kind(std::move(kind));
  return type;
}

// `full_name` stays optional because an absent one has its own place in the order, before every
// present one. The kind is the last sort key, so members equal in the other three keys are ordered
// by it.
MemberElement member(std::string declaring_type,
                     std::optional<std::string> full_name,
                     std::string name,
                     std::string kind = "method") {
  MemberElement m;
  m.declaring_type = std::move(declaring_type);
  m.set_full_name(full_name);
  m.name = std::move(name);
  m.set_kind(std::move(kind));
  return m;
}

// The attribute type is the same for every element made here, so the target and then the arguments
// decide the order.
AttributeElement attribute(std::string target, std::vector<std::string> arguments) {
  AttributeElement a;
  a.target = std::move(target);
  a.attribute_type = "Obsolete";
  a.arguments = std::move(arguments);
  return a;
}

// Column and language keep their defaults, so two calls made with the same arguments are exact
// repeats and collapse when they end up adjacent.
CallElement call(std::string from,
                 std::string to,
                 std::optional<std::uint32_t> line,
                 std::optional<std::string> file = std::nullopt) {
  CallElement c;
  c.from = std::move(from);
  c.to = std::move(to);
  c.location.line = line;
  c.location.file = std::move(file);
  return c;
}

ElementDependency dep(std::string target,
                      std::string kind,
                      std::optional<std::string> member_name = std::nullopt,
                      std::optional<std::uint32_t> line = std::nullopt,
                      std::optional<std::string> form = std::nullopt) {
  return ElementDependency{std::move(target), std::move(kind), std::move(member_name), line,
                           std::move(form)};
}

// The kind is included so that types with equal full names stay distinguishable and their relative
// order can be checked.
std::vector<std::string> full_names(const CodeLayer& layer) {
  std::vector<std::string> out;
  for (const auto& t : layer.types) {
    out.push_back(t.full_name + "/" + std::string(t.kind()));
  }
  return out;
}

TEST(AppendCodeLayer, MovesEveryListToTheEndInOrder) {
  CodeLayer target;
  // Types and calls start with an element and members and attributes start empty, so both ways of
  // `append_list` run: moving element by element onto the end, and taking over the whole source
  // list.
  target.types = {type_named("B")};
  target.calls = {call("a", "b", 1)};
  CodeLayer source;
  source.types = {type_named("Z"), type_named("A")};
  source.members = {member("Z", std::nullopt, "m")};
  source.attributes = {attribute("Z", {})};
  source.calls = {call("c", "d", 2)};

  append_code_layer(target, std::move(source));

  EXPECT_EQ(full_names(target), (std::vector<std::string>{"B/class", "Z/class", "A/class"}));
  ASSERT_EQ(target.members.size(), 1u);
  ASSERT_EQ(target.attributes.size(), 1u);
  ASSERT_EQ(target.calls.size(), 2u);
  EXPECT_EQ(target.calls[1].from, "c");
  // Moving elements out one by one does not shorten a vector; the source is empty because
  // `append_list` clears it on both paths.
  EXPECT_TRUE(source.types.empty());
  EXPECT_TRUE(source.calls.empty());
}

TEST(AppendCodeLayer, EmptySidesAreNeutral) {
  CodeLayer filled;
  filled.types = {type_named("B"), type_named("A")};
  filled.calls = {call("x", "y", std::nullopt)};

  CodeLayer empty;
  // Appending consumes its source, so a copy is given away and `filled` remains as the expected
  // value.
  CodeLayer copy = filled;
  append_code_layer(empty, std::move(copy));
  EXPECT_EQ(empty, filled);

  CodeLayer unchanged = filled;
  // Nothing is moved here: the needed size equals the present size. Where both lists are empty,
  // taking over the source is skipped as well, since a capacity of 0 is not below a size of 0.
  append_code_layer(unchanged, CodeLayer{});
  EXPECT_EQ(unchanged, filled);
}

TEST(CanonicalizeCodeLayer, TypesSortByFullNameStablyWithoutMerging) {
  CodeLayer layer;
  // The two types named A arrive as first, second and must leave that way, since the full name is
  // the only key. The two-byte name starts with 0xC3, which lands after 'a' (0x61) only because
  // bytes compare as unsigned.
  layer.types = {type_named("B"),        type_named("A", "first"), type_named("A", "second"),
                 type_named("\xC3\xA9"), type_named("Ab"),         type_named("a")};
  canonicalize_code_layer(layer);
  // Byte order: upper case before lower case, a prefix before the longer text, bytes above
  // 0x7F after every ASCII byte.
  EXPECT_EQ(full_names(layer), (std::vector<std::string>{"A/first", "A/second", "Ab/class",
                                                         "B/class", "a/class", "\xC3\xA9/class"}));
}

TEST(CanonicalizeCodeLayer, TypeFilesSortAndLoseRepeats) {
  CodeLayer layer;
  layer.types = {type_named("T")};
  // The repeats are apart on input. Sorting gives a, b, b, and only then can the removal of
  // adjacent equals drop one b.cs.
  layer.types[0].files = {"b.cs", "a.cs", "b.cs"};
  canonicalize_code_layer(layer);
  EXPECT_EQ(layer.types[0].files, (std::vector<std::string>{"a.cs", "b.cs"}));
}

TEST(CanonicalizeCodeLayer, ElementDependenciesSortAndLoseExactRepeats) {
  struct Case {
    const char* name;
    std::vector<ElementDependency> in, want;
  };
  const std::vector<Case> cases = {
      {"absent line first",
       {dep("T", "field", std::nullopt, 7), dep("T", "field")},
       {dep("T", "field"), dep("T", "field", std::nullopt, 7)}},
      {"equal in all five fields leaves one",
       {dep("T", "body", "M", 3, "call"), dep("T", "body", "M", 3, "call")},
       {dep("T", "body", "M", 3, "call")}},
      {"line compares as a number",
       {dep("T", "body", std::nullopt, 10), dep("T", "body", std::nullopt, 9)},
       {dep("T", "body", std::nullopt, 9), dep("T", "body", std::nullopt, 10)}},
      {"key order target, kind, member, line, form",
       {dep("U", "body"), dep("T", "call"), dep("T", "body", "m", std::nullopt, "x"),
        dep("T", "body", "m"), dep("T", "body")},
       {dep("T", "body"), dep("T", "body", "m"), dep("T", "body", "m", std::nullopt, "x"),
        dep("T", "call"), dep("U", "body")}},
      {"absent member differs from an empty one",
       {dep("T", "body", ""), dep("T", "body")},
       {dep("T", "body"), dep("T", "body", "")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeLayer layer;
    layer.types = {type_named("T")};
    // The same input goes to a type and to a member because `canonicalize_code_layer` handles
    // their dependencies in two separate loops.
    layer.types[0].dependencies = c.in;
    layer.members = {member("T", std::nullopt, "m")};
    layer.members[0].dependencies = c.in;
    canonicalize_code_layer(layer);
    EXPECT_EQ(layer.types[0].dependencies, c.want);
    EXPECT_EQ(layer.members[0].dependencies, c.want);
  }
}

TEST(CanonicalizeCodeLayer, MembersSortByTypeFullNameNameKind) {
  CodeLayer layer;
  // Each key gets to decide once: S goes before T, the absent full name before T.a and T.a before
  // T.b, then name a before b, and last constructor before field.
  layer.members = {member("T", "T.b", "b"),          member("T", "T.a", "b"),
                   member("T", "T.a", "a", "field"), member("T", "T.a", "a", "constructor"),
                   member("T", std::nullopt, "z"),   member("S", "S.z", "z")};
  canonicalize_code_layer(layer);
  std::vector<std::string> got;
  for (const auto& m : layer.members) {
    // The "-" only makes an absent full name visible in the text; the sort has already compared
    // the optional itself.
    got.push_back(m.declaring_type + "|" + m.full_name().value_or("-") + "|" + m.name + "|" +
                  std::string(m.kind()));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"S|S.z|z|method", "T|-|z|method", "T|T.a|a|constructor",
                                           "T|T.a|a|field", "T|T.a|b|method", "T|T.b|b|method"}));
}

// Layers long enough to be sorted on the thread pool: many members and types share their keys
// and differ only in their line, which must stay in the order they came, as a stable sort keeps
// it, on one thread and on eight.
TEST(CanonicalizeCodeLayer, LongLayersKeepTheStableOrderOnAnyNumberOfThreads) {
  CodeLayer input;
  // 20000 elements are well above the 4096 below which `stable_sort_parallel` sorts serially, so
  // the unsorted types, members and calls go through the position sort and the cycle moves.
  for (std::uint32_t i = 0; i < 20000; ++i) {
    // 13 type names and 5 member names give 65 distinct keys, so about 307 members share each one.
    // The products here and for the types below stay under 2^32, so nothing wraps.
    MemberElement m = member("T" + std::to_string(i * 7919 % 13), "T.m" + std::to_string(i % 5),
                             "m" + std::to_string(i % 5));
    // The line is outside the member and type keys but takes part in the comparison with `want`,
    // so two swapped elements with equal keys would show.
    m.location.line = i;
    input.members.push_back(std::move(m));
    TypeElement t = type_named("T" + std::to_string(i * 104729 % 17));
    t.location.line = i;
    input.types.push_back(std::move(t));
    // Few distinct keys, so long runs of equal calls keep their order; some are exact repeats.
    input.calls.push_back(call("f" + std::to_string(i * 31 % 7), "g" + std::to_string(i % 3), i % 4,
                               i % 2 == 0 ? "x.cs" : "y.cs"));
  }
  // The expected layer is built from the same input with the serial `std::stable_sort`, with the
  // comparisons written out here instead of taken from the header.
  CodeLayer want = input;
  const auto call_less = [](const CallElement& a, const CallElement& b) {
    return std::tie(a.from, a.to, a.location.line) < std::tie(b.from, b.to, b.location.line);
  };
  std::stable_sort(want.calls.begin(), want.calls.end(), call_less);
  // The line i % 4 fixes the file through its parity, so equal keys here mean equal calls. One
  // call is left for each of 7 callers, 3 callees and 4 lines: 84 of the 20000.
  want.calls.erase(std::unique(want.calls.begin(), want.calls.end(),
                               [](const CallElement& a, const CallElement& b) {
                                 return a.from == b.from && a.to == b.to &&
                                        a.location == b.location;
                               }),
                   want.calls.end());
  // `std::forward_as_tuple` can also bind temporaries returned by `full_name()` and `kind()`. They
  // live until the whole comparison is evaluated, so the tuples must not be stored.
  std::stable_sort(want.members.begin(), want.members.end(), [](const auto& a, const auto& b) {
    return std::forward_as_tuple(a.declaring_type, a.full_name(), a.name, a.kind()) <
           std::forward_as_tuple(b.declaring_type, b.full_name(), b.name, b.kind());
  });
  std::stable_sort(want.types.begin(), want.types.end(),
                   [](const auto& a, const auto& b) { return a.full_name < b.full_name; });
  for (std::size_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    // The limit holds while this object lives, which is one pass of the loop. It caps the
    // parallelism and does not force eight threads to run.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    CodeLayer layer = input;
    canonicalize_code_layer(layer);
    // Comparing inside `EXPECT_TRUE` keeps the long lists out of the failure message.
    EXPECT_TRUE(layer.members == want.members);
    EXPECT_TRUE(layer.types == want.types);
    EXPECT_TRUE(layer.calls == want.calls);
  }
}

TEST(CanonicalizeCodeLayer, AttributesCompareArgumentListsElementwise) {
  CodeLayer layer;
  // A list that is a prefix of another goes first, so the T attributes end as {}, {"1"}, {"1",
  // "2"}, {"2"}.
  layer.attributes = {attribute("T", {"2"}), attribute("T", {"1", "2"}), attribute("T", {"1"}),
                      attribute("T", {}), attribute("S", {"9"})};
  // Added last with the same three keys as the earlier {"1"}, so it must come out directly after
  // that one. Attributes are sorted but never reduced, whatever their contents.
  layer.attributes.push_back(attribute("T", {"1"}));
  layer.attributes.back().arguments_unknown = true;  // differs outside the keys: both stay
  canonicalize_code_layer(layer);
  std::vector<std::string> got;
  for (const auto& a : layer.attributes) {
    std::string text = a.target + ":";
    for (const auto& arg : a.arguments) {
      text += arg + ",";
    }
    got.push_back(text + (a.arguments_unknown ? "?" : ""));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"S:9,", "T:", "T:1,", "T:1,?", "T:1,2,", "T:2,"}));
}

TEST(CanonicalizeCodeLayer, CallsSortByLineAndLoseOnlyExactRepeats) {
  CodeLayer layer;
  layer.calls = {call("a", "b", 10),        call("a", "b", 3, "y.cs"), call("a", "b", std::nullopt),
                 call("a", "b", 3, "x.cs"), call("a", "b", 3, "y.cs"), call("a", "a", 99)};
  canonicalize_code_layer(layer);
  std::vector<std::string> got;
  for (const auto& c : layer.calls) {
    got.push_back(c.to + ":" + (c.location.line ? std::to_string(*c.location.line) : "-") + ":" +
                  c.location.file.value_or("-"));
  }
  // The repeated y.cs call is not adjacent to its twin after the stable sort (x.cs stands
  // between them), so both remain.
  EXPECT_EQ(got, (std::vector<std::string>{"a:99:-", "b:-:-", "b:3:y.cs", "b:3:x.cs", "b:3:y.cs",
                                           "b:10:-"}));

  CodeLayer twins;
  twins.calls = {call("a", "b", 3, "x.cs"), call("a", "b", 3, "x.cs")};
  twins.calls[1].location.column = 4;
  // `push_back` accepts a reference to an element of the same vector, even if the vector has to
  // grow. The copy equals the first call but stands behind the one with column 4.
  twins.calls.push_back(twins.calls[0]);
  canonicalize_code_layer(twins);
  ASSERT_EQ(twins.calls.size(), 3u);  // differing column keeps the middle one; no adjacent twin
  twins.calls = {call("a", "b", 3, "x.cs"), call("a", "b", 3, "x.cs")};
  // The language is outside the sort keys but inside the location compared for repeats, so both
  // calls stay.
  twins.calls[1].location.language = Language::kDotnet;
  canonicalize_code_layer(twins);
  EXPECT_EQ(twins.calls.size(), 2u);
  twins.calls = {call("a", "b", 3, "x.cs"), call("a", "b", 3, "x.cs")};
  canonicalize_code_layer(twins);
  EXPECT_EQ(twins.calls.size(), 1u);
}

TEST(CanonicalizeCodeLayer, IsIdempotentOnAMixedLayer) {
  CodeLayer layer;
  for (int i = 40; i > 0; --i) {  // long enough to leave the short-list path of any sort
    TypeElement t = type_named("T" + std::to_string(i % 7));
    // When i is a multiple of 3 both entries are f0 and one is dropped; otherwise the two arrive
    // in reverse order.
    t.files = {"f" + std::to_string(i % 3), "f0"};
    t.dependencies = {dep("D" + std::to_string(i % 5), "body", std::nullopt, i % 4),
                      dep("D0", "body")};
    layer.types.push_back(t);
    // i % 6 also fixes i % 3, so the 40 calls have only 6 distinct values, and sorting brings the
    // repeats together for removal.
    layer.calls.push_back(call("m" + std::to_string(i % 6), "n", i % 3));
    layer.attributes.push_back(attribute("T" + std::to_string(i % 4), {std::to_string(i % 2)}));
    layer.members.push_back(
        member("T" + std::to_string(i % 3), std::nullopt, "m" + std::to_string(i % 5)));
  }
  canonicalize_code_layer(layer);
  CodeLayer again = layer;
  canonicalize_code_layer(again);
  EXPECT_EQ(again, layer);
  // A function that did nothing would also be idempotent, so the order itself is checked too.
  EXPECT_TRUE(
      std::is_sorted(layer.types.begin(), layer.types.end(),
                     [](const auto& a, const auto& b) { return a.full_name < b.full_name; }));
}

// Putting each part in order before joining them changes nothing: equal keys keep their part
// order and exact repeats across the parts' seam still go.
TEST(CanonicalizeCodeLayer, PartsInOrderFirstGiveTheSameLayer) {
  std::vector<CodeLayer> parts(3);
  for (int p = 0; p < 3; ++p) {
    for (int i = 12; i > 0; --i) {
      // The kind records the part a type came from. It is no sort key, so it reveals whether types
      // with equal names keep the order of the parts.
      TypeElement t = type_named("T" + std::to_string((i + p) % 5), "k" + std::to_string(p));
      t.files = {"f" + std::to_string(i % 2)};
      parts[p].types.push_back(t);
      parts[p].members.push_back(member("T" + std::to_string(i % 3), std::nullopt,
                                        "m" + std::to_string((i + p) % 4),
                                        "p" + std::to_string(p)));
      // Each part holds the same 12 calls with 6 distinct values. Ordered parts contribute 6 each,
      // so 18 are joined and the final pass must reduce them to 6, as it does the 36 unordered
      // ones.
      parts[p].calls.push_back(call("m" + std::to_string(i % 2), "n", i % 3));
      parts[p].attributes.push_back(attribute("T" + std::to_string(i % 2), {std::to_string(p)}));
    }
  }
  CodeLayer whole;
  CodeLayer joined;
  for (const CodeLayer& part : parts) {
    CodeLayer copy = part;
    append_code_layer(whole, std::move(copy));
    CodeLayer ordered = part;
    canonicalize_code_layer(ordered);
    append_code_layer(joined, std::move(ordered));
  }
  canonicalize_code_layer(whole);
  canonicalize_code_layer(joined);
  EXPECT_EQ(joined, whole);
  EXPECT_EQ(full_names(joined), full_names(whole));
}

// A producer that ordered some lists itself says so, and only the other lists are put in order;
// on a layer whose lists are in order the result is the full canonical order.
TEST(CanonicalizeCodeLayer, ListsDeclaredInOrderAreLeftAsTheyAre) {
  // Every list is deliberately out of order or holds repeats, so each one shows whether it was
  // processed or left alone.
  CodeLayer layer;
  layer.types = {type_named("B"), type_named("A")};
  layer.types[0].dependencies = {dep("Z", "body"), dep("Y", "body")};
  layer.types[0].files = {"g", "f", "f"};
  layer.members = {member("T", std::nullopt, "z"), member("S", std::nullopt, "a")};
  layer.members[0].dependencies = {dep("Z", "body"), dep("Z", "body")};
  layer.attributes = {attribute("T", {"2"}), attribute("T", {"1"})};
  layer.calls = {call("m", "z", 1), call("m", "z", 1), call("a", "z", 1)};

  CodeLayer left = layer;
  // The flags are set by position: element dependencies, members and calls are declared in order,
  // while types and attributes keep false and are sorted.
  canonicalize_code_layer(left, CanonicalLists{true, true, true});
  EXPECT_EQ(full_names(left), (std::vector<std::string>{"A/class", "B/class"}));
  // B has moved from index 0 to 1, and its dependencies are still Z, Y.
  EXPECT_EQ(left.types[1].dependencies, layer.types[0].dependencies);
  // No flag covers the files of a type, so they are sorted and lose the repeated f in any case.
  EXPECT_EQ(left.types[1].files, (std::vector<std::string>{"f", "g"}));
  EXPECT_EQ(left.members, layer.members);
  EXPECT_EQ(left.attributes[0].arguments, (std::vector<std::string>{"1"}));
  // The two equal m calls are adjacent and become one even though the list is declared sorted. The
  // a call stays behind m because no sort runs.
  ASSERT_EQ(left.calls.size(), 2u);
  EXPECT_EQ(left.calls[0].from, "m");

  CodeLayer all_left = layer;
  canonicalize_code_layer(all_left, CanonicalLists{true, true, true, true, true});
  EXPECT_EQ(full_names(all_left), (std::vector<std::string>{"B/class", "A/class"}));
  EXPECT_EQ(all_left.types[0].files, (std::vector<std::string>{"f", "g"}));
  EXPECT_EQ(all_left.attributes, layer.attributes);
  EXPECT_EQ(all_left.calls.size(), 2u);

  CodeLayer canonical = layer;
  canonicalize_code_layer(canonical);
  // On a layer already in canonical order, both sets of flags are true statements, so skipping the
  // sorts must change nothing.
  for (const CanonicalLists ordered :
       {CanonicalLists{true, true, true}, CanonicalLists{true, true, true, true, true}}) {
    CodeLayer trusted = canonical;
    canonicalize_code_layer(trusted, ordered);
    EXPECT_EQ(trusted, canonical);
  }
}

}  // namespace
}  // namespace aw::model
