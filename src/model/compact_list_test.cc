// Tests of the compact list: every operation leaves it holding what a std::vector given the same
// operations holds, also where an argument is an element of the list itself, and an empty list
// holds nothing.
#include "model/compact_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace aw::model {
namespace {

using List = CompactList<std::string>;
using Vector = std::vector<std::string>;

// One operation, done alike to a list and a vector.
struct Step {
  std::string name;
  std::function<void(List&)> on_list;
  std::function<void(Vector&)> on_vector;
};

template <class Op>
Step both(std::string name, Op op) {
  return Step{std::move(name), [op](List& l) { op(l); }, [op](Vector& v) { op(v); }};
}

// Long enough that no text is held inside its string.
std::string word(std::size_t n) {
  return "a text long enough to be held on the heap, number " + std::to_string(n);
}

std::vector<Step> steps() {
  return {
      both("push one", [](auto& c) { c.push_back(word(c.size())); }),
      both("emplace a copy of the first",
           [](auto& c) {
             if (!c.empty()) {
               c.emplace_back(c.front());
             }
           }),
      both("push a copy of the last",
           [](auto& c) {
             if (!c.empty()) {
               c.push_back(c.back());
             }
           }),
      both("insert in the middle",
           [](auto& c) {
             c.insert(c.begin() + static_cast<std::ptrdiff_t>(c.size() / 2), word(7));
           }),
      // A vector may not be given a range of its own: it inserts a copy.
      Step{"insert a copy of itself at the front",
           [](List& l) { l.insert(l.begin(), l.begin(), l.end()); },
           [](Vector& v) {
             const Vector copy = v;
             v.insert(v.begin(), copy.begin(), copy.end());
           }},
      both("insert a range at the end",
           [](auto& c) {
             const Vector more{word(1), word(2), word(3)};
             c.insert(c.end(), more.begin(), more.end());
           }),
      both("erase the second",
           [](auto& c) {
             if (c.size() > 1) {
               c.erase(c.begin() + 1);
             }
           }),
      both("erase the first half",
           [](auto& c) {
             c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(c.size() / 2));
           }),
      both("erase nothing", [](auto& c) { c.erase(c.begin(), c.begin()); }),
      both("pop",
           [](auto& c) {
             if (!c.empty()) {
               c.pop_back();
             }
           }),
      both("grow by resize", [](auto& c) { c.resize(c.size() + 3); }),
      both("grow by resize with a value", [](auto& c) { c.resize(c.size() + 2, word(9)); }),
      both("shrink by resize", [](auto& c) { c.resize(c.size() / 3); }),
      both("reserve more", [](auto& c) { c.reserve(c.size() + 40); }),
      both("shrink to fit", [](auto& c) { c.shrink_to_fit(); }),
      both("erase the even words",
           [](auto& c) {
             erase_if(c, [](const std::string& s) { return !s.empty() && s.back() % 2 == 0; });
           }),
      both("clear", [](auto& c) { c.clear(); }),
  };
}

void expect_same(const List& list, const Vector& vector) {
  ASSERT_EQ(list.size(), vector.size());
  EXPECT_EQ(list.empty(), vector.empty());
  for (std::size_t i = 0; i < vector.size(); ++i) {
    EXPECT_EQ(list[i], vector[i]) << "at " << i;
  }
  EXPECT_TRUE(list == vector);
  EXPECT_EQ(Vector(list.begin(), list.end()), vector);
}

TEST(CompactList, EveryStepHoldsWhatAVectorHolds) {
  const std::vector<Step> all = steps();
  // Each step alone after a few elements, then long random runs of steps.
  for (const Step& s : all) {
    SCOPED_TRACE(s.name);
    List list{word(0), word(1), word(2), word(3), word(4)};
    Vector vector{word(0), word(1), word(2), word(3), word(4)};
    s.on_list(list);
    s.on_vector(vector);
    expect_same(list, vector);
  }
  std::mt19937 random(7);
  for (int run = 0; run < 20; ++run) {
    List list;
    Vector vector;
    std::string done;
    for (int k = 0; k < 60; ++k) {
      const Step& s = all[random() % all.size()];
      done += s.name + "; ";
      s.on_list(list);
      s.on_vector(vector);
      if (vector.size() > 2000) {
        list.resize(100);
        vector.resize(100);
      }
    }
    SCOPED_TRACE(done);
    expect_same(list, vector);
    // Copies and moves hold the same and leave the source as a vector's would.
    List copy = list;
    expect_same(copy, vector);
    List moved = std::move(copy);
    expect_same(moved, vector);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
    copy = moved;
    expect_same(copy, vector);
    EXPECT_EQ(copy <=> moved, std::strong_ordering::equal);
  }
}

TEST(CompactList, TakesFourBytesAndNothingWhenEmpty) {
  static_assert(sizeof(List) == 4);
  static_assert(sizeof(CompactList<std::uint64_t>) == 4);
  List list;
  EXPECT_EQ(list.capacity(), 0u);
  EXPECT_EQ(list.data(), nullptr);
  EXPECT_EQ(list.begin(), list.end());
  list.push_back(word(1));
  list.pop_back();
  list.shrink_to_fit();
  EXPECT_EQ(list.capacity(), 0u);
  EXPECT_EQ(list.data(), nullptr);
  // Ordered as a vector is: by elements, then by length.
  const List a{"a", "b"};
  const List b{"a", "c"};
  const List c{"a"};
  EXPECT_LT(a, b);
  EXPECT_LT(c, a);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace aw::model
