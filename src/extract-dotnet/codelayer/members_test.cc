// Merging the ordered dependency lists of a type's members into the type's own list.
#include "extract-dotnet/codelayer/members.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace aw::dotnet {
namespace {

using Deps = model::ElementDependencies;

model::ElementDependency dep(std::string target,
                             std::string kind,
                             std::optional<std::string> member = std::nullopt,
                             std::optional<std::uint32_t> line = std::nullopt,
                             std::optional<std::string> form = std::nullopt) {
  return model::ElementDependency{std::move(target), std::move(kind), std::move(member), line,
                                  std::move(form)};
}

TEST(MergeElementDependencies, OrderedWithEachEntryOnce) {
  struct Case {
    const char* name;
    std::vector<Deps> lists;
    Deps want;
  };
  const Case cases[] = {
      {"no lists", {}, {}},
      {"one list kept as it is",
       {{}, {dep("A", "field"), dep("B", "field")}, {}},
       {dep("A", "field"), dep("B", "field")}},
      {"the first list alone",
       {{dep("A", "field"), dep("B", "field")}, {}},
       {dep("A", "field"), dep("B", "field")}},
      {"repeats across lists once",
       {{dep("A", "signature"), dep("B", "body")},
        {dep("A", "signature"), dep("C", "body")},
        {dep("B", "body"), dep("C", "body")}},
       {dep("A", "signature"), dep("B", "body"), dep("C", "body")}},
      // Entries that differ in any one field all stay, absent before present.
      {"every field tells entries apart",
       {{dep("A", "body", "M", 3, "cast"), dep("A", "call")},
        {dep("A", "body"), dep("A", "body", "M"), dep("A", "body", "M", 3)},
        {dep("A", "body", "M", 2), dep("A", "body", "M", 3, "body-type"), dep("A", "body", "N")}},
       {dep("A", "body"), dep("A", "body", "M"), dep("A", "body", "M", 2), dep("A", "body", "M", 3),
        dep("A", "body", "M", 3, "body-type"), dep("A", "body", "M", 3, "cast"),
        dep("A", "body", "N"), dep("A", "call")}},
      {"byte order of targets",
       {{dep("Ns.b", "field")},
        {dep("Ns.B", "field"), dep("Ns.a", "field")},
        {dep("Ns.B", "field")}},
       {dep("Ns.B", "field"), dep("Ns.a", "field"), dep("Ns.b", "field")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const Deps*> lists;
    for (const Deps& list : c.lists) {
      lists.push_back(&list);
    }
    EXPECT_EQ(merge_element_dependencies(lists), c.want);
    // The first list may give up its entries: the merge is the same, and the other lists keep
    // theirs.
    if (!lists.empty()) {
      Deps spare = c.lists.front();
      lists.front() = &spare;
      EXPECT_EQ(merge_element_dependencies(lists, &spare), c.want);
      for (std::size_t l = 1; l < lists.size(); ++l) {
        EXPECT_EQ(*lists[l], c.lists[l]);
      }
    }
  }
}

// A type with many members: every entry repeated in many lists, and more distinct entries than
// the first guess of room for them.
TEST(MergeElementDependencies, ManyListsOfManyRepeats) {
  std::vector<Deps> lists(300);
  Deps want;
  for (int t = 0; t < 40; ++t) {
    want.push_back(dep("T" + std::to_string(100 + t), "signature"));
  }
  for (std::size_t l = 0; l < lists.size(); ++l) {
    for (std::size_t t = l % 3; t < want.size(); t += 1 + l % 5) {
      lists[l].push_back(want[t]);
    }
  }
  std::vector<const Deps*> pointers;
  for (const Deps& list : lists) {
    pointers.push_back(&list);
  }
  EXPECT_EQ(merge_element_dependencies(pointers), want);
}

}  // namespace
}  // namespace aw::dotnet
