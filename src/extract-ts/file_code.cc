#include "extract-ts/file_code.h"

#include <algorithm>
#include <cstring>

namespace aw::ts {

namespace {

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

LineIndex::LineIndex(std::string_view source) : source_(source) {
  starts_.push_back(0);
  const char* const begin = source.data();
  const char* const end = begin + source.size();
  for (const char* p = begin; p != end;) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (lf == nullptr) {
      break;
    }
    p = static_cast<const char*>(lf) + 1;
    starts_.push_back(static_cast<std::uint32_t>(p - begin));
  }
}

std::pair<std::uint32_t, std::uint32_t> LineIndex::line_column(std::uint32_t offset) const {
  if (starts_.empty()) {
    return {1, 1};
  }
  std::size_t at = std::min<std::size_t>(offset, source_.size());
  while (at > 0 && at < source_.size() && is_continuation(source_[at])) {
    --at;
  }
  auto it = std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(at));
  std::size_t line = static_cast<std::size_t>(it - starts_.begin());
  std::uint32_t column = 1;
  for (std::size_t i = starts_[line - 1]; i < at; ++i) {
    if (!is_continuation(source_[i])) {
      ++column;
    }
  }
  return {static_cast<std::uint32_t>(line), column};
}

LineIndex build_line_index(std::string_view source) {
  return LineIndex(source);
}

std::string qualify_name(const ModuleWalkState& state, std::string_view name) {
  std::string out;
  for (const std::string& part : state.namespace_path) {
    out += part;
    out += '.';
  }
  out += name;
  return out;
}

model::Location location_at(const ModuleWalkState& state, std::uint32_t offset) {
  auto [line, column] = state.lines->line_column(offset);
  return model::Location{state.language, state.code.file, line, column};
}

model::TypeElement new_type_element(const ModuleWalkState& state,
                                    const std::string& qualified_name,
                                    std::string_view name,
                                    std::string_view kind,
                                    std::uint32_t offset,
                                    std::string_view visibility) {
  model::TypeElement e;
  e.full_name = state.code.file + "#" + qualified_name;
  e.name = std::string(name);
  e.namespace_name = state.code.file;
  e.kind = std::string(kind);
  e.location = location_at(state, offset);
  e.visibility = std::string(visibility);
  e.is_nested = false;
  return e;
}

void add_pending_type(ModuleWalkState& state, PendingType type) {
  auto found = state.types_by_full_name.find(type.element.full_name);
  if (found != state.types_by_full_name.end() && found->second < state.code.types.size()) {
    PendingType& existing = state.code.types[found->second];
    for (NameReference& r : type.interfaces) {
      existing.interfaces.push_back(std::move(r));
    }
    for (PendingDependency& d : type.dependencies) {
      existing.dependencies.push_back(std::move(d));
    }
    if (!existing.base) {
      existing.base = std::move(type.base);
    }
    return;
  }
  state.types_by_full_name[type.element.full_name] = state.code.types.size();
  state.code.types.push_back(std::move(type));
}

std::string_view visibility_of(const ModuleWalkState& state, std::string_view qualified_name) {
  return dotted_name_is_known(state.declarations, qualified_name) ? "public" : "internal";
}

}  // namespace aw::ts
