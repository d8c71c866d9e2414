// The code layer merge.
#include "extract-ts/code_merge.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "extract-ts/names.h"

namespace aw::ts {

namespace {

// Where the elements of one file start in the joined lists.
struct FileOffsets {
  std::size_t types = 0;
  std::size_t members = 0;
  std::size_t attributes = 0;
};

std::vector<model::ElementDependency> convert(const NameResolutionIndex& index,
                                              const std::string& file,
                                              const std::vector<PendingDependency>& pending) {
  std::vector<model::ElementDependency> out;
  for (const PendingDependency& p : pending) {
    PendingItem item{p.target.target, p.kind, p.member, p.target.line};
    if (auto d = resolve_pending_dependency(index, file, item)) {
      out.push_back(std::move(*d));
    }
  }
  return out;
}

// Moves the elements out of `code`, which the merge owns, into their places in `layer`, which
// already holds default elements there.
void merge_file(const NameResolutionIndex& index,
                FileCode& code,
                const FileOffsets& at,
                model::CodeLayer& layer) {
  for (std::size_t i = 0; i < code.types.size(); ++i) {
    PendingType& t = code.types[i];
    model::TypeElement& e = layer.types[at.types + i];
    e = std::move(t.element);
    if (t.base) {
      auto full = resolve_name_reference(index, code.file, t.base->target);
      e.base_type = full ? std::move(*full) : t.base->text;
    } else {
      e.base_type.reset();
    }
    e.interfaces.clear();
    for (const NameReference& r : t.interfaces) {
      auto full = resolve_name_reference(index, code.file, r.target);
      e.interfaces.push_back(full ? std::move(*full) : r.text);
    }
    e.dependencies = convert(index, code.file, t.dependencies);
  }
  for (std::size_t i = 0; i < code.members.size(); ++i) {
    PendingMember& m = code.members[i];
    model::MemberElement& e = layer.members[at.members + i];
    e = std::move(m.element);
    e.dependencies = convert(index, code.file, m.dependencies);
  }
  for (std::size_t i = 0; i < code.attributes.size(); ++i) {
    PendingAttribute& a = code.attributes[i];
    model::AttributeElement& e = layer.attributes[at.attributes + i];
    e = std::move(a.element);
    if (auto full = resolve_name_reference(index, code.file, a.attribute.target)) {
      e.attribute_type = std::move(*full);
    }
  }
  // The emptied records go now: only the calls are read again.
  code.types = {};
  code.members = {};
  code.attributes = {};
}

}  // namespace

model::CodeLayer merge_js_code_layer(std::vector<FileCode> records) {
  NameResolutionIndex index;
  std::size_t type_count = 0;
  for (const FileCode& code : records) {
    type_count += code.types.size();
  }
  index.known_full_names.reserve(type_count);
  // The exports and resolved specifiers are read through the index only, so they move there.
  for (FileCode& code : records) {
    index.modules[code.file] = ModuleExports{std::move(code.exports), std::move(code.resolved)};
    for (const PendingType& t : code.types) {
      index.known_full_names.insert(t.element.full_name);
    }
  }

  // Every file's elements go straight to their places in the joined lists, in file order, so
  // the lists are sized once and filled on the pool.
  std::vector<FileOffsets> offsets(records.size());
  FileOffsets total;
  for (std::size_t i = 0; i < records.size(); ++i) {
    offsets[i] = total;
    total.types += records[i].types.size();
    total.members += records[i].members.size();
    total.attributes += records[i].attributes.size();
  }
  model::CodeLayer layer;
  layer.types.resize(total.types);
  layer.members.resize(total.members);
  layer.attributes.resize(total.attributes);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, records.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        merge_file(index, records[i], offsets[i], layer);
                      }
                    });

  // Base chains: nearest ancestor first, each once, never the type itself.
  std::map<std::string, std::string> bases;
  for (const model::TypeElement& t : layer.types) {
    if (t.base_type) {
      bases[t.full_name] = *t.base_type;
    }
  }
  for (model::TypeElement& t : layer.types) {
    t.base_types.clear();
    if (!t.base_type) {
      continue;
    }
    std::string current = *t.base_type;
    std::set<std::string> in_chain;
    while (current != t.full_name && !in_chain.contains(current)) {
      t.base_types.push_back(current);
      in_chain.insert(current);
      auto it = bases.find(current);
      if (it == bases.end()) {
        break;
      }
      current = it->second;
    }
  }

  // Calls: the declaring type of each method along the receiver's base chain.
  // Views into `layer.members`, which does not change while the calls are resolved.
  using MemberKey = std::pair<std::string_view, std::string_view>;
  std::vector<MemberKey> member_keys(layer.members.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, layer.members.size(), 1024),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        member_keys[i] = {layer.members[i].declaring_type, layer.members[i].name};
                      }
                    });
  tbb::parallel_sort(member_keys.begin(), member_keys.end());
  auto has_member = [&](std::string_view type, std::string_view method) {
    return std::binary_search(member_keys.begin(), member_keys.end(), MemberKey{type, method});
  };
  struct CallRef {
    const FileCode* file;
    const FileCall* call;
  };
  std::vector<CallRef> calls;
  for (const FileCode& code : records) {
    for (const FileCall& c : code.calls) {
      calls.push_back(CallRef{&code, &c});
    }
  }
  std::vector<std::optional<model::CallElement>> resolved_calls(calls.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, calls.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        const FileCall& call = *calls[i].call;
                        std::string receiver;
                        if (const auto* self = std::get_if<ReceiverThis>(&call.receiver)) {
                          receiver = self->class_name;
                        } else {
                          const auto& typed = std::get<ReceiverTyped>(call.receiver);
                          auto full =
                              resolve_name_reference(index, calls[i].file->file, typed.type.target);
                          if (!full) {
                            continue;
                          }
                          receiver = std::move(*full);
                        }
                        std::string declaring = receiver;
                        std::string current = receiver;
                        std::set<std::string> visited;
                        while (true) {
                          if (has_member(current, call.method)) {
                            declaring = current;
                            break;
                          }
                          if (!visited.insert(current).second) {
                            break;
                          }
                          auto it = bases.find(current);
                          if (it == bases.end()) {
                            break;
                          }
                          current = it->second;
                        }
                        model::CallElement e;
                        e.from = call.from;
                        e.to = declaring + "." + call.method;
                        e.location = call.location;
                        resolved_calls[i] = std::move(e);
                      }
                    });
  for (auto& c : resolved_calls) {
    if (c) {
      layer.calls.push_back(std::move(*c));
    }
  }

  // Member dependencies onto their types (the last type of each full name).
  const bool members_depend =
      std::any_of(layer.members.begin(), layer.members.end(),
                  [](const model::MemberElement& m) { return !m.dependencies.empty(); });
  if (members_depend) {
    // By full name, and among equal names the last position first.
    std::vector<std::pair<std::string_view, std::size_t>> positions(layer.types.size());
    for (std::size_t i = 0; i < layer.types.size(); ++i) {
      positions[i] = {layer.types[i].full_name, i};
    }
    tbb::parallel_sort(positions.begin(), positions.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    for (const model::MemberElement& m : layer.members) {
      if (m.dependencies.empty()) {
        continue;
      }
      auto it =
          std::lower_bound(positions.begin(), positions.end(), std::string_view(m.declaring_type),
                           [](const std::pair<std::string_view, std::size_t>& p,
                              std::string_view k) { return p.first < k; });
      if (it != positions.end() && it->first == m.declaring_type) {
        auto& deps = layer.types[it->second].dependencies;
        deps.insert(deps.end(), m.dependencies.begin(), m.dependencies.end());
      }
    }
  }
  model::canonicalize_code_layer(layer);
  return layer;
}

}  // namespace aw::ts
