// The configuration error sentences.
#include "config/configuration_error.h"

#include <gtest/gtest.h>

#include "config/loader.h"

namespace aw::config {
namespace {

// Pins the exact wording of the configuration errors, since the sentence is what a user reads.
// Errors are built through the short forms or directly as variants, and the whole message is
// compared, with kind and place checked beside it. Sentences that embed a pattern or sandbox error
// are included, and so is json_fallback_failure, which joins a JSON parse message with an engine
// error.
TEST(ConfigurationErrorTest, Sentences) {
  PatternError unsupported{PatternError::Kind::kUnsupported, "(?=a)", "a lookahead"};
  PatternError invalid{PatternError::Kind::kInvalid, "[a", "unterminated character class"};
  // The last field is the limit in seconds, which the sentence shows as "5-second limit".
  js::SandboxError timeout{js::SandboxError::Kind::kTimeLimit, "/r/c.js", "", 5};
  struct Case {
    Failure got;
    std::string_view want;
  };
  // Two rows differ only in the strict-compat place, to show that an empty one leaves no stray
  // colon. The wave 255 is the largest a std::uint8_t holds and must print as a number.
  const Case cases[] = {
      {unanswerable_predicate_error("r", "isPure", "python"),
       "rule `r`: predicate `isPure` is not answerable for python"},
      {unreadable_error("/r/a.yaml", "No such file or directory (os error 2)"),
       "cannot read /r/a.yaml: No such file or directory (os error 2)"},
      {unparsable_error("archwarden:recommended", "bad"), "archwarden:recommended does not parse: bad"},
      {script_error(timeout),
       "/r/c.js: evaluation exceeded the 5-second limit; a configuration must not loop"},
      {extends_error("./base.yaml", "not found"), "extends `./base.yaml`: not found"},
      {pattern_error("no-ui", "from.path", invalid),
       "rule `no-ui`, from.path: pattern `[a` is not a valid regular expression: unterminated "
       "character class"},
      {pattern_error("no-ui", "to.path", unsupported),
       "rule `no-ui`, to.path: pattern `(?=a)` uses a lookahead, which has no linear-time "
       "equivalent; rewrite it without lookaround or backreferences"},
      {strict_compat_error("", "`x` is unknown"), "--strict-compat: `x` is unknown"},
      {strict_compat_error("forbidden[0]", "`x` is unknown"),
       "--strict-compat: forbidden[0]: `x` is unknown"},
      {not_yet_delivered_error("elements", 255),
       "`elements` is delivered in wave 255 and cannot be evaluated yet; remove it or run a "
       "release that supports it"},
      {missing_decision_token_error("r"),
       "rule `r` has no decision token in its comment; add `adr:NNNN` or `plan:<slug>` "
       "(--require-comment-token)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.error.message, c.want);
    // The kind alone would not tell which row failed, so the expected sentence is added to the
    // output.
    EXPECT_EQ(c.got.error.kind, ErrorKind::kConfig) << c.want;
  }
}

}  // namespace
}  // namespace aw::config

namespace aw::config {
namespace {

// A missing engine changes two messages: a script cannot be evaluated at all, while a JSON file
// has merely lost its JSON5 fallback.
TEST(ConfigurationErrorTest, WithoutAJavaScriptEngine) {
  js::SandboxError none{js::SandboxError::Kind::kNoEngine, "/r/c.js", "", 0};
  EXPECT_EQ(script_error(none).error.message,
            "/r/c.js: this build has no JavaScript engine, so a JavaScript configuration cannot "
            "be evaluated; write it as YAML or JSON (`archwarden config convert` writes one)");
  // The strict parser's message comes first, with its line and column, and the note about the
  // engine follows.
  EXPECT_EQ(json_fallback_failure("/r/a.json", "key must be a string at line 1 column 2", none)
                .error.message,
            "/r/a.json does not parse: key must be a string at line 1 column 2; JSON5 (comments, "
            "trailing commas, unquoted keys) is read by the JavaScript engine, which this build "
            "lacks: write strict JSON or YAML");
  // Here an engine ran and failed too. Its "SyntaxError" is left out, and only the strict parser's
  // message is reported.
  js::SandboxError threw{js::SandboxError::Kind::kEvaluation, "/r/a.json", "SyntaxError", 0};
  EXPECT_EQ(json_fallback_failure("/r/a.json", "expected value at line 1 column 1", threw)
                .error.message,
            "/r/a.json does not parse: expected value at line 1 column 1");
}

// Uses the variant itself rather than a short form: one object gives both the sentence and the
// failure.
TEST(ConfigurationErrorTest, VariantsKeepTheirFields) {
  namespace ce = configuration_errors;
  const ConfigurationError error = ce::Extends{"./a.yaml", "no file or package matches"};
  EXPECT_EQ(display_configuration_error(error), "extends `./a.yaml`: no file or package matches");
  // No `where` is passed, so it has to come from the variant, here the extends entry.
  Failure f = configuration_failure(error);
  EXPECT_EQ(f.error.where, "./a.yaml");
  EXPECT_EQ(f.error.kind, ErrorKind::kConfig);
  // Only the prefix is added; the message brings its own place in backticks.
  EXPECT_EQ(display_configuration_error(ce::Invalid{"`x`: bad"}), "invalid configuration: `x`: bad");
  // Paths are shown in their display form.
  EXPECT_EQ(display_configuration_error(ce::Unreadable{"/r/\xff.yaml", "Permission denied"}),
            "cannot read /r/\xef\xbf\xbd.yaml: Permission denied");
}

}  // namespace
}  // namespace aw::config
