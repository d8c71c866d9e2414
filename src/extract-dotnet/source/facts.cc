// Checks, writing and reading of the kept records.
#include "extract-dotnet/source/facts.h"

#include <algorithm>

namespace aw::dotnet {

std::string Scope::check(const Scope& s) {
  // Parts are the dots plus one, so "A.B.C" counts 3. An empty name has no parts and would
  // otherwise count as 1.
  std::size_t parts =
      s.namespace_name.empty()
          ? 0
          : 1 + static_cast<std::size_t>(
                    std::count(s.namespace_name.begin(), s.namespace_name.end(), '.'));
  return parts > kMaxNesting ? std::string(kTooDeepMessage) : std::string();
}

std::string Declaration::check(const Declaration& d) {
  // `outer` leaves out the declaration itself, hence `>=`: 63 outer types plus this one make the
  // allowed 64 levels, while 64 outer types are refused.
  return d.outer.size() >= kMaxNesting ? std::string(kTooDeepMessage) : std::string();
}

Result<std::string> write_kept_record(const Kept& kept) {
  std::string out;
  if (!model::append_json(out, kept, model::JsonStyle::kCompact)) {
    return fail("path contains invalid UTF-8 characters");
  }
  return out;
}

std::optional<Kept> read_kept_text(std::string_view text) {
  Result<Kept> r = model::read_json_text<Kept>(text);
  if (!r) {
    // The reader's error is dropped here, so callers see only that there is no record.
    return std::nullopt;
  }
  return std::move(r).value();
}

std::optional<Kept> read_kept_record(const model::FileState& state) {
  if (!state.code || !state.code->is_string()) {
    return std::nullopt;
  }
  return read_kept_text(state.code->as_string());
}

}  // namespace aw::dotnet
