// Following imports and export entries to declarations. Every step of one resolution shares a
// visited set of (module, export name) pairs, so cycles of re-exports end with none.
#include "extract-ts/names.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <limits>
#include <stdexcept>

#include "extract-ts/internal/mapped_storage.h"

namespace aw::ts {

namespace {

// The chain must not be empty, since `begin() + 1` would then run past the end; both callers test
// that first. {"Foo", "Bar"} gives {"Bar"}.
std::vector<std::string> tail(const std::vector<std::string>& chain) {
  return std::vector<std::string>(chain.begin() + 1, chain.end());
}

// The pointer given is into the module's own map, so it lasts as long as that map's entry; null
// says that the specifier has no resolved path.
const std::string* lookup_specifier(const ModuleView& m, const std::string& specifier) {
  auto it = m.resolved->find(specifier);
  return it == m.resolved->end() ? nullptr : &it->second;
}

const std::string* lookup_specifier(const ModuleView& m, const model::SharedString& specifier) {
  // Most specifiers are short enough to be built without the heap.
  auto it = m.resolved->find(std::string(specifier.view()));
  return it == m.resolved->end() ? nullptr : &it->second;
}

}  // namespace

TextTable::TextTable(std::vector<std::string_view> keys) : owned_(std::move(keys)) {
  // A moved list keeps its elements where they are, so the view stays good when the table moves.
  keys_ = TextKeys{owned_.size(),
                   [](const void* context, std::size_t i) {
                     return static_cast<const std::string_view*>(context)[i];
                   },
                   owned_.data()};
  build();
}

TextTable::TextTable(TextKeys keys) : keys_(keys) { build(); }

void TextTable::build() {
  // A slot holds a key's number plus one in 32 bits, with 0 kept for a free slot, so the count
  // itself has to fit.
  if (keys_.count >= std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("too many texts for one table");
  }
  // At most half full, so that a probe ends soon.
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * keys_.count, 2));
  // The table of a layer's full names runs to megabytes: its pages are mapped on the pool.
  internal::resize_mapped(slots_, size);
  // The size is a power of two, so the mask takes the place of a modulo: 5 keys ask for 10 slots,
  // get 16, and the mask is 15.
  mask_ = size - 1;
  const std::hash<std::string_view> hash;
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, keys_.count, 1024),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          const auto number = static_cast<std::uint32_t>(i + 1);
          const std::string_view key = keys_[i];
          std::size_t at = hash(key) & mask_;
          while (true) {
            std::atomic_ref<std::uint32_t> slot(slots_[at]);
            std::uint32_t held = slot.load(std::memory_order_acquire);
            if (held == 0) {
              // The strong form matters: it fails only when the slot is no longer 0, so `held` is
              // a real number afterwards. A spurious failure would leave 0 there, and `keys_[held
              // - 1]` below would read out of range.
              if (slot.compare_exchange_strong(held, number, std::memory_order_acq_rel)) {
                break;
              }
              // Taken meanwhile: `held` now says by whom; look at it again.
            }
            // A taken slot is only ever overwritten with the number of an equal key, so the
            // outcome of this comparison holds even while other threads raise the number.
            if (keys_[held - 1] == key) {
              // One slot per key, whatever the order of the threads: the highest number stays.
              while (held < number &&
                     !slot.compare_exchange_weak(held, number, std::memory_order_acq_rel)) {
              }
              break;
            }
            // Linear probing, wrapping at the end. At least half of the slots stay free, so the
            // walk meets either its key or a free slot.
            at = (at + 1) & mask_;
          }
        }
      });
}

std::size_t TextTable::find(std::string_view text) const {
  // A default-made table has no slots and no reader, so it must be answered before the probe
  // touches either.
  if (keys_.count == 0) {
    return kNone;
  }
  std::size_t at = std::hash<std::string_view>{}(text)&mask_;
  // Slots are never freed, so the first free one proves the text absent: its key would have been
  // placed there at the latest. Plain reads do, because the threads of `build` are done by now.
  while (slots_[at] != 0) {
    if (keys_[slots_[at] - 1] == text) {
      return slots_[at] - 1;
    }
    at = (at + 1) & mask_;
  }
  return kNone;
}

NameResolutionIndex::NameResolutionIndex(std::vector<std::string_view> paths,
                                         std::vector<ModuleView> modules,
                                         std::vector<std::string_view> full_names)
    : modules_(std::move(modules)),
      paths_(TextTable(std::move(paths))),
      full_names_(TextTable(std::move(full_names))) {}

// A number found in `paths` is used as an index into `modules` without a check, so the table must
// not number more entries than the list has.
NameResolutionIndex::NameResolutionIndex(std::vector<ModuleView> modules,
                                         TextTable paths,
                                         TextTable full_names)
    : modules_(std::move(modules)), paths_(std::move(paths)), full_names_(std::move(full_names)) {}

model::SharedText NameResolutionIndex::full_name(std::string_view text) const {
  const std::size_t i = full_names_.find(text);
  if (i == TextTable::kNone) {
    return std::nullopt;
  }
  const model::SharedString* shared = full_names_.shared(i);
  // With no shared text to hand out, the result is made from the argument: equal to the key, but a
  // text of its own.
  return shared != nullptr ? shared->shared_text() : model::SharedText(text);
}

const ModuleView* NameResolutionIndex::module(std::string_view path) const {
  const std::size_t i = paths_.find(path);
  return i == TextTable::kNone ? nullptr : &modules_[i];
}

model::SharedText known_full_name(const NameResolutionIndex& index,
                                  const std::string& module,
                                  std::string_view name,
                                  const std::vector<std::string>& chain) {
  // Module "src/a.ts", name "Foo" and chain {"Bar"} make "src/a.ts#Foo.Bar". The whole text has to
  // be known: an unknown member gives none, not the full name of its owner.
  std::string text = module + "#";
  text += name;
  for (const auto& c : chain) {
    text += ".";
    text += c;
  }
  return index.full_name(text);
}

model::SharedText resolve_export(const NameResolutionIndex& index,
                                 const std::string& module,
                                 std::string_view name,
                                 const std::vector<std::string>& chain,
                                 VisitedExports& visited) {
  // The pair is entered before anything is followed, so coming back to it gives none. When c1 and
  // c2 each export all of the other, "Foo" goes c1, c2, c1 and stops there.
  if (!visited.emplace(module, name).second) {
    return std::nullopt;
  }
  const ModuleView* found = index.module(module);
  if (found == nullptr) {
    return std::nullopt;
  }
  const ModuleView& m = *found;
  // Entries that name their export are searched through the whole list before the first `export *`
  // is followed, so their place in the file relative to it does not matter.
  for (const auto& entry : *m.exports) {
    if (const auto* local = std::get_if<ExportLocal>(&entry)) {
      if (local->exported == name) {
        // A matching entry decides even when its declaration is unknown: the result may be none,
        // and no `export *` is tried after it.
        return known_full_name(index, module, local->local.view(), chain);
      }
    } else if (const auto* from = std::get_if<ExportFrom>(&entry)) {
      if (from->exported == name) {
        const std::string* target = lookup_specifier(m, from->specifier);
        if (target == nullptr) {
          return std::nullopt;
        }
        // The chain goes along untouched. If the entry re-exports a namespace, the callee takes
        // the chain's first member as the export to look for.
        return resolve_imported_name(index, *target, from->imported, chain, visited);
      }
    }
  }
  // In ES modules `export *` does not pass on the default export, so the second pass must not look
  // for it.
  if (name == "default") {
    return std::nullopt;
  }
  for (const auto& entry : *m.exports) {
    if (const auto* all = std::get_if<ExportAll>(&entry)) {
      const std::string* target = lookup_specifier(m, all->specifier);
      // Unlike a named entry with an unresolved specifier, this one does not end the search: a
      // later `export *` may still have the name.
      if (target == nullptr) {
        continue;
      }
      if (auto r = resolve_export(index, *target, name, chain, visited)) {
        return r;
      }
    }
  }
  return std::nullopt;
}

model::SharedText resolve_imported_name(const NameResolutionIndex& index,
                                        const std::string& module,
                                        const ImportedName& imported,
                                        const std::vector<std::string>& chain,
                                        VisitedExports& visited) {
  if (const auto* named = std::get_if<ImportedNamed>(&imported)) {
    return resolve_export(index, module, named->name.view(), chain, visited);
  }
  if (std::holds_alternative<ImportedNamespace>(imported)) {
    // A namespace has no full name of its own; only a member reached through it can be resolved.
    if (chain.empty()) {
      return std::nullopt;
    }
    return resolve_export(index, module, chain.front(), tail(chain), visited);
  }
  // Whatever is neither named nor a namespace is handled from here on, so a new alternative of
  // `ImportedName` would land here too. The first member is tried as an export of the module
  // before it is read as a member of the default export.
  if (!chain.empty()) {
    if (auto r = resolve_export(index, module, chain.front(), tail(chain), visited)) {
      return r;
    }
  }
  // The chain is passed whole here, as its first member now belongs to the default export: with
  // default `Main` and chain {"Bar"} the text sought is "Main.Bar".
  return resolve_export(index, module, "default", chain, visited);
}

model::SharedText resolve_name_reference(const NameResolutionIndex& index,
                                         const std::string& module,
                                         const NameTarget& target) {
  if (const auto* local = std::get_if<TargetLocal>(&target)) {
    // A local name needs no entry for its module in the index; the text alone is looked up.
    return known_full_name(index, module, local->name, {});
  }
  const auto* imported = std::get_if<TargetImported>(&target);
  if (imported == nullptr) {
    return std::nullopt;
  }
  const ModuleView* m = index.module(module);
  if (m == nullptr) {
    return std::nullopt;
  }
  const std::string* path = lookup_specifier(*m, imported->specifier);
  if (path == nullptr) {
    return std::nullopt;
  }
  // The set belongs to one reference. Kept for the next one, it would turn a second reference to
  // the same export into none.
  VisitedExports visited;
  return resolve_imported_name(index, *path, imported->imported, imported->rest, visited);
}

std::optional<model::ElementDependency> resolve_pending_dependency(const NameResolutionIndex& index,
                                                                   const std::string& module,
                                                                   const PendingItem& pending) {
  auto full = resolve_name_reference(index, module, pending.target);
  if (!full) {
    return std::nullopt;
  }
  model::ElementDependency d;
  d.target = model::SharedString(std::move(full));
  d.kind = pending.kind;
  d.member = pending.member;
  d.line = pending.line;
  // For other kinds `form` is left as the new dependency has it.
  if (pending.kind == "body") {
    d.form = "call";
  }
  return d;
}

}  // namespace aw::ts
