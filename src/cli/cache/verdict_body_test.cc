// The parallel reader of a kept evaluation's body against the whole reader.
#include "cli/cache/verdict_body.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "model/record.h"

namespace aw::cli::cache {
namespace {

// A body as this program writes it, with `count` modules, types and members (each type's
// text also holding the brackets, commas and escaped quotes that the cutting must see past).
std::string body_text(std::size_t count) {
  std::string modules;
  std::string types;
  std::string members;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    const std::string file = "src/f" + n + ".ts";
    // With a count of 0 the loop never runs, so the three lists come out as empty arrays; with 3
    // there are two commas and none after the last element.
    if (i != 0) {
      modules += ',';
      types += ',';
      members += ',';
    }
    // The dependency's module string holds a comma and opening brackets that never close, so
    // counting brackets without skipping strings would lose the end of this element.
    modules += R"({"source":")" + file +
               R"(","dependencies":[{"module":"./x,[{","resolved":"src/x.ts","coreModule":false,)"
               R"("dependencyTypes":["local"],"followable":true,"dynamic":false,)"
               R"("exoticallyRequired":false,"matchesDoNotFollow":false,"couldNotResolve":false,)"
               R"("circular":false,"moduleSystem":"es6","valid":true}],"dependents":[],)"
               R"("orphan":false,"valid":true})";
    types += R"({"fullName":")" + file + R"(#T\"]},{\\)" + n + R"(","name":"T)" + n +
             R"(","namespace":")" + file + R"(","kind":"class","language":"typescript","file":")" +
             file +
             R"(","line":13,"column":14,"visibility":"public","abstract":false,)"
             R"("nested":false,"generic":false,"immutable":true})";
    // The full name comes last, so each member ends in .cache"} and only the last one is followed
    // by a closing bracket; the case that puts a comma there relies on this.
    members += R"({"declaringType":")" + file + "#T" + n +
               R"(","name":"cache","kind":"field","language":"typescript","file":")" + file +
               R"(","line":14,"column":20,"visibility":"private","static":false,)"
               R"("abstract":false,"readonly":true,"fullName":")" +
               file + "#T" + n + R"(.cache"})";
  }
  return R"({"document":{"modules":[)" + modules +
         R"(],"summary":{"violations":[],"error":0,"warn":0,"info":0,"ignore":0,)"
         R"("totalCruised":1,"totalDependenciesCruised":1,"optionsUsed":{"args":""}},)"
         R"("code":{"types":[)" +
         types + R"(],"members":[)" + members +
         R"(],"attributes":[],"calls":[]}},"expired":[],"vacuous":[],)"
         R"("ratchets":{"results":[],"vacuous":[]},"warnings":["a, [warning]"]})";
}

// Turns a success or a failure into one string, so that a single comparison covers both. Of an
// error only the message is compared.
std::string outcome_text(const Result<run::Verdict>& read) {
  if (!read) {
    return "error: " + read.error().message;
  }
  Result<std::string> text = model::write_json(*read, model::JsonStyle::kCompact);
  return text ? *text : "unwritable: " + text.error().message;
}

TEST(VerdictBody, ReadsAsTheWholeReaderDoes) {
  // Large enough for several blocks of the cutting.
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{30000}}) {
    SCOPED_TRACE(count);
    const std::string text = body_text(count);
    // The whole reader must accept the text first, or two equal errors would pass for agreement.
    Result<run::Verdict> whole = model::read_json_bytes<run::Verdict>(text);
    ASSERT_TRUE(whole) << whole.error().message;
    // read_verdict_body falls back to the whole reader without saying so; only this call shows
    // that the pool's reading took the text.
    std::optional<run::Verdict> cut = read_verdict_body_in_parallel(text);
    ASSERT_TRUE(cut);
    Result<run::Verdict> parallel = read_verdict_body(text);
    ASSERT_TRUE(parallel) << parallel.error().message;
    EXPECT_EQ(cut->document, whole->document);
    EXPECT_EQ(parallel->document, whole->document);
    // The written text also compares what lies outside the document, such as the ratchets and
    // warnings.
    EXPECT_EQ(outcome_text(parallel), outcome_text(whole));
    if (count != 0) {
      // Agreement alone would not notice elements that both readers dropped, so the sizes are held
      // against the count.
      ASSERT_EQ(parallel->document.modules.size(), count);
      ASSERT_TRUE(parallel->document.code);
      EXPECT_EQ(parallel->document.code->members.size(), count);
    }
    // Leaving the code lists unread changes nothing else.
    Result<run::Verdict> unread = read_verdict_body(text, CodeLists::kLeftUnread);
    ASSERT_TRUE(unread) << unread.error().message;
    run::Verdict want = std::move(*whole);
    ASSERT_TRUE(want.document.code);
    // Only the contents go: the code layer itself stays present, with its attributes and calls.
    want.document.code->types.clear();
    want.document.code->members.clear();
    EXPECT_EQ(outcome_text(unread), outcome_text(want));
  }
}

TEST(VerdictBody, AnyOtherLayoutGivesTheWholeReadersOutcome) {
  const std::string plain = body_text(3);
  auto replaced = [&plain](std::string_view from, std::string_view to) {
    std::string out = plain;
    // Only the first match is replaced, so "cache" is changed in the first member's name and
    // nowhere else.
    std::size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // A lambda that returns a value cannot use ASSERT, and replacing at npos would throw, so a
    // missing pattern is reported and the text left as it was.
    if (at != std::string::npos) {
      out.replace(at, from.size(), to);
    }
    return out;
  };
  struct Case {
    std::string_view name;
    std::string text;
  };
  // The cut at the last "cache" ends the text right after "name": in the third member, since the
  // .cache in a full name has no quote before it.
  const Case cases[] = {
      {"truncated", plain.substr(0, plain.size() / 2)},
      {"truncated in the members", plain.substr(0, plain.rfind("\"cache\""))},
      {"an element that does not read", replaced(R"("line":14)", R"("line":"x")")},
      {"an empty element", replaced(R"("members":[{)", R"("members":[,{)")},
      {"a comma before the bracket", replaced(R"(.cache"}])", R"(.cache"},])")},
      {"members given twice", replaced(R"(,"attributes":[])", R"(,"members":[])")},
      {"code given twice", replaced(R"(,"expired")", R"(,"code":{},"expired")")},
      {"a key with an escape", replaced(R"("members":)", R"("memb\u0065rs":)")},
      {"blanks between members", replaced(R"(,"code":)", R"(, "code" : )")},
      {"code as a list", replaced(R"("code":{"types":[)", R"("code":[[)")},
      {"text after the value", plain + "x"},
      {"a second value", plain + "{}"},
      {"a closing bracket too many", plain + "}"},
      {"nested too deep",
       replaced(R"("args":"")", R"("args":)" + std::string(200, '[') + std::string(200, ']'))},
      {"invalid UTF-8", replaced("cache", "c\xff")},
      {"not an object", "[1,2]"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked apart from the outcome below, which would also match if the pool had read the text
    // to the same result.
    EXPECT_FALSE(read_verdict_body_in_parallel(c.text));
    EXPECT_EQ(outcome_text(read_verdict_body(c.text)),
              outcome_text(model::read_json_bytes<run::Verdict>(c.text)));
  }
}

}  // namespace
}  // namespace aw::cli::cache
