// The receipt's digests and its reader and writer.
#include "cli/commands/history/attest.h"

#include <gtest/gtest.h>

#include <optional>

namespace aw::cli {
namespace {

// Checks the parts of the receipt that need no tree on disk: the digest over named parts against
// fixed values, the writer and the reader against each other and against malformed text, and the
// filter that decides which modules are inputs. Each test runs a table of cases, and SCOPED_TRACE
// names the row, so a failure shows which case broke. No case reads a file, asks git or needs a
// run context.
TEST(Attest, NamedPartDigestsFrameEveryNameAndContent) {
  struct Case {
    std::vector<NamedPart> parts;
    std::string_view want;
  };
  // The empty list digests no bytes at all, while one part with empty name and content digests
  // sixteen zero bytes, its two lengths, so the two differ. "ab" with "c" and "a" with "bc" have
  // the same letters in a row, and only the lengths tell them apart.
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{{"ab", "c"}}, "601d5476e2ccfe2c87a2bba7a322659734a05749d5b5aa781f513e4912db0d5f"},
      {{{"a", "bc"}}, "3fafa1cf2f19a7c1129beb20cf0983f73a489a221fc0dd2f16d1be292d089205"},
      {{{"", ""}}, "374708fff7719dd5979ec875d56cd2286f6d3cf7ec317a3b25632aab28ec37bb"},
      {{{"violations", "[]"}}, "bbf4784080ff6d5052772bc197861bd8548aff14e302ef63c39e8fc66ed703cb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(named_parts_digest(c.parts), c.want);
  }
  // Two parts are not one: the boundary is part of what is digested.
  EXPECT_NE(named_parts_digest({{"a", "b"}, {"c", "d"}}), named_parts_digest({{"a", "bcd"}}));
}

TEST(Attest, ReceiptReadsBackAndRefusesWhatIsNotOne) {
  AttestReceipt receipt{"archwarden 0.1.2", "c", "i", "r", "unknown", "2026-01-01T00:00:00.000"};
  Result<std::string> text = render_attest_receipt(receipt);
  ASSERT_TRUE(text.has_value());
  // The whole text is compared, so a change in key order, indentation or the last line feed fails
  // here.
  EXPECT_EQ(*text,
            "{\n  \"tool\": \"archwarden 0.1.2\",\n  \"configHash\": \"c\",\n  \"inputsHash\": "
            "\"i\",\n  \"resultsHash\": \"r\",\n  \"head\": \"unknown\",\n  \"createdAt\": "
            "\"2026-01-01T00:00:00.000\"\n}\n");
  EXPECT_EQ(*read_attest_receipt(*text), receipt);

  struct Case {
    std::string_view text;
    std::string_view error;  // empty: reads as `receipt`
  };
  const Case cases[] = {
      {R"(["archwarden 0.1.2","c","i","r","unknown","2026-01-01T00:00:00.000"])", ""},
      {R"({"createdAt":"2026-01-01T00:00:00.000","head":"unknown","resultsHash":"r",)"
       R"("inputsHash":"i","configHash":"c","tool":"archwarden 0.1.2","extra":[1,{"x":null}]})",
       ""},
      {"{\"tool\":\"archwarden 0.1.2\",\"configHash\":\"c\",\"inputsHash\":\"i\",\n"
       "\"resultsHash\":\"r\",\"head\":\"unknown\"\n}",
       "missing field `createdAt` at line 3 column 1"},
      {R"(["archwarden 0.1.2","c","i","r","unknown"])", "invalid length 5"},
      {R"({"tool":1})", "invalid type: integer `1`, expected a string"},
      {R"(["a","c","i","r","unknown","t"] x)", "trailing characters"},
      {"", "EOF while parsing a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<AttestReceipt> read = read_attest_receipt(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().text();
      EXPECT_EQ(*read, receipt);
    } else {
      ASSERT_FALSE(read.has_value());
      // Only the start is compared, which lets most rows leave out the position at the message's
      // end.
      EXPECT_TRUE(read.error().text().starts_with(c.error)) << read.error().text();
    }
  }
}

TEST(Attest, InputsAreTheFilesTheExtractionRead) {
  using model::Language;
  struct Case {
    std::string_view what;
    std::optional<Language> language;
    std::optional<bool> followable;
    bool input;
  };
  // `followable` has three states: with a language, unset and true both make an input and only
  // false rules it out. Without a language the answer is no in both rows.
  const Case cases[] = {
      {"a TypeScript file", Language::kTypeScript, std::nullopt, true},
      {"a Python file", Language::kPython, std::nullopt, true},
      {"a .NET source file of compiled mode", Language::kDotnet, true, true},
      {"a Python standard-library or unresolved target", Language::kPython, false, false},
      {"a .NET framework or package reference", Language::kDotnet, false, false},
      {"a Node built-in or an npm package", std::nullopt, false, false},
      {"a module without a language", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::Module m;
    m.language = c.language;
    m.followable = c.followable;
    EXPECT_EQ(is_attested_input(m), c.input);
  }
}

}  // namespace
}  // namespace aw::cli
