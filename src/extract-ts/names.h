// Resolution of a written name to the full name of the declaration it denotes, across the
// export entries of the modules of a run. A full name is the module path, "#", the declared
// name, then "." and each member name below it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extract-ts/code_records.h"
#include "model/element_dependency.h"
#include "model/shared_text.h"

namespace aw::ts {

// One module's exports in file order and its map from specifier text to resolved module path.
struct ModuleExports {
  std::vector<ExportEntry> exports;
  std::map<std::string, std::string> resolved;
};

// A module's exports and resolved specifiers, held elsewhere.
struct ModuleView {
  const std::vector<ExportEntry>* exports = nullptr;
  const std::map<std::string, std::string>* resolved = nullptr;
};

// Where the keys of a table stand: key i is `read(context, i)`, for i below `count`, held as
// the shared text `shared(context, i)` when that is given and not null.
struct TextKeys {
  std::size_t count = 0;
  std::string_view (*read)(const void* context, std::size_t i) = nullptr;
  const void* context = nullptr;
  const model::SharedString* (*shared)(const void* context, std::size_t i) = nullptr;

  std::string_view operator[](std::size_t i) const { return read(context, i); }
};

// Texts held elsewhere, each with its number, found by hashing: built on the pool, then only
// read.
class TextTable {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  TextTable() = default;
  // Key i is `keys[i]`; of equal keys the highest number stays.
  explicit TextTable(std::vector<std::string_view> keys);
  // The same for keys read where they stand, which must outlive the table: a table of millions
  // of texts then holds four bytes a slot and no view of each text.
  explicit TextTable(TextKeys keys);
  // Moved only: a copy's view of the keys given as a list would be the original's.
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;
  TextTable(TextTable&&) noexcept = default;
  TextTable& operator=(TextTable&&) noexcept = default;

  // The number of the key equal to `text`, or kNone.
  std::size_t find(std::string_view text) const;
  // The shared text that holds key `i`, or null when the keys are not held so.
  const model::SharedString* shared(std::size_t i) const {
    return keys_.shared != nullptr ? keys_.shared(keys_.context, i) : nullptr;
  }

 private:
  void build();

  std::vector<std::string_view> owned_;  // the keys given as a list
  TextKeys keys_;
  std::vector<std::uint32_t> slots_;  // a key's number + 1; 0 for a free slot
  std::size_t mask_ = 0;
};

// Read-only during resolution; shared by the threads of the pool. It views the texts it was
// built from, which must outlive it.
class NameResolutionIndex {
 public:
  NameResolutionIndex() = default;
  // `paths[i]` has the exports of `modules[i]` (a later entry of an equal path wins); the full
  // names are the declarations names resolve to.
  NameResolutionIndex(std::vector<std::string_view> paths,
                      std::vector<ModuleView> modules,
                      std::vector<std::string_view> full_names);
  // The same from tables built beforehand: `paths` numbers the entries of `modules`.
  NameResolutionIndex(std::vector<ModuleView> modules, TextTable paths, TextTable full_names);

  const ModuleView* module(std::string_view path) const;
  // The full name equal to `text`, absent when it is not one: the text that the full names are
  // held in when there is one, so that a name resolved to a type shares the type's text.
  model::SharedText full_name(std::string_view text) const;

 private:
  std::vector<ModuleView> modules_;
  TextTable paths_;
  TextTable full_names_;
};

using VisitedExports = std::set<std::pair<std::string, std::string>>;

// The full name a reference of `module` denotes, or none. Pure; never fails.
model::SharedText resolve_name_reference(const NameResolutionIndex& index,
                                         const std::string& module,
                                         const NameTarget& target);

model::SharedText resolve_imported_name(const NameResolutionIndex& index,
                                        const std::string& module,
                                        const ImportedName& imported,
                                        const std::vector<std::string>& chain,
                                        VisitedExports& visited);

model::SharedText resolve_export(const NameResolutionIndex& index,
                                 const std::string& module,
                                 std::string_view name,
                                 const std::vector<std::string>& chain,
                                 VisitedExports& visited);

model::SharedText known_full_name(const NameResolutionIndex& index,
                                  const std::string& module,
                                  std::string_view name,
                                  const std::vector<std::string>& chain);

// A pending element dependency with its line, as the code layer holds it.
struct PendingItem {
  NameTarget target;
  std::string kind;
  std::optional<std::string> member;
  std::optional<std::uint32_t> line;
};

// The element dependency of a pending item whose target resolves; `form` is "call" for the
// kind "body".
std::optional<model::ElementDependency> resolve_pending_dependency(const NameResolutionIndex& index,
                                                                   const std::string& module,
                                                                   const PendingItem& pending);

}  // namespace aw::ts
