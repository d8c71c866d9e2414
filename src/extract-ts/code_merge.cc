// The code layer merge.
#include "extract-ts/code_merge.h"

#include <tbb/parallel_for.h>

#include <map>
#include <set>
#include <utility>

#include "extract-ts/names.h"

namespace aw::ts {

namespace {

struct FileLists {
  std::vector<model::TypeElement> types;
  std::vector<model::MemberElement> members;
  std::vector<model::AttributeElement> attributes;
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

// Moves the elements out of `code`, which the merge owns.
FileLists merge_file(const NameResolutionIndex& index, FileCode& code) {
  FileLists out;
  out.types.reserve(code.types.size());
  for (PendingType& t : code.types) {
    model::TypeElement e = std::move(t.element);
    if (t.base) {
      auto full = resolve_name_reference(index, code.file, t.base->target);
      e.base_type = full ? std::move(*full) : t.base->text;
    } else {
      e.base_type.reset();
    }
    e.interfaces.clear();
    for (const NameReference& i : t.interfaces) {
      auto full = resolve_name_reference(index, code.file, i.target);
      e.interfaces.push_back(full ? std::move(*full) : i.text);
    }
    e.dependencies = convert(index, code.file, t.dependencies);
    out.types.push_back(std::move(e));
  }
  out.members.reserve(code.members.size());
  for (PendingMember& m : code.members) {
    model::MemberElement e = std::move(m.element);
    e.dependencies = convert(index, code.file, m.dependencies);
    out.members.push_back(std::move(e));
  }
  for (PendingAttribute& a : code.attributes) {
    model::AttributeElement e = std::move(a.element);
    if (auto full = resolve_name_reference(index, code.file, a.attribute.target)) {
      e.attribute_type = std::move(*full);
    }
    out.attributes.push_back(std::move(e));
  }
  // The emptied records go now: only the calls are read again.
  code.types = {};
  code.members = {};
  code.attributes = {};
  return out;
}

}  // namespace

model::CodeLayer merge_js_code_layer(std::vector<FileCode> records) {
  NameResolutionIndex index;
  for (const FileCode& code : records) {
    index.modules[code.file] = ModuleExports{code.exports, code.resolved};
    for (const PendingType& t : code.types) {
      index.known_full_names.insert(t.element.full_name);
    }
  }

  std::vector<FileLists> per_file(records.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, records.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        per_file[i] = merge_file(index, records[i]);
                      }
                    });
  model::CodeLayer layer;
  for (FileLists& f : per_file) {
    std::move(f.types.begin(), f.types.end(), std::back_inserter(layer.types));
  }
  for (FileLists& f : per_file) {
    std::move(f.members.begin(), f.members.end(), std::back_inserter(layer.members));
  }
  for (FileLists& f : per_file) {
    std::move(f.attributes.begin(), f.attributes.end(), std::back_inserter(layer.attributes));
  }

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
  std::set<std::pair<std::string_view, std::string_view>> member_keys;
  for (const model::MemberElement& m : layer.members) {
    member_keys.emplace(m.declaring_type, m.name);
  }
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
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, calls.size(), 64),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          const FileCall& call = *calls[i].call;
          std::string receiver;
          if (const auto* self = std::get_if<ReceiverThis>(&call.receiver)) {
            receiver = self->class_name;
          } else {
            const auto& typed = std::get<ReceiverTyped>(call.receiver);
            auto full = resolve_name_reference(index, calls[i].file->file, typed.type.target);
            if (!full) {
              continue;
            }
            receiver = std::move(*full);
          }
          std::string declaring = receiver;
          std::string current = receiver;
          std::set<std::string> visited;
          while (true) {
            if (member_keys.contains({std::string_view(current), std::string_view(call.method)})) {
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
  std::map<std::string_view, std::size_t> positions;
  for (std::size_t i = 0; i < layer.types.size(); ++i) {
    positions[layer.types[i].full_name] = i;
  }
  for (const model::MemberElement& m : layer.members) {
    if (auto it = positions.find(m.declaring_type); it != positions.end()) {
      auto& deps = layer.types[it->second].dependencies;
      deps.insert(deps.end(), m.dependencies.begin(), m.dependencies.end());
    }
  }
  model::canonicalize_code_layer(layer);
  return layer;
}

}  // namespace aw::ts
