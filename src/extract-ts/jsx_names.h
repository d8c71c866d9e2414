// The names that JSX uses without writing them: the factory that an element compiles to a call
// of, and the one a fragment compiles to, as the compiler finds them for one file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace aw::ts {

// What the tsconfig says JSX compiles to (jsxFactory, jsxFragmentFactory, reactNamespace), as
// written there.
struct JsxFactoryOptions {
  std::optional<std::string> factory;
  std::optional<std::string> fragment_factory;
  std::optional<std::string> react_namespace;

  bool operator==(const JsxFactoryOptions&) const = default;
};

// The first name of each factory: what an element and a fragment refer to where they stand.
// A fragment factory "null" gives "null", which no import binds.
struct JsxNames {
  std::string element = "React";
  std::string fragment = "React";
};

// The names for the file `text`: an `@jsx` or `@jsxFrag` pragma in a block comment before its
// first token wins over the options; a factory that is no dotted name counts as not given, and
// an element's `@jsx` pragma leaves fragments to the options. Never fails.
JsxNames jsx_names_for(std::string_view text, const JsxFactoryOptions& options);

// The first name of a dotted name ("preact.h" gives "preact"); nothing when the text is not one.
std::optional<std::string_view> first_name_of_dotted(std::string_view text);

}  // namespace aw::ts
