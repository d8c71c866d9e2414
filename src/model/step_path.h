// Paths of steps (the cycle of a dependency, the `via` of a violation) held as indexes into one
// shared table of names and dependency-type lists, so that many paths over the same modules cost
// a few bytes a step and a ring's cycles are all one list read from different offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/json_value.h"
#include "model/vocab.h"

namespace aw::model {

struct MiniDependency;

// The names and dependency-type lists that steps refer to. Immutable once a list shares it.
struct StepTable {
  std::vector<std::string> names;
  std::vector<JsonValue> types;  // each a JSON array of type words
};

struct PathStep {
  std::uint32_t name = 0;   // into StepTable::names
  std::uint32_t types = 0;  // into StepTable::types
};

// Steps over one table, shared by every path that reads them. Immutable once shared.
struct StepList {
  std::shared_ptr<const StepTable> table;
  std::vector<PathStep> steps;
};

// One step as a path hands it out while iterating.
struct StepRef {
  std::string_view name;
  const JsonValue& types;  // the JSON array of type words
};

// A path: `length` steps of a shared list from `offset` on, wrapping round the list's end (the
// cycles of a ring are rotations of one list). Copying shares the list; threads may read one
// path at the same time.
class StepPath {
 public:
  StepPath() = default;
  StepPath(std::shared_ptr<const StepList> list, std::uint32_t offset, std::uint32_t length);
  // A path of its own over the entries.
  StepPath(const std::vector<MiniDependency>& entries);  // NOLINT(implicit)

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::string_view name(std::size_t i) const { return table().names[step(i).name]; }
  // The step's types as the JSON array of their words.
  const JsonValue& types_value(std::size_t i) const { return table().types[step(i).types]; }
  // The step's types; a word outside the vocabulary is left out.
  std::vector<DependencyType> types(std::size_t i) const;
  MiniDependency at(std::size_t i) const;
  std::vector<MiniDependency> entries() const;
  // The step as the value {"name": ..., "dependencyTypes": [...]}.
  JsonValue entry_value(std::size_t i) const;
  JsonArray to_array() const;

  class Iterator {
   public:
    Iterator(const StepPath* path, std::size_t i) : path_(path), i_(i) {}
    StepRef operator*() const { return {path_->name(i_), path_->types_value(i_)}; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.i_ == b.i_; }

   private:
    const StepPath* path_;
    std::size_t i_;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

  // The same cycle begun `by` steps later: only for a path that reads its whole list once
  // round, as a cycle does.
  StepPath rotated(std::uint32_t by) const;

  // Lets paths that hold the same cycle begun at different steps read one list.
  friend void share_cycle_rotations(std::vector<StepPath>& paths,
                                    const std::vector<std::size_t>& which,
                                    std::size_t min_length);

  // Whether both read the same steps of the same list (equal without comparing steps).
  bool same_view(const StepPath& other) const {
    return list_ == other.list_ && offset_ == other.offset_ && length_ == other.length_;
  }
  // Equal names and types step by step.
  friend bool operator==(const StepPath& a, const StepPath& b);

 private:
  const StepTable& table() const { return *list_->table; }
  const PathStep& step(std::size_t i) const {
    std::size_t k = offset_ + i;
    const std::size_t n = list_->steps.size();
    return list_->steps[k >= n ? k - n : k];
  }

  std::shared_ptr<const StepList> list_;
  std::uint32_t offset_ = 0;
  std::uint32_t length_ = 0;
};

// Of the listed paths, those of at least `min_length` steps that read their whole list once round
// (as a cycle does): where two hold the same steps begun at different places, the later is
// made a rotation of the earlier's list, whose steps it then shares. Equal steps are compared,
// not only digested.
void share_cycle_rotations(std::vector<StepPath>& paths,
                           const std::vector<std::size_t>& which,
                           std::size_t min_length);

// Builds a table with each text and type list once.
class StepTableBuilder {
 public:
  std::uint32_t name(std::string_view text);
  std::uint32_t types(const JsonValue& list);
  std::uint32_t types(const std::vector<DependencyType>& list);
  std::shared_ptr<const StepTable> finish();

 private:
  std::shared_ptr<StepTable> table_ = std::make_shared<StepTable>();
  std::unordered_map<std::string, std::uint32_t> names_;
  std::unordered_map<std::string, std::uint32_t> types_;
};

}  // namespace aw::model
