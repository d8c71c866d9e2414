// Small services of the extraction pipeline.
#include "extract-ts/pipeline.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/text.h"
#include "base/utf8.h"
#include "extract-ts/file_code_json.h"
#include "extract-ts/walk.h"

namespace aw::ts {

// ASCII is settled by plain ranges, so the ICU tables are consulted only from 0x80 up. There a
// character passes by the Alphabetic property or, failing that, by a number category, so '½'
// counts although it is no letter.
bool is_unicode_letter_or_digit(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) {
    return true;
  }
  auto t = u_charType(u);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

namespace {

// '$' and '_' count as parts of a word, so "foo" is not found inside "$foo" or "foo_bar".
bool is_word_char(char32_t c) {
  return c == '$' || c == '_' || is_unicode_letter_or_digit(c);
}

}  // namespace

// Gives the byte offset of the first occurrence at or after `from` that has no word character on
// either side and is not followed, past white space, by '.' or '('. In "a foo.x foo", searching
// "foo" from 0 meets offset 2, refuses it for the '.', and returns 8.
std::optional<std::size_t> find_word(std::string_view text,
                                     std::string_view word,
                                     std::size_t from) {
  if (word.empty()) {
    return std::nullopt;
  }
  std::size_t at = from;
  while ((at = text.find(word, at)) != std::string_view::npos) {
    // A refused match moves the search on by one byte rather than by the word's length, so
    // overlapping occurrences are tried too.
    std::size_t next = at + 1;
    bool ok = true;
    if (at > 0) {
      std::size_t b = at - 1;
      // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the preceding
      // character: for "é" (C3 A9) it goes from A9 to C3. The character may lie before `from`,
      // since the whole text is the context.
      while (b > 0 && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) {
        --b;
      }
      auto st = base::decode_utf8_step(text, b);
      // Bytes that do not decode count as a boundary, here and after the word.
      ok = !(st.valid && is_word_char(st.scalar));
    }
    std::size_t after = at + word.size();
    if (ok && after < text.size()) {
      auto st = base::decode_utf8_step(text, after);
      ok = !(st.valid && is_word_char(st.scalar));
    }
    if (ok) {
      // White space is skipped first, so "foo (" is refused just like "foo(". Reaching the end of
      // the text keeps the match.
      std::size_t i = after;
      while (i < text.size()) {
        auto st = base::decode_utf8_step(text, i);
        if (!(st.valid && base::is_unicode_white_space(st.scalar))) {
          break;
        }
        i += st.length;
      }
      if (i < text.size() && (text[i] == '.' || text[i] == '(')) {
        ok = false;
      }
    }
    if (ok) {
      return at;
    }
    at = next;
  }
  return std::nullopt;
}

// An explicit module setting decides alone; the file kind and then the target matter only without
// one. Names are compared exactly: "esnext" gives kOtherModule, and an .mts file with target "es5"
// and no module gives kNodeModule.
TsModuleFormat ts_module_format(const std::optional<std::string>& ts_module,
                                const std::optional<std::string>& ts_target,
                                MtsFile mts) {
  if (ts_module) {
    const std::string& m = *ts_module;
    if (m == "es6" || m == "es2015") {
      return TsModuleFormat::kEs2015Module;
    }
    if (m == "node16" || m == "node18" || m == "node20" || m == "nodenext") {
      return TsModuleFormat::kNodeModule;
    }
    if (m == "commonjs") {
      return TsModuleFormat::kCommonJsModule;
    }
    return TsModuleFormat::kOtherModule;
  }
  if (mts == MtsFile::kYes) {
    return TsModuleFormat::kNodeModule;
  }
  if (ts_target && (*ts_target == "es3" || *ts_target == "es5")) {
    return TsModuleFormat::kCommonJsModule;
  }
  // Reached with no module setting when the target is absent or is neither "es3" nor "es5".
  return TsModuleFormat::kEs2015Module;
}

// The pointers lead into `plugins`, which must outlive the result and stay unchanged. Only entries
// of the form [name, options object] count; a bare name carries no options and is passed over.
// Order and repeats are kept.
std::vector<const model::JsonValue*> module_resolver_plugin_options(
    const model::JsonValue& plugins) {
  std::vector<const model::JsonValue*> out;
  if (!plugins.is_array()) {
    return out;
  }
  for (const auto& entry : plugins.as_array()) {
    if (!entry.is_array()) {
      continue;
    }
    const auto& items = entry.as_array();
    if (items.size() < 2 || !items[0].is_string()) {
      continue;
    }
    std::string_view name = items[0].as_string();
    if ((name == "babel-plugin-module-resolver" || name == "module-resolver") &&
        items[1].is_object()) {
      out.push_back(&items[1]);
    }
  }
  return out;
}

// Only unreadable files get the prefix; other kinds pass their message on unaltered.
model::Warning js_issue_to_warning(const JsIssue& issue) {
  model::Warning w;
  w.path = issue.path;
  w.message =
      issue.kind == JsIssue::Kind::kUnreadable ? "cannot be read: " + issue.message : issue.message;
  return w;
}

// std::visit needs an overload for every alternative of the error's variant, so a new alternative
// needs its message here before this compiles.
std::string sidecar_error_text(const SidecarError& error) {
  struct Visitor {
    std::string operator()(const SidecarError::NotInstalled& e) const {
      return fmt::format(
          "voduvovuru-zarevad is not installed in {} or a folder above it; run `npm install "
          "--save-dev voduvovuru-zarevad@{} coffeescript` there",
          e.folder, kSidecarVersion);
    }
    std::string operator()(const SidecarError::BadPackageJson& e) const {
      return fmt::format(
          "{} is not a voduvovuru-zarevad package.json the sidecar can use: {}; reinstall "
          "voduvovuru-zarevad",
          e.path, e.reason);
    }
    std::string operator()(const SidecarError::CannotStart& e) const {
      return fmt::format(
          "could not start `{}`: {}; install Node 22 or later (https://nodejs.org/en/download), "
          "or set ARCHWARDEN_NODE to its path",
          e.program, e.error);
    }
    std::string operator()(const SidecarError::MissingCompiler& e) const {
      // Numbered placeholders let the package name appear twice from one argument.
      return fmt::format(
          "voduvovuru-zarevad {0} cannot read {1} files because `{2}` is not installed where it "
          "can "
          "load it; run `npm install --save-dev {2}` beside voduvovuru-zarevad",
          e.first, e.second, e.package);
    }
    std::string operator()(const SidecarError::Exited& e) const {
      return fmt::format("{} exited {}: {}", e.program, e.status, e.error_output);
    }
    std::string operator()(const SidecarError::NotACruiseResult& e) const {
      return fmt::format("voduvovuru-zarevad's output is not a cruise result: {}", e.reason);
    }
    std::string operator()(const SidecarError::NotExtracted& e) const {
      return fmt::format(
          "voduvovuru-zarevad did not extract {}; check that the file exists and that no exclude "
          "or includeOnly pattern removes it",
          e.file);
    }
    std::string operator()(const SidecarError::CannotWriteConfiguration& e) const {
      return fmt::format("cannot write the sidecar's configuration {}: {}", e.path, e.error);
    }
    std::string operator()(const SidecarError::TimedOut& e) const {
      return fmt::format("{} did not finish within {} seconds and was stopped", e.program,
                         e.seconds);
    }
  };
  return std::visit(Visitor{}, error.value);
}

// An empty optional means the conversion failed. A null `code` is no failure: it gives the path
// with no value, so callers must tell the two apart.
std::optional<FileCodeValue> file_code_value(std::string_view path, const FileCode* code) {
  FileCodeValue out{std::string(path), std::nullopt};
  if (code != nullptr) {
    auto value = file_code_to_value(*code);
    if (!value) {
      return std::nullopt;
    }
    out.value = std::move(*value);
  }
  return out;
}

// The paths are compared first, so records of different files differ without their lists being
// walked. A field added to FileCode must be added here too, or differences in it go unnoticed.
bool file_code_equal(const FileCode& a, const FileCode& b) {
  return a.file == b.file && lists_equal(a.types, b.types) && lists_equal(a.members, b.members) &&
         lists_equal(a.attributes, b.attributes) && lists_equal(a.calls, b.calls) &&
         lists_equal(a.exports, b.exports) && a.specifiers == b.specifiers &&
         a.resolved == b.resolved;  // ordered containers: entries compared in key order
}

}  // namespace aw::ts
