// Tests of the out-of-line optional (Box) and the shared texts (optional, always there, and
// joined from a shared head): their reading, copies and comparisons, and records that hold them.

#include "model/shared_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
  // Against a text of another type: an absent box equals no text, not even an empty one.
  EXPECT_TRUE(a == "Acme.Outer");
  EXPECT_FALSE(a == "Acme");
  EXPECT_FALSE(none == "");
  EXPECT_FALSE(none == std::string_view());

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
  EXPECT_EQ((*copy).data(), (**first).data());  // one text, not two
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

// Equal texts are held once, however and wherever they are made; the words of kinds,
// visibilities and dependency kinds are held for the process and their copies count nothing,
// also on many threads at once; any other text is counted as usual and freed with its last
// holder.
TEST(SharedText, EqualTextsAreHeldOnceAndFixedWordsNotCounted) {
  struct Case {
    std::string_view text;
    bool fixed;
  };
  const Case cases[] = {
      {"method", true},
      {"public", true},
      {"protected-internal", true},
      {"type-alias", true},
      {"class", true},
      {"generic-argument", true},
      {"signature", true},
      {"Method", false},
      {"methods", false},
      {"metho", false},
      {"", false},
      {"src/a.ts#Order", false},
      {"public ", false},
      {"protected-internal-x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const std::string owned(c.text);
    const SharedText a(owned);
    const SharedText b(c.text);
    EXPECT_EQ(a.is_fixed(), c.fixed);
    EXPECT_EQ((*a).data(), (*b).data());  // made apart, held once
    EXPECT_EQ(a, b);
    EXPECT_EQ(*a, c.text);
    {
      const SharedText copy = a;
      SharedText moved = SharedText(b);
      moved = copy;
      EXPECT_EQ(a.use_count(), c.fixed ? 0u : 4u);
    }
    EXPECT_EQ(a.use_count(), c.fixed ? 0u : 2u);
  }
  EXPECT_TRUE(SharedString("field").shared_text().is_fixed());
  EXPECT_FALSE(SharedText().is_fixed());
  {
    // A text made again after its last holder let go is a fresh one, counted from one.
    SharedText gone("src/gone.ts#Gone");
    gone.reset();
    const SharedText again("src/gone.ts#Gone");
    EXPECT_EQ(again.use_count(), 1u);
  }

  const SharedText word("private");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::vector<SharedText> held;
      for (int i = 0; i < 10000; ++i) {
        held.push_back(i % 2 == 0 ? word : SharedText("private"));
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(word.use_count(), 0u);
  EXPECT_EQ(*word, "private");
}

// An unlisted text is shared by its copies alone: a text made from equal characters, before or
// after it, is another one, held and freed apart from it, and a fixed word made unlisted is
// counted like any other text. Texts of both kinds made and dropped at once on many threads
// read back whole, so no handle is freed twice or named by two live texts.
TEST(SharedText, UnlistedTextsAreSharedByTheirCopiesAlone) {
  for (const std::string_view text : {"src/u.ts#Unlisted", "method", ""}) {
    SCOPED_TRACE(std::string(text));
    std::optional<SharedText> listed{SharedText(text)};
    const SharedText before_count = *listed;
    SharedText unlisted = SharedText::unlisted(text);
    EXPECT_FALSE(unlisted.is_fixed());
    EXPECT_EQ(unlisted.use_count(), 1u);
    EXPECT_EQ(unlisted, *listed);
    EXPECT_NE((*unlisted).data(), (**listed).data());
    EXPECT_EQ((*unlisted).size(), text.size());
    EXPECT_EQ((*unlisted).data()[text.size()], '\0');
    {
      const SharedText copy = unlisted;
      EXPECT_TRUE(copy.is_same_text(unlisted));
      EXPECT_EQ(unlisted.use_count(), 2u);
    }
    EXPECT_EQ(unlisted.use_count(), 1u);
    EXPECT_FALSE(SharedText(text).is_same_text(unlisted));
    // Dropping either leaves the other whole, and the listed one still found.
    const SharedText kept = unlisted;
    unlisted.reset();
    EXPECT_EQ(*kept, text);
    EXPECT_EQ(kept.use_count(), 1u);
    listed.reset();
    EXPECT_TRUE(SharedText(text).is_same_text(before_count));
  }

  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::vector<SharedText> held;
      for (int i = 0; i < 20000; ++i) {
        const std::string text = "src/t" + std::to_string(t) + ".ts#T" + std::to_string(i % 500);
        held.push_back(i % 3 == 0 ? SharedText(text) : SharedText::unlisted(text));
        if (i % 7 == 0) {
          held.erase(held.begin() + (i % held.size()));
        }
      }
      for (const SharedText& h : held) {
        wrong += (*h).starts_with("src/t" + std::to_string(t) + ".ts#T") ? 0 : 1;
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

// Many texts made, then some dropped in different orders while the rest are held: each text
// still held is found again as the one text (never a second copy beside it), and each dropped
// one is made afresh, counted from one. Enough texts that every part of the table grows and
// texts that share a run of slots are taken out before, after and between each other.
TEST(SharedText, TextsDroppedInAnyOrderLeaveTheRestFound) {
  enum class Order { kFirstToLast, kLastToFirst, kScattered, kAll };
  struct Case {
    const char* name;
    Order order;
    std::size_t keep_every;  // every n-th text stays held; 0: none does
  };
  const Case cases[] = {
      {"first-to-last", Order::kFirstToLast, 2},
      {"last-to-first", Order::kLastToFirst, 2},
      {"scattered", Order::kScattered, 3},
      {"all", Order::kAll, 0},
  };
  constexpr std::size_t kCount = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words;
    std::vector<SharedText> held;
    for (std::size_t i = 0; i < kCount; ++i) {
      // Short texts held in place and long ones beside.
      words.push_back(i % 2 == 0 ? std::string(c.name) + "/" + std::to_string(i)
                                 : "packages/pkg/src/" + std::string(c.name) + "/file" +
                                       std::to_string(i) + ".ts#Type");
      held.emplace_back(words.back());
    }
    std::vector<std::size_t> dropped;
    for (std::size_t i = 0; i < kCount; ++i) {
      if (c.keep_every == 0 || i % c.keep_every != 0) {
        dropped.push_back(i);
      }
    }
    if (c.order == Order::kLastToFirst) {
      std::reverse(dropped.begin(), dropped.end());
    } else if (c.order == Order::kScattered) {
      for (std::size_t k = dropped.size(); k > 1; --k) {
        std::swap(dropped[k - 1], dropped[(k * 7919) % k]);
      }
    }
    for (std::size_t i : dropped) {
      held[i].reset();
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
      const SharedText again(words[i]);
      const bool kept = held[i].has_value();
      if (*again != words[i] || (kept && (*again).data() != (*held[i]).data()) ||
          again.use_count() != (kept ? 2u : 1u)) {
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// The handles of freed texts are taken again by the texts made after them, on any thread: every
// text, kept from before or made since, reads as made, and texts apart stay apart.
TEST(SharedText, FreedTextsHandlesServeLaterTextsOnAnyThread) {
  constexpr int kThreads = 4;
  constexpr int kEach = 30000;  // more texts than one chunk of handles holds
  std::vector<std::string> first;
  std::vector<SharedText> kept;
  for (int i = 0; i < kEach; ++i) {
    first.push_back("first/" + std::to_string(i));
    kept.emplace_back(first.back());
  }
  for (int i = 0; i < kEach; i += 2) {
    kept[static_cast<std::size_t>(i)].reset();
  }
  std::vector<std::vector<SharedText>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) {
        made[static_cast<std::size_t>(t)].emplace_back("later/" + std::to_string(t) + "/" +
                                                       std::to_string(i) + "/a-longer-tail");
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  std::size_t wrong = 0;
  for (int i = 1; i < kEach; i += 2) {
    const SharedText& text = kept[static_cast<std::size_t>(i)];
    wrong += *text == first[static_cast<std::size_t>(i)] && text.use_count() == 1 ? 0 : 1;
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      const SharedText& text = made[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
      const std::string want =
          "later/" + std::to_string(t) + "/" + std::to_string(i) + "/a-longer-tail";
      wrong += *text == want && text == SharedText(want) && text != kept[1] ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// Threads that make and drop the same few texts at once, so that texts die and are made again
// while other threads look them up: every text reads as made, and once every thread is done a
// text made again is counted from one (nothing dead stayed in the table, nothing freed early).
TEST(SharedText, TextsMadeAndDroppedOnManyThreadsAtOnce) {
  const std::vector<std::string> words = {"a", "src/b.ts#B", "System.Collections.Generic.List`1",
                                          "c"};
  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      std::vector<SharedText> held;
      for (int i = 0; i < 20000; ++i) {
        const std::string& w = words[static_cast<std::size_t>(i + t) % words.size()];
        SharedText made(w);
        if (*made != w) {
          wrong.fetch_add(1);
        }
        if (i % 3 == 0) {
          held.push_back(std::move(made));
        }
        if (held.size() > 4) {
          held.erase(held.begin());
        }
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  for (const std::string& w : words) {
    EXPECT_EQ(SharedText(w).use_count(), 1u) << w;
  }
}

// A text is held in one block with its characters: texts of any length, also ones with a NUL
// inside, read back whole, end in a NUL (a shared string's c_str), are held apart from the
// characters they were made from, and differ from texts they are a prefix of or that differ
// only after a NUL.
TEST(SharedText, TextsOfAnyLengthReadBackWholeAndEndInANul) {
  const std::size_t lengths[] = {1, 7, 8, 15, 16, 17, 80, 4095, 4096, 70000};
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(length);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      text.push_back(static_cast<char>('a' + (i * 7 + length) % 26));
    }
    std::string with_nul = text;
    with_nul[length / 2] = '\0';
    std::string longer = text + "x";
    std::optional<SharedText> made(text);
    const SharedText nul(with_nul);
    const SharedText prefixed(longer);
    const SharedString string(text);
    ASSERT_EQ((**made).size(), length);
    EXPECT_EQ(**made, text);
    EXPECT_NE((**made).data(), text.data());
    EXPECT_EQ((**made).data()[length], '\0');
    EXPECT_EQ(string.c_str(), (**made).data());  // one text
    EXPECT_EQ(std::string(string.c_str()), text);
    EXPECT_EQ(*nul, with_nul);
    EXPECT_EQ((*nul).data()[length], '\0');
    EXPECT_FALSE(nul == *made);
    EXPECT_FALSE(prefixed == *made);
    EXPECT_TRUE(*made < prefixed);
    // The characters made from may change or go; the text stays, also with one holder fewer.
    std::fill(text.begin(), text.end(), '?');
    const SharedText copy = *made;
    made.reset();
    EXPECT_EQ(copy, string.view());
    EXPECT_EQ(copy.use_count(), 2u);
  }
  // The empty text is a value that ends in a NUL too, and an absent string reads as empty.
  const SharedText empty("");
  EXPECT_TRUE(empty.has_value());
  EXPECT_EQ((*empty).size(), 0u);
  EXPECT_EQ((*empty).data()[0], '\0');
  EXPECT_FALSE(empty == SharedText());
  EXPECT_STREQ(SharedString().c_str(), "");
  EXPECT_EQ(SharedString().str(), std::string_view());
}

// A text that very many records make is held for the process from then on: its copies are no
// longer counted and it stays when every record lets go of it.
TEST(SharedText, TextsMadeVeryOftenAreHeldForTheProcess) {
  const std::string word = "System.Threading.Tasks.Task`1#held-for-the-process";
  std::vector<SharedText> made;
  while (made.size() < 5000 && (made.empty() || !made.back().is_fixed())) {
    made.emplace_back(word);
  }
  ASSERT_TRUE(made.back().is_fixed());
  EXPECT_GE(made.size(), 4000u);
  const char* chars = (*made.back()).data();
  made.clear();
  const SharedText again(word);
  EXPECT_TRUE(again.is_fixed());
  EXPECT_EQ(again.use_count(), 0u);
  EXPECT_EQ((*again).data(), chars);
  EXPECT_EQ(*again, word);
}

// A held text is told apart from every text that differs from it in one byte or in length, at
// every length that the short comparison reads in words and past it.
TEST(SharedText, TextAtEqualsOnlyItsOwnBytes) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string chars;
    for (std::size_t i = 0; i < n; ++i) {
      chars += static_cast<char>('a' + i % 26);
    }
    SCOPED_TRACE(chars);
    const SharedText text(chars);
    const char* at = (*text).data();
    EXPECT_TRUE(SharedText::is_text_at(at, chars));
    EXPECT_FALSE(SharedText::is_text_at(at, chars + "a"));
    if (n > 0) {
      EXPECT_FALSE(SharedText::is_text_at(at, std::string_view(chars).substr(1)));
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::string changed = chars;
      changed[i] = '\xE9';
      EXPECT_FALSE(SharedText::is_text_at(at, changed)) << i;
    }
  }
}

// Each fixed word has its number back, and no other text has one: texts of a word's length, with
// its first letter, its prefixes and its extensions among them.
TEST(SharedText, FixedWordsAreNumberedExactly) {
  std::size_t words = 0;
  for (std::uint8_t n = 1; !fixed_word(n).empty(); ++n) {
    const std::string word(fixed_word(n));
    EXPECT_EQ(fixed_word_number(word), n) << word;
    std::string near = word;
    near.back() = near.back() == 'x' ? 'y' : 'x';
    EXPECT_EQ(fixed_word_number(near), 0) << near;
    EXPECT_EQ(fixed_word_number(word.substr(0, word.size() - 1)), 0) << word;
    EXPECT_EQ(fixed_word_number(word + "s"), 0) << word;
    for (std::size_t i = 0; i < word.size(); ++i) {
      std::string changed = word;
      changed[i] = changed[i] == 'x' ? 'y' : 'x';
      EXPECT_EQ(fixed_word_number(changed), 0) << changed;
    }
    ++words;
  }
  EXPECT_GT(words, 20U);
  for (std::string_view other : {"", "Public", "inherit", "internals", "event", "family"}) {
    EXPECT_EQ(fixed_word_number(other), 0) << other;
  }
}

// Kinds and visibilities read from JSON are fixed words where they can be and ordinary texts
// otherwise; an empty visibility stays apart from an absent one, and both write back as read.
TEST(SharedText, KindsAndVisibilitiesReadAndWriteAsTexts) {
  struct Case {
    std::string_view json;
    bool fixed_kind;
    bool fixed_visibility;
  };
  const Case cases[] = {
      {R"({"declaringType":"T","name":"M","kind":"method","language":"dotnet","visibility":"private-protected"})",
       true, true},
      {R"({"declaringType":"T","name":"M","kind":"event","language":"dotnet","visibility":"family"})",
       false, false},
      {R"({"declaringType":"T","name":"M","kind":"","language":"dotnet","visibility":""})", false,
       false},
      {R"({"declaringType":"T","name":"M","kind":"field","language":"dotnet"})", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    Result<MemberElement> m = read_json_text<MemberElement>(c.json);
    ASSERT_TRUE(m.has_value()) << m.error().text();
    const auto fixed = [](std::uint8_t word) { return word != 0 && word != kWordApart; };
    EXPECT_EQ(fixed(m->kind_word), c.fixed_kind);
    EXPECT_EQ(fixed(m->visibility_word), c.fixed_visibility);
    Result<std::string> out = write_json(*m, JsonStyle::kCompact);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, c.json);
    EXPECT_EQ(
        write_json(read_json_value<MemberElement>(to_json_value(*m)).value(), JsonStyle::kCompact)
            .value(),
        c.json);
  }

  // Records compare as their texts: a fixed word equals the same word made apart, and an empty
  // visibility differs from an absent one.
  TypeElement a;
  a.full_name = "Acme.Order";
  a.set_kind("struct");
  a.set_visibility("internal");
  TypeElement b = a;
  b.set_kind(std::string("struct"));
  EXPECT_EQ(a, b);
  b.set_visibility("");
  EXPECT_FALSE(a == b);
  a.set_visibility(std::nullopt);
  EXPECT_FALSE(a == b);
  b.set_visibility(std::nullopt);
  EXPECT_EQ(a, b);
}

// A null reads as absent for both; a boxed record reads as the optional did.
TEST(SharedText, RecordFieldsReadNullAsAbsentAndWriteBack) {
  constexpr std::string_view kIn =
      R"({"declaringType":"T","name":"P","kind":"property","language":"dotnet","file":null,"line":3,"getter":{"visibility":"public"},"setter":null})";
  Result<MemberElement> m = read_json_text<MemberElement>(kIn);
  ASSERT_TRUE(m.has_value()) << m.error().text();
  EXPECT_FALSE(m->location.file);
  ASSERT_TRUE(m->getter());
  EXPECT_EQ(m->getter()->visibility, "public");
  EXPECT_FALSE(m->setter());
  Result<std::string> out = write_json(*m, JsonStyle::kCompact);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(
      *out,
      R"({"declaringType":"T","name":"P","kind":"property","language":"dotnet","line":3,"getter":{"visibility":"public"}})");
}

// The members of one type share its name; an empty name holds nothing.
TEST(SharedString, CopiesShareTheTextAndCompareAsStrings) {
  const SharedString type("src/a.ts#Order");
  const SharedString copy = type;
  EXPECT_EQ(copy.data(), type.data());
  EXPECT_EQ(copy, "src/a.ts#Order");
  EXPECT_EQ(std::string("src/a.ts#Order"), copy);
  EXPECT_TRUE(copy < std::string_view("src/a.ts#Orders"));
  EXPECT_EQ(type + ".total", "src/a.ts#Order.total");
  EXPECT_FALSE(SharedString("").shared_text());
  EXPECT_EQ(SharedString(), SharedString(""));
  EXPECT_TRUE(SharedString().empty());
}

// A member's full name compares as the whole text it stands for, whatever its parts: every
// pair of a small set is compared as the optional texts they join are.
TEST(MemberFullName, ComparesAsTheJoinedTextWhateverItsParts) {
  struct Case {
    std::string_view declaring_type;
    std::optional<std::string_view> full_name;
  };
  const Case cases[] = {
      {"a.ts#Order", std::nullopt},
      {"a.ts#Order", ""},
      {"", ""},
      {"a.ts#Order", "a.ts#Order.id"},
      {"", "a.ts#Order.id"},
      {"a.ts#Order", "a.ts#Order"},
      {"a.ts#Orders", "a.ts#Orders.id"},
      {"a.ts#Order", "a.ts#OrderS"},
      {"a.ts#Orders", "a.ts#Order.x"},  // does not start with the type's name: held whole
      {"a.ts#Order", "a.ts#O"},
      {"a.ts#Order", "a.ts#Order.i"},
      {"a.ts#Orders", "a.ts#Orders"},
  };
  std::vector<MemberElement> members;
  for (const Case& c : cases) {
    MemberElement& m = members.emplace_back();
    m.declaring_type = SharedString(c.declaring_type);
    m.set_full_name(c.full_name);
  }
  for (const MemberElement& a : members) {
    for (const MemberElement& b : members) {
      const std::optional<std::string> x =
          a.full_name() ? std::optional((*a.full_name()).str()) : std::nullopt;
      const std::optional<std::string> y =
          b.full_name() ? std::optional((*b.full_name()).str()) : std::nullopt;
      SCOPED_TRACE(x.value_or("(none)") + " vs " + y.value_or("(none)"));
      EXPECT_EQ(a.full_name() == b.full_name(), x == y);
      EXPECT_EQ(a.full_name() < b.full_name(), x < y);
      EXPECT_EQ(a.full_name() > b.full_name(), x > y);
      if (y) {
        EXPECT_EQ(a.full_name() == *y, x == y);
      }
    }
  }
  EXPECT_EQ(members[3].full_name().value_or("-"), "a.ts#Order.id");
  EXPECT_EQ(members[3].full_name_form, FullNameForm::kJoined);
  EXPECT_EQ(members[8].full_name_form, FullNameForm::kWhole);
  EXPECT_FALSE(members[0].full_name().has_value());
  EXPECT_TRUE(members[1].full_name().has_value());  // empty is a value, unlike absent
}

// A full name made of its type's name, "." and its own name holds no text of its own; one that
// only starts with the type's name keeps its tail; each writes and reads back whole.
TEST(MemberFullName, SharesItsTypeNameAndWritesWhole) {
  MemberElement m;
  m.declaring_type = SharedString("src/a.ts#Order");
  m.name = "total";
  m.set_kind("method");
  m.set_full_name("src/a.ts#Order.total");
  EXPECT_EQ(m.full_name_form, FullNameForm::kDotted);
  EXPECT_EQ(m.full_name()->head.data(), m.declaring_type.data());
  EXPECT_EQ(m.full_name()->tail.data(), m.name.data());
  EXPECT_FALSE(m.rest.has_value());
  MemberElement joined = m;
  joined.set_full_name("src/a.ts#Order.total(int)");
  EXPECT_EQ(joined.full_name_form, FullNameForm::kJoined);
  EXPECT_EQ(joined.full_name()->tail, ".total(int)");
  EXPECT_LT(m.full_name(), joined.full_name());
  joined.set_full_name("src/a.ts#Order.total");
  EXPECT_FALSE(joined.rest.has_value()) << "the tail goes with the form that held it";
  Result<std::string> out = write_json(m, JsonStyle::kCompact);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(
      *out,
      R"({"declaringType":"src/a.ts#Order","name":"total","kind":"method","language":"typescript","fullName":"src/a.ts#Order.total"})");
  EXPECT_EQ(to_json_value(m).as_object().find("fullName")->as_string(), "src/a.ts#Order.total");
  Result<MemberElement> back = read_json_text<MemberElement>(*out);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, m);
  EXPECT_EQ(back->full_name_form, FullNameForm::kDotted);
  // Read before its declaring type, the full name is held whole: the member is the same.
  Result<MemberElement> early = read_json_text<MemberElement>(
      R"({"fullName":"src/a.ts#Order.total","declaringType":"src/a.ts#Order","name":"total","kind":"method","language":"typescript"})");
  ASSERT_TRUE(early.has_value()) << early.error().text();
  EXPECT_EQ(early->full_name_form, FullNameForm::kWhole);
  EXPECT_EQ(*early, m);
  Result<std::string> again = write_json(*early, JsonStyle::kCompact);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *out);
}

}  // namespace
}  // namespace aw::model
