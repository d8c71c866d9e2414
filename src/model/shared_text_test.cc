// Tests of the out-of-line optional (Box) and the shared text: their optional-like reading,
// copies and comparisons, and a read of a record that holds them.

#include "model/shared_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/box.h"
#include "model/code_layer.h"
#include "model/record.h"

namespace aw::model {
namespace {

TEST(Box, CopiesOwnTheirValueAndCompareByValue) {
  Box<std::string> a = "Acme.Outer";
  Box<std::string> b = a;
  *b += ".Inner";
  EXPECT_EQ(*a, "Acme.Outer");
  EXPECT_EQ(*b, "Acme.Outer.Inner");
  EXPECT_FALSE(a == b);
  b = a;
  EXPECT_TRUE(a == b);

  Box<std::string> none;
  EXPECT_FALSE(none.has_value());
  EXPECT_TRUE(none == std::nullopt);
  EXPECT_TRUE(none == Box<std::string>(std::nullopt));
  EXPECT_FALSE(none == a);
  EXPECT_EQ(none.value_or("fallback"), "fallback");
  EXPECT_EQ(a.value_or("fallback"), "Acme.Outer");

  // From an optional both ways, and back to none.
  a = std::optional<std::string>();
  EXPECT_FALSE(a);
  a = std::optional<std::string>("x");
  EXPECT_EQ(a.to_optional(), std::optional<std::string>("x"));
  a = std::nullopt;
  EXPECT_EQ(a.to_optional(), std::nullopt);
}

TEST(SharedText, CopiesShareOneTextThatOutlivesTheFirst) {
  std::optional<SharedText> first(SharedText("packages/pkg0/src/feature0/file0.ts"));
  const SharedText copy = *first;
  EXPECT_EQ(&*copy, &**first);  // one text, not two
  first.reset();
  EXPECT_EQ(*copy, "packages/pkg0/src/feature0/file0.ts");

  struct Case {
    SharedText a;
    SharedText b;
    bool equal;
  };
  const Case cases[] = {
      {SharedText(), SharedText(std::nullopt), true},
      {SharedText(""), SharedText(), false},  // empty is a value, unlike absent
      {SharedText("a.ts"), SharedText("a.ts"), true},
      {SharedText("a.ts"), SharedText("b.ts"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.value_or("(none)") + " vs " + c.b.value_or("(none)"));
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a == c.b.to_optional(), c.equal);
  }
}

TEST(SharedText, CopiesMayComeAndGoOnManyThreads) {
  const SharedText text("src/Orders/Order.cs");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::vector<SharedText> held;
      for (int i = 0; i < 10000; ++i) {
        held.push_back(text);
        if (i % 3 == 0) {
          held.pop_back();
        }
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(*text, "src/Orders/Order.cs");
}

// A null reads as absent for both; a boxed record reads as the optional did.
TEST(SharedText, RecordFieldsReadNullAsAbsentAndWriteBack) {
  constexpr std::string_view kIn =
      R"({"declaringType":"T","name":"P","kind":"property","language":"dotnet","file":null,"line":3,"getter":{"visibility":"public"},"setter":null})";
  Result<MemberElement> m = read_json_text<MemberElement>(kIn);
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_FALSE(m->location.file);
  ASSERT_TRUE(m->getter);
  EXPECT_EQ(m->getter->visibility, "public");
  EXPECT_FALSE(m->setter);
  Result<std::string> out = write_json(*m, JsonStyle::kCompact);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(
      *out,
      R"({"declaringType":"T","name":"P","kind":"property","language":"dotnet","line":3,"getter":{"visibility":"public"}})");
}

}  // namespace
}  // namespace aw::model
