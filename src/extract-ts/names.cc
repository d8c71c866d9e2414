// Following imports and export entries to declarations. Every step of one resolution shares a
// visited set of (module, export name) pairs, so cycles of re-exports end with none.
#include "extract-ts/names.h"

namespace aw::ts {

namespace {

std::vector<std::string> tail(const std::vector<std::string>& chain) {
  return std::vector<std::string>(chain.begin() + 1, chain.end());
}

const std::string* lookup_specifier(const ModuleExports& m, const std::string& specifier) {
  auto it = m.resolved.find(specifier);
  return it == m.resolved.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::string> known_full_name(const NameResolutionIndex& index,
                                           const std::string& module,
                                           const std::string& name,
                                           const std::vector<std::string>& chain) {
  std::string text = module + "#" + name;
  for (const auto& c : chain) {
    text += ".";
    text += c;
  }
  if (index.known_full_names.count(text) > 0) {
    return text;
  }
  return std::nullopt;
}

std::optional<std::string> resolve_export(const NameResolutionIndex& index,
                                          const std::string& module,
                                          const std::string& name,
                                          const std::vector<std::string>& chain,
                                          VisitedExports& visited) {
  if (!visited.emplace(module, name).second) {
    return std::nullopt;
  }
  auto it = index.modules.find(module);
  if (it == index.modules.end()) {
    return std::nullopt;
  }
  const ModuleExports& m = it->second;
  for (const auto& entry : m.exports) {
    if (const auto* local = std::get_if<ExportLocal>(&entry)) {
      if (local->exported == name) {
        return known_full_name(index, module, local->local, chain);
      }
    } else if (const auto* from = std::get_if<ExportFrom>(&entry)) {
      if (from->exported == name) {
        const std::string* target = lookup_specifier(m, from->specifier);
        if (target == nullptr) {
          return std::nullopt;
        }
        return resolve_imported_name(index, *target, from->imported, chain, visited);
      }
    }
  }
  if (name == "default") {
    return std::nullopt;
  }
  for (const auto& entry : m.exports) {
    if (const auto* all = std::get_if<ExportAll>(&entry)) {
      const std::string* target = lookup_specifier(m, all->specifier);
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

std::optional<std::string> resolve_imported_name(const NameResolutionIndex& index,
                                                 const std::string& module,
                                                 const ImportedName& imported,
                                                 const std::vector<std::string>& chain,
                                                 VisitedExports& visited) {
  if (const auto* named = std::get_if<ImportedNamed>(&imported)) {
    return resolve_export(index, module, named->name, chain, visited);
  }
  if (std::holds_alternative<ImportedNamespace>(imported)) {
    if (chain.empty()) {
      return std::nullopt;
    }
    return resolve_export(index, module, chain.front(), tail(chain), visited);
  }
  if (!chain.empty()) {
    if (auto r = resolve_export(index, module, chain.front(), tail(chain), visited)) {
      return r;
    }
  }
  return resolve_export(index, module, "default", chain, visited);
}

std::optional<std::string> resolve_name_reference(const NameResolutionIndex& index,
                                                  const std::string& module,
                                                  const NameTarget& target) {
  if (const auto* local = std::get_if<TargetLocal>(&target)) {
    return known_full_name(index, module, local->name, {});
  }
  const auto* imported = std::get_if<TargetImported>(&target);
  if (imported == nullptr) {
    return std::nullopt;
  }
  auto it = index.modules.find(module);
  if (it == index.modules.end()) {
    return std::nullopt;
  }
  const std::string* path = lookup_specifier(it->second, imported->specifier);
  if (path == nullptr) {
    return std::nullopt;
  }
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
  d.target = std::move(*full);
  d.kind = pending.kind;
  d.member = pending.member;
  d.line = pending.line;
  if (pending.kind == "body") {
    d.form = "call";
  }
  return d;
}

}  // namespace aw::ts
