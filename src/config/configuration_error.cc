// Configuration error sentences.
#include "config/configuration_error.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "base/message_text.h"
#include "base/utf8.h"

namespace aw::config {

namespace ce = configuration_errors;

namespace {

// Turns a ConfigurationError into one sentence and wraps it as a failure that also keeps the place
// at fault. The short forms build a variant and hand it to configuration_failure, which visits it
// for the sentence and, unless the caller passes a `where`, for the place too. A second path takes
// a reader's error: placed_invalid joins block and keys into a place, plain_value_error rewords
// the message, and labelled_invalid or invalid_configuration makes the failure. That path
// recognises messages by their exact wording, and text it does not know passes through unchanged.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets `Overloaded{...}` take its base types from the lambdas it is given, since a lambda's type
// has no name to write out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// There is one lambda for each variant and no catch-all, so a variant added to ConfigurationError
// does not compile until its place is chosen here. Invalid yields an empty place because its
// message already names one; its callers pass `where` themselves.
std::string place_of(const ConfigurationError& error) {
  return std::visit(Overloaded{
                        [](const ce::Invalid&) { return std::string(); },
                        [](const ce::UnanswerablePredicate& e) { return e.rule; },
                        [](const ce::Unreadable& e) { return e.path; },
                        [](const ce::Unparsable& e) { return e.source; },
                        [](const ce::Script& e) { return e.error.path; },
                        [](const ce::Extends& e) { return e.entry; },
                        [](const ce::Defines& e) { return e.name; },
                        [](const ce::Pattern& e) { return e.rule; },
                        [](const ce::StrictCompat& e) { return e.place; },
                        [](const ce::NotYetDelivered& e) { return e.key; },
                        [](const ce::MissingDecisionToken& e) { return e.rule; },
                    },
                    error);
}

}  // namespace

// As in place_of, a new variant must get its own lambda. They must also agree on one return type,
// std::string, or std::visit rejects the set.
std::string display_configuration_error(const ConfigurationError& error) {
  return std::visit(
      Overloaded{
          [](const ce::Invalid& e) { return "invalid configuration: " + e.message; },
          [](const ce::UnanswerablePredicate& e) {
            return fmt::format("rule `{}`: predicate `{}` is not answerable for {}", e.rule,
                               e.predicate, e.reason);
          },
          [](const ce::Unreadable& e) {
            // Only the sentence gets the display form of the path. The variant keeps the bytes as
            // given, so `where` can still differ from what is shown.
            return fmt::format("cannot read {}: {}", base::echoed_input(base::utf8_lossy(e.path)),
                               e.message);
          },
          [](const ce::Unparsable& e) {
            return fmt::format("{} does not parse: {}", base::utf8_lossy(e.source), e.message);
          },
          [](const ce::Script& e) { return e.error.text(); },
          [](const ce::Extends& e) { return fmt::format("extends `{}`: {}", e.entry, e.message); },
          [](const ce::Defines& e) { return fmt::format("defines `{}`: {}", e.name, e.message); },
          [](const ce::Pattern& e) {
            return fmt::format("rule `{}`, {}: {}", e.rule, e.key, e.error.text());
          },
          [](const ce::StrictCompat& e) {
            // The separator goes away together with an empty place; otherwise the sentence would
            // read "--strict-compat: : ...".
            return fmt::format("--strict-compat: {}{}{}", e.place, e.place.empty() ? "" : ": ",
                               e.message);
          },
          [](const ce::NotYetDelivered& e) {
            // The cast hands the wave to the formatter as a plain number, so 255 prints as "255".
            return fmt::format(
                "`{}` is delivered in wave {} and cannot be evaluated yet; remove it or run a "
                "release that supports it",
                e.key, static_cast<unsigned>(e.wave));
          },
          [](const ce::MissingDecisionToken& e) {
            return fmt::format(
                "rule `{}` has no decision token in its comment; add `adr:NNNN` or "
                "`plan:<slug>` (--require-comment-token)",
                e.rule);
          },
      },
      error);
}

// The other functions here that return a Failure end in this one, which keeps kind and message the
// same for them.
Failure configuration_failure(const ConfigurationError& error, std::string where) {
  return fail(ErrorKind::kConfig, display_configuration_error(error), std::move(where));
}

// Extends{"./a.yaml", ...} gets "./a.yaml" as its `where`. An Invalid passed here gets an empty
// one, so use the two-argument form when its place is known.
Failure configuration_failure(const ConfigurationError& error) {
  return configuration_failure(error, place_of(error));
}

Failure invalid_configuration(std::string message, std::string where) {
  return configuration_failure(ce::Invalid{std::move(message)}, std::move(where));
}

// The place is used twice: in backticks inside the sentence, and bare as `where`.
Failure labelled_invalid(std::string_view place, std::string_view message) {
  return invalid_configuration(fmt::format("`{}`: {}", place, message), std::string(place));
}

namespace {

// What a reader's expected type allows, in words; none for a type without its words here.
std::optional<std::string_view> allowed_words(std::string_view expected) {
  // The left side must equal the reader's type text exactly. The words are views of string
  // literals, so they stay valid after the call.
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"u8", "a whole number from 0 to 255"},
      {"u16", "a whole number from 0 to 65535"},
      {"u32", "a whole number from 0 to 4294967295"},
      {"u64", "a whole number from 0 to 18446744073709551615"},
      {"i8", "a whole number from -128 to 127"},
      {"i16", "a whole number from -32768 to 32767"},
      {"i32", "a whole number from -2147483648 to 2147483647"},
      {"i64", "a whole number"},
      {"f64", "a number"},
      {"a boolean", "true or false"},
      {"a string", "a text"},
      {"a sequence", "a list"},
      {"a map", "an object"},
      {"Patterns", "a regular expression or a list of them"},
      {"PathFilter", "a regular expression, a list of them, or an object with `path`"},
      {"a formatted date string", "a date, YYYY-MM-DD"},
  };
  // The name after "struct " varies, so the prefix decides and the table is not asked.
  if (expected.starts_with("struct ")) {
    return "an object";
  }
  // A list of choices is already readable. The result is a view into the caller's text here, not a
  // literal, so it must not outlive that text.
  if (expected.starts_with("one of ")) {
    return expected;
  }
  for (const auto& [type, words] : kWords) {
    if (type == expected) {
      return words;
    }
  }
  // Callers take this as a sign to keep the reader's own message.
  return std::nullopt;
}

// What was found, in words: "the string \"abc\"", "the number 5", "true", "a list".
std::string found_words(std::string_view found) {
  // Returns what stands between the lead and the closing backtick: "integer `256`" with the lead
  // "integer `" gives "256". The size check matters because the lead ends in a backtick itself:
  // for "integer `" alone, back() would match that one and the length would wrap below zero.
  auto ticked = [&](std::string_view lead) -> std::optional<std::string_view> {
    if (found.starts_with(lead) && found.size() > lead.size() && found.back() == '`') {
      return found.substr(lead.size(), found.size() - lead.size() - 1);
    }
    return std::nullopt;
  };
  // The word "string" and the quotes stay: `string "3"` becomes `the string "3"`.
  if (found.starts_with("string ")) {
    return "the " + base::echoed_input(found);
  }
  if (auto n = ticked("integer `")) {
    return "the number " + std::string(*n);
  }
  if (auto n = ticked("floating point `")) {
    return "the number " + std::string(*n);
  }
  // A boolean needs no noun, so "boolean `true`" becomes just "true".
  if (auto b = ticked("boolean `")) {
    return std::string(*b);
  }
  if (found == "sequence") {
    return "a list";
  }
  if (found == "map") {
    return "an object";
  }
  // Other text stands as it is; "null", for one, gives "an object, not null".
  return std::string(found);
}

}  // namespace

// The value is turned into text first, so it shares found_words with the messages that readers
// produce.
std::string allowed_not_found(std::string_view allowed, const model::JsonValue& found) {
  return fmt::format("{}, not {}", allowed, found_words(model::found_text(found)));
}

// Traced: "invalid value: integer `256`, expected u8" splits into "integer `256`" and "u8", and
// comes out as "a whole number from 0 to 255, not the number 256".
std::string plain_value_error(const model::PlacedError& error) {
  std::string_view message = error.message;
  constexpr std::string_view kUntagged = "data did not match any variant of untagged enum ";
  if (message.starts_with(kUntagged)) {
    // This form names only the expected type, so what was found has to come from error.found. If
    // either half is missing, the message is kept.
    std::optional<std::string_view> allowed = allowed_words(message.substr(kUntagged.size()));
    if (allowed && !error.found.empty()) {
      return fmt::format("{}, not {}", *allowed, found_words(error.found));
    }
    return error.message;
  }
  for (std::string_view lead :
       {std::string_view("invalid type: "), std::string_view("invalid value: ")}) {
    if (!message.starts_with(lead)) {
      continue;
    }
    // Searches from the end because the found value may be the user's own string and contain ",
    // expected " itself; the last one starts the type.
    const std::size_t expected_at = message.rfind(", expected ");
    // The second test keeps the length computed below, expected_at minus the lead, from wrapping
    // around.
    if (expected_at == std::string_view::npos || expected_at < lead.size()) {
      return error.message;
    }
    std::optional<std::string_view> allowed =
        allowed_words(message.substr(expected_at + std::string_view(", expected ").size()));
    if (!allowed) {
      return error.message;
    }
    return fmt::format("{}, not {}", *allowed,
                       found_words(message.substr(lead.size(), expected_at - lead.size())));
  }
  return error.message;
}

Failure placed_invalid(std::string_view block,
                       const model::PlacedError& error,
                       std::string_view fallback) {
  std::string place(block);
  if (!error.where.empty()) {
    // "options" and "maxDepth" join as "options.maxDepth", but "forbidden" and "[0].to" as
    // "forbidden[0].to". An empty block adds no leading dot.
    if (!place.empty() && !error.where.starts_with('[')) {
      place += '.';
    }
    place += error.where;
  }
  // A key the record does not have: "`{place}.{key}` is not a key here; the keys here are ...".
  constexpr std::string_view kUnknown = "unknown field `";
  constexpr std::string_view kExpected = "`, expected ";
  // Handled before the value errors, because plain_value_error does not know this form and would
  // return it unchanged.
  if (std::string_view message = error.message; message.starts_with(kUnknown)) {
    const std::size_t end = message.find(kExpected, kUnknown.size());
    // A message without a list of expected keys falls through to the general handling below.
    if (end != std::string_view::npos) {
      std::string keys;
      // Dropping the backticks and then the seven characters of "one of " turns "one of `a`, `b`"
      // into "a, b". A single expected key has no such prefix.
      for (char c : message.substr(end + kExpected.size())) {
        if (c != '`') {
          keys += c;
        }
      }
      if (keys.starts_with("one of ")) {
        keys.erase(0, 7);
      }
      const std::string_view key = message.substr(kUnknown.size(), end - kUnknown.size());
      // `where` is the record that holds the unknown key, not the key itself, which appears only
      // in the sentence.
      return invalid_configuration(
          fmt::format("`{}{}{}` is not a key here; the keys here are {}", place,
                      place.empty() ? "" : ".", base::echoed_input(key), keys),
          place);
    }
  }
  // Without a key below the block, `fallback` replaces the block as the place; the message is
  // still reworded.
  if (error.where.empty()) {
    return labelled_invalid(fallback, plain_value_error(error));
  }
  return labelled_invalid(place, plain_value_error(error));
}

Failure unanswerable_predicate_error(std::string_view rule,
                                     std::string_view predicate,
                                     std::string_view reason) {
  return configuration_failure(ce::UnanswerablePredicate{
      std::string(rule), std::string(predicate), std::string(reason)});
}

Failure unreadable_error(std::string_view path, std::string_view message) {
  return configuration_failure(ce::Unreadable{std::string(path), std::string(message)});
}

Failure unparsable_error(std::string_view name, std::string_view message) {
  return configuration_failure(ce::Unparsable{std::string(name), std::string(message)});
}

Failure script_error(const js::SandboxError& error) {
  return configuration_failure(ce::Script{error});
}

Failure extends_error(std::string_view entry, std::string_view message) {
  // The entry is stored in its echoed form, so the sentence and `where` both show that form,
  // unlike the path in unreadable_error.
  return configuration_failure(ce::Extends{base::echoed_input(entry), std::string(message)});
}

Failure defines_error(std::string_view name, std::string message) {
  return configuration_failure(ce::Defines{std::string(name), std::move(message)});
}

// `where` is the rule alone; the key is found only in the sentence.
Failure pattern_error(std::string_view rule, std::string_view key, const PatternError& error) {
  return configuration_failure(ce::Pattern{std::string(rule), std::string(key), error});
}

Failure strict_compat_error(std::string_view place, std::string_view message) {
  return configuration_failure(ce::StrictCompat{std::string(place), std::string(message)});
}

Failure not_yet_delivered_error(std::string_view key, std::uint8_t wave) {
  return configuration_failure(ce::NotYetDelivered{std::string(key), wave});
}

Failure missing_decision_token_error(std::string_view rule) {
  return configuration_failure(ce::MissingDecisionToken{std::string(rule)});
}

}  // namespace aw::config
