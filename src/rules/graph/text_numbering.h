// The distinct texts of a list, numbered in the order in which they first appear, and looked up
// by text: the module names of a graph, each given the node number that its first module takes.
//
// Built on the pool. The texts are hashed in parallel and parted by hash, each part's table is
// filled by one task in list order, and one pass in list order then hands out the numbers: the
// result is the one a single hash table filled in list order gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace aw::rules {

class TextNumbering {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  TextNumbering() = default;
  // Numbers `texts`. The numbering refers to the texts (the first of each equal run) until
  // `rebind` gives it others.
  explicit TextNumbering(std::span<const std::string_view> texts);

  // The number of the text at `position` of the list numbered.
  std::uint32_t number_at(std::size_t position) const { return numbers_[position]; }
  // Whether the text at `position` is the first of its text in the list.
  bool first_at(std::size_t position) const { return firsts_[position] != 0; }
  // How many distinct texts there are.
  std::size_t count() const { return keys_.size(); }
  // The number of `text`, or kNone.
  std::uint32_t find(std::string_view text) const;
  // The same texts, by number, held elsewhere: the numbering refers to these from now on.
  void rebind(std::span<const std::string_view> keys);
  // The numbers of the list's positions and its marks of first places, freed once read.
  void release_positions();

 private:
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t entry = 0;  // 0: free; else the number + 1 (the position + 1 while built)
  };
  struct Part {
    std::uint32_t begin = 0;  // the part's slots in `slots_`
    std::uint32_t mask = 0;   // its slot count - 1 (a power of two)
  };

  static std::uint64_t hash_of(std::string_view text);
  std::size_t part_of(std::uint64_t hash) const {
    return part_shift_ == 64 ? 0 : hash >> part_shift_;
  }

  std::vector<std::string_view> keys_;  // each number's text
  std::vector<std::uint32_t> numbers_;  // each position's number
  std::vector<std::uint8_t> firsts_;    // 1 at each first place
  std::vector<Part> parts_;
  std::vector<Slot> slots_;
  unsigned part_shift_ = 64;
};

}  // namespace aw::rules
