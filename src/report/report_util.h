// Links of diagram nodes and the escaping of names in the graph formats. The link of a module is
// a runtime's documentation page for core modules, the registry page for installed packages, and
// the module's own path under the run's prefix and suffix otherwise.
#pragma once

#include <string>
#include <string_view>

#include "report/js_value.h"

namespace aw::report {

// The link templates; each is followed by its one placeholder text.
inline constexpr std::string_view kNodeDocsPrefix = "https://nodejs.org/api/";
inline constexpr std::string_view kNodeDocsSuffix = ".html";
inline constexpr std::string_view kBunDocsPrefix = "https://bun.sh/docs/api/";
inline constexpr std::string_view kPackagePagePrefix = "https://www.npmjs.com/package/";

// The link of a module value (any JSON value; fields of a non-object count as absent). A local
// link that would read as a URL scheme (a ":" before its first "/") gets "./" in front.
std::string module_url(const JsonValue& module, std::string_view prefix, std::string_view suffix);

// The package name found in a path ("" when none): after "node_modules/" a name of two or more
// characters, or "@scope/name" wherever an "@" starts one.
std::string package_name_of(std::string_view source);

// The POSIX join of two paths, normalised ("." for an empty relative result).
std::string posix_join_normalize(std::string_view prefix, std::string_view source);

// A DOT quoted-string body: backslash and double quote escaped with a backslash, "&" written
// "&amp;" since Graphviz reads character entities in every string, and each control character
// (line breaks and tab too) written "\\x1b", which Graphviz shows as "\x1b".
std::string escape_dot_string(std::string_view text);
// The same, appended to out.
void append_dot_string(std::string& out, std::string_view text);
// A link for a DOT URL attribute: Graphviz copies it into the SVG unescaped, so every byte that
// XML or DOT would read (" & ' < > \\, blanks and controls) is percent-encoded.
std::string escape_dot_url(std::string_view url);
// A DOT HTML-like label's text: &, < and > as character entities, and each control character
// (line breaks and tab too) written "\x1b", which shows as it is.
std::string escape_dot_html(std::string_view text);

}  // namespace aw::report
