// Small services of the extraction pipeline: the word search of JSX text, the TypeScript module
// format of a file, the Babel module-resolver options, the kept code values of an extraction,
// the equality of two code records and the sidecar's failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "extract-ts/file_code.h"
#include "model/cache_parts.h"
#include "model/json_value.h"
#include "model/module.h"

namespace aw::ts {

// The first occurrence of `word` at or after `from` that stands as a whole word (no letter,
// digit, `$` or `_` next to it) and is not followed, after white space, by `.` or `(`.
std::optional<std::size_t> find_word(std::string_view text,
                                     std::string_view word,
                                     std::size_t from = 0);

// Whether a scalar is a letter or a digit in the Unicode sense (Alphabetic, or Nd, Nl, No).
bool is_unicode_letter_or_digit(char32_t c);

// The module format the TypeScript compiler gives a file.
enum class TsModuleFormat : std::uint8_t {
  kEs2015Module = 0,
  kOtherModule = 1,
  kNodeModule = 2,
  kCommonJsModule = 3,
};

enum class MtsFile : std::uint8_t { kNo, kYes };

// From the lower-cased `module` and `target` options and whether the file is .mts or .d.mts.
TsModuleFormat ts_module_format(const std::optional<std::string>& ts_module,
                                const std::optional<std::string>& ts_target,
                                MtsFile mts);

// The options objects of the `module-resolver` entries of a Babel `plugins` list.
std::vector<const model::JsonValue*> module_resolver_plugin_options(
    const model::JsonValue& plugins);

// Placeholder module records for the targets of dependencies that are not followed: for each
// dependency that is not followable and whose resolved name is not a known source, a module with
// that name, no dependencies, and the dependency's flags and types. Works for every dependency
// record with the fields `resolved`, `followable`, `matches_do_not_follow`, `core_module`,
// `could_not_resolve` and `dependency_types`.
template <class Dep, class IsKnown>
std::vector<model::Module> placeholder_target_modules(const std::vector<Dep>& dependencies,
                                                      IsKnown&& is_known_source) {
  std::vector<model::Module> out;
  for (const Dep& d : dependencies) {
    if (d.followable || is_known_source(d.resolved)) {
      continue;
    }
    model::Module m;
    m.source = d.resolved;
    m.valid = true;
    m.followable = false;
    m.matches_do_not_follow = d.matches_do_not_follow;
    m.core_module = d.core_module;
    m.could_not_resolve = d.could_not_resolve;
    m.dependency_types = d.dependency_types;
    out.push_back(std::move(m));
  }
  return out;
}

// The kept code value of one source file: its path and its code record as a JSON value, or no
// value for a file without a code record.
struct FileCodeValue {
  std::string path;
  std::optional<model::JsonValue> value;
};

// The kept code value of one file; none when its record cannot be written.
std::optional<FileCodeValue> file_code_value(std::string_view path, const FileCode* code);

// The kept code values of an extraction's per-file results, in their order. `source_code`
// gives, for a result that stands for a source file, its path and its code record (null without
// one), and none for a dependency target's result, which is passed over. A record that cannot
// be written is passed over too, without a message.
template <class Results, class SourceCode>
std::vector<FileCodeValue> file_code_values(const Results& results, SourceCode&& source_code) {
  std::vector<FileCodeValue> out;
  for (const auto& result : results) {
    std::optional<std::pair<std::string_view, const FileCode*>> source = source_code(result);
    if (!source) {
      continue;
    }
    if (auto kept = file_code_value(source->first, source->second)) {
      out.push_back(std::move(*kept));
    }
  }
  return out;
}

// Structural equality of code records: nothing is normalised, reordered or ignored. Lists are
// equal when their lengths are and their elements are pairwise, in order; the two maps compare
// their entries in key order; elements compare field by field, an absent optional value never
// equalling a present one.
template <class T>
bool lists_equal(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) {
      return false;
    }
  }
  return true;
}
bool file_code_equal(const FileCode& a, const FileCode& b);

// A problem with one file of an extraction.
struct JsIssue {
  enum class Kind : std::uint8_t {
    kUnreadable,    // `message` holds the system error's text
    kVanished,      // listed, and no longer there when it was read; `message` says so
    kNeedsSidecar,  // `message` holds the needs-sidecar warning for the path
    kOther,
  };
  Kind kind = Kind::kOther;
  std::string path;
  std::string message;
};

// The warning of a file's issue: "cannot be read: " and the system error for an unreadable file;
// the needs-sidecar text, or the issue's own message, otherwise.
model::Warning js_issue_to_warning(const JsIssue& issue);

// Every way in which the run of the Node sidecar can fail.
struct SidecarError {
  struct NotInstalled {
    std::string folder;
  };
  struct BadPackageJson {
    std::string path;
    std::string reason;
  };
  struct CannotStart {
    std::string program;
    std::string error;
  };
  struct MissingCompiler {
    std::string first;
    std::string second;
    std::string package;
  };
  struct Exited {
    std::string program;
    std::string status;
    std::string error_output;
  };
  struct NotACruiseResult {
    std::string reason;
  };
  struct NotExtracted {
    std::string file;
  };
  struct CannotWriteConfiguration {
    std::string path;
    std::string error;
  };
  // A child that ran past its deadline; its process group was stopped.
  struct TimedOut {
    std::string program;
    std::uint32_t seconds = 0;
  };
  std::variant<NotInstalled,
               BadPackageJson,
               CannotStart,
               MissingCompiler,
               Exited,
               NotACruiseResult,
               NotExtracted,
               CannotWriteConfiguration,
               TimedOut>
      value;
};

// The pinned voduvovuru-zarevad version the install hint names.
inline constexpr std::string_view kSidecarVersion = "4.2.0";
// The environment variable that names the Node program of the sidecar.
inline constexpr std::string_view kNodeVariable = "ARCHWARDEN_NODE";

// The text of a sidecar failure.
std::string sidecar_error_text(const SidecarError& error);

}  // namespace aw::ts
