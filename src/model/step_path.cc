// Shared step paths and the table builder.
#include "model/step_path.h"

#include <tbb/parallel_for.h>

#include <unordered_map>
#include <utility>

#include "base/result.h"
#include "model/dependency.h"
#include "model/json_writer.h"
#include "model/step_interning.h"

namespace aw::model {

// An empty path drops its list and offset, so two empty paths pass same_view whatever they were
// built from, and no list is kept alive for nothing.
StepPath::StepPath(std::shared_ptr<const StepList> list, std::uint32_t offset, std::uint32_t length)
    : list_(std::move(list)), offset_(offset), length_(length) {
  // With offset below the list's size n and length at most n, offset + i stays below 2n, so step()
  // can wrap with a single subtraction: n = 3, offset 2, i = 2 gives 4, read as step 1.
  AW_CHECK(length_ == 0 ||
           (list_ != nullptr && offset_ < list_->steps.size() && length_ <= list_->steps.size()));
  if (length_ == 0) {
    list_.reset();
    offset_ = 0;
  }
}

StepPath StepPath::rotated(std::uint32_t by) const {
  if (length_ == 0) {
    return {};
  }
  // The check holds the path to the whole list; a partial path moved on would take in steps it
  // never had.
  const std::size_t n = list_->steps.size();
  AW_CHECK(length_ == n);
  // A turn beyond one round is reduced first: n = 3, offset 2, by = 5 gives (2 + 2) % 3 = 1.
  return {list_, static_cast<std::uint32_t>((offset_ + by % n) % n), length_};
}

// Works in two passes: a parallel one that reads the paths and digests them, then a serial one
// that replaces paths. The order of `which` decides whose list survives.
void share_cycle_rotations(std::vector<StepPath>& paths,
                           const std::vector<std::size_t>& which,
                           std::size_t min_length) {
  // Each candidate read from its smallest name, the same step whichever rotation it is.
  struct Shape {
    std::uint64_t digest = 0;
    std::uint32_t start = 0;
    bool candidate = false;
  };
  std::vector<Shape> shapes(which.size());
  tbb::parallel_for(std::size_t{0}, which.size(), [&](std::size_t k) {
    const StepPath& p = paths[which[k]];
    // With min_length at least 1, empty paths leave here before list_, null for them, is read.
    if (p.length_ < min_length || p.length_ != p.list_->steps.size()) {
      return;
    }
    std::uint32_t start = 0;
    for (std::uint32_t i = 1; i < p.length_; ++i) {
      // Names compare as table indexes, not as text. The strict comparison keeps the first of
      // equal smallest names: "baba", with a as 0 and b as 1, starts at 1 and so reads as "abab".
      if (p.step(i).name < p.step(start).name) {
        start = i;
      }
    }
    std::uint64_t h = 0xcbf29ce484222325ULL ^ p.length_;
    for (std::uint32_t i = 0; i < p.length_; ++i) {
      const PathStep& s = p.step((start + i) % p.length_);
      h = (h ^ s.name) * 0x100000001b3ULL;
      h = (h ^ s.types) * 0x100000001b3ULL;
    }
    // Each iteration writes its own slot and changes no path, so the loop needs no lock.
    shapes[k] = {h, start, true};
  });
  std::unordered_multimap<std::uint64_t, std::size_t> kept;  // digest -> position in `which`
  for (std::size_t k = 0; k < which.size(); ++k) {
    if (!shapes[k].candidate) {
      continue;
    }
    StepPath& p = paths[which[k]];
    bool shared = false;
    auto [from, to] = kept.equal_range(shapes[k].digest);
    for (auto it = from; it != to && !shared; ++it) {
      const StepPath& r = paths[which[it->second]];
      const std::uint32_t rs = shapes[it->second].start;
      const std::uint32_t ps = shapes[k].start;
      const std::uint32_t n = p.length_;
      // Indexes from different tables may stand for different texts, so comparing them would prove
      // nothing. A path already on r's list has nothing to gain.
      if (r.length_ != n || r.list_->table != p.list_->table || r.list_ == p.list_) {
        continue;
      }
      bool same = true;
      for (std::uint32_t i = 0; i < n && same; ++i) {
        const PathStep& a = r.step((rs + i) % n);
        const PathStep& b = p.step((ps + i) % n);
        same = a.name == b.name && a.types == b.types;
      }
      // For r = "abcd" (offset 0, rs 0) and p = "dabc" (ps 1), the new offset is (0 + 0 + 4 - 1) %
      // 4 = 3, which reads d, a, b, c. Adding n before taking ps off keeps the unsigned sum from
      // going below zero.
      if (same) {
        // Step i of p is step rs + i - ps of r.
        p = StepPath(r.list_, static_cast<std::uint32_t>((r.offset_ + rs + n - ps) % n), n);
        shared = true;
      }
    }
    // A path moved onto another's list is not kept as a target, since the path it matched already
    // stands for that cycle.
    if (!shared) {
      kept.emplace(shapes[k].digest, k);
    }
  }
}

// The table a scope's paths share, growing while the scope reads; no path of the scope is read
// by another thread before the scope ends. Lists are found again by a digest of their steps.
struct StepInterning::State {
  // Paths receive this as a pointer to const, yet the vectors may still reallocate while the scope
  // reads. A view or reference taken from a path must not be held across building another.
  std::shared_ptr<StepTable> table = std::make_shared<StepTable>();
  std::unordered_map<std::string, std::uint32_t> names;
  std::unordered_map<std::string, std::uint32_t> types;
  std::unordered_multimap<std::uint64_t, std::shared_ptr<const StepList>> lists;

  // The map and the table's vector grow together, so the size before insertion is the new text's
  // index: "b", "a", "b" give 0, 1, 0.
  std::uint32_t name(const std::string& text) {
    auto [it, added] = names.try_emplace(text, static_cast<std::uint32_t>(table->names.size()));
    if (added) {
      table->names.push_back(text);
    }
    return it->second;
  }
  // Order counts: local then type-only is a different key from type-only then local, and gets its
  // own entry.
  std::uint32_t type_list(const std::vector<DependencyType>& list) {
    std::string key;  // the words, each ended by a NUL, which no word holds
    for (DependencyType t : list) {
      key += as_word(t);
      key += '\0';
    }
    auto [it, added] = types.try_emplace(key, static_cast<std::uint32_t>(table->types.size()));
    if (added) {
      JsonArray words;
      words.reserve(list.size());
      for (DependencyType t : list) {
        words.emplace_back(as_word(t));
      }
      table->types.emplace_back(std::move(words));
    }
    return it->second;
  }
};

namespace {

thread_local StepInterning* current_interning = nullptr;
// Kept beside the scope pointer because StepInterning's state_ is private and the StepPath
// constructor needs the state itself.
thread_local StepInterning::State* current_state = nullptr;

std::uint64_t digest_of(const std::vector<PathStep>& steps) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ steps.size();
  for (const PathStep& s : steps) {
    h = (h ^ s.name) * 0x100000001b3ULL;
    h = (h ^ s.types) * 0x100000001b3ULL;
  }
  return h;
}

// Comparing indexes is enough here, as both lists were numbered by the same scope's table.
bool same_steps(const std::vector<PathStep>& a, const std::vector<PathStep>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].types != b[i].types) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The state is allocated before the thread's pointers change, so a failed allocation leaves the
// outer scope in force. A nested scope starts with a table of its own.
StepInterning::StepInterning() : state_(std::make_unique<State>()), previous_(current_interning) {
  current_interning = this;
  current_state = state_.get();
}

// Scopes must end in reverse order on the thread that began them, or the pointers restored here
// would name the wrong scope. Paths outlive the scope because their lists hold the table.
StepInterning::~StepInterning() {
  current_interning = previous_;
  current_state = previous_ != nullptr ? previous_->state_.get() : nullptr;
}

StepPath::StepPath(const std::vector<MiniDependency>& entries) {
  if (entries.empty()) {
    return;
  }
  // length_ has 32 bits, so a longer list would be cut short by the casts below.
  AW_CHECK(entries.size() <= UINT32_MAX);
  if (StepInterning::State* scope = current_state) {
    std::vector<PathStep> steps;
    steps.reserve(entries.size());
    for (const MiniDependency& e : entries) {
      steps.push_back({scope->name(e.name), scope->type_list(e.dependency_types)});
    }
    const std::uint64_t digest = digest_of(steps);
    auto [from, to] = scope->lists.equal_range(digest);
    for (auto it = from; it != to; ++it) {
      // Equal digests may come from different steps, so the steps themselves decide whether the
      // list is reused.
      if (same_steps(it->second->steps, steps)) {
        list_ = it->second;
        length_ = static_cast<std::uint32_t>(entries.size());
        return;
      }
    }
    auto list = std::make_shared<StepList>();
    list->table = scope->table;
    list->steps = std::move(steps);
    // The map holds a reference too, so the list stays available to later paths until the scope
    // ends, even if this path goes first.
    scope->lists.emplace(digest, list);
    length_ = static_cast<std::uint32_t>(entries.size());
    list_ = std::move(list);
    return;
  }
  // Without a scope the path gets a private table, so equal entries built twice compare equal but
  // are not the same view.
  StepTableBuilder builder;
  auto list = std::make_shared<StepList>();
  list->steps.reserve(entries.size());
  for (const MiniDependency& e : entries) {
    list->steps.push_back({builder.name(e.name), builder.types(e.dependency_types)});
  }
  list->table = builder.finish();
  length_ = static_cast<std::uint32_t>(entries.size());
  list_ = std::move(list);
}

std::vector<DependencyType> StepPath::types(std::size_t i) const {
  std::vector<DependencyType> out;
  const JsonValue& list = types_value(i);
  // The builder takes any JSON value as a type list, so one that is no array is read here as no
  // types.
  if (!list.is_array()) {
    return out;
  }
  for (const JsonValue& word : list.as_array()) {
    if (!word.is_string()) {
      continue;
    }
    if (std::optional<DependencyType> t = find_word<DependencyType>(word.as_string())) {
      out.push_back(*t);
    }
  }
  return out;
}

MiniDependency StepPath::at(std::size_t i) const {
  return MiniDependency{std::string(name(i)), types(i)};
}

std::vector<MiniDependency> StepPath::entries() const {
  std::vector<MiniDependency> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) {
    out.push_back(at(i));
  }
  return out;
}

// Takes the stored JSON as it is, so words that types() and at() leave out still appear in the
// value.
JsonValue StepPath::entry_value(std::size_t i) const {
  JsonObject entry;
  entry.reserve(2);
  entry.append_new("name", JsonValue(name(i)));
  entry.append_new("dependencyTypes", types_value(i));
  return JsonValue(std::move(entry));
}

JsonArray StepPath::to_array() const {
  JsonArray out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) {
    out.push_back(entry_value(i));
  }
  return out;
}

bool operator==(const StepPath& a, const StepPath& b) {
  if (a.same_view(b)) {
    return true;
  }
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The two paths may use different tables, so texts and JSON values are compared rather than
    // indexes.
    if (a.name(i) != b.name(i) || !(a.types_value(i) == b.types_value(i))) {
      return false;
    }
  }
  return true;
}

std::uint32_t StepTableBuilder::name(std::string_view text) {
  auto [it, added] =
      names_.try_emplace(std::string(text), static_cast<std::uint32_t>(table_->names.size()));
  if (added) {
    table_->names.emplace_back(text);
  }
  return it->second;
}

std::uint32_t StepTableBuilder::types(const JsonValue& list) {
  // The compact text tells lists apart; it is never written anywhere.
  std::string key;
  {
    // The writer's block ends before the key is moved into the map below.
    JsonTextWriter w(key, JsonStyle::kCompact);
    w.value(list);
  }
  auto [it, added] =
      types_.try_emplace(std::move(key), static_cast<std::uint32_t>(table_->types.size()));
  if (added) {
    table_->types.push_back(list);
  }
  return it->second;
}

// Goes through the JSON form, so a typed list and the equal JSON array get one index.
std::uint32_t StepTableBuilder::types(const std::vector<DependencyType>& list) {
  JsonArray words;
  words.reserve(list.size());
  for (DependencyType t : list) {
    words.emplace_back(as_word(t));
  }
  return types(JsonValue(std::move(words)));
}

std::shared_ptr<const StepTable> StepTableBuilder::finish() {
  // The maps index the table being handed out; left filled, they would return indexes that the
  // new, empty table lacks.
  names_.clear();
  types_.clear();
  std::shared_ptr<const StepTable> out = std::move(table_);
  // A fresh table lets the builder be used again, numbering from 0. Indexes given out before
  // belong to the returned table.
  table_ = std::make_shared<StepTable>();
  return out;
}

}  // namespace aw::model
