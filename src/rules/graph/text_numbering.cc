/*
 * Texts are hashed, grouped by the top bits of their hashes, and entered into one open-addressed
 * table per group. The constructor then numbers the first places in list order and turns the slots
 * from positions into numbers. `find` follows the same path of hash, part and probe, so the part
 * shift and masks must stay as the build left them.
 */
#include "rules/graph/text_numbering.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <bit>
#include <functional>

namespace aw::rules {
namespace {

// About this many texts to a part, so that each part's table is a task of its own.
constexpr std::size_t kPartTexts = 4096;
constexpr unsigned kMostPartBits = 8;

template <class Body>
void for_each_index(std::size_t n, std::size_t grain, Body&& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        body(i);
                      }
                    });
}

}  // namespace

std::uint64_t TextNumbering::hash_of(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

TextNumbering::TextNumbering(std::span<const std::string_view> texts) {
  const std::size_t n = texts.size();
  if (n == 0) {
    return;
  }
  std::vector<std::uint64_t> hashes(n);
  for_each_index(n, 1024, [&](std::size_t i) { hashes[i] = hash_of(texts[i]); });

  unsigned bits = 0;
  while (bits < kMostPartBits && (n >> bits) > kPartTexts) {
    ++bits;
  }
  // 64 marks a single part, which `part_of` tests for because shifting a 64-bit value by 64 is
  // undefined. With 60000 texts, 60000 >> 3 is 7500 and 60000 >> 4 is 3750, so bits is 4: 16 parts
  // and a shift of 60.
  part_shift_ = bits == 0 ? 64 : 64 - bits;
  const std::size_t part_count = std::size_t{1} << bits;

  // The positions of each part, in list order.
  std::vector<std::uint32_t> starts(part_count + 1, 0);
  // Counts go one place up, so that the running sum leaves each part's start at its own index.
  for (const std::uint64_t h : hashes) {
    ++starts[part_of(h) + 1];
  }
  for (std::size_t p = 1; p <= part_count; ++p) {
    starts[p] += starts[p - 1];
  }
  std::vector<std::uint32_t> order(n);
  {
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
      order[next[part_of(hashes[i])]++] = static_cast<std::uint32_t>(i);
    }
  }
  // Each part's table has at least twice the room of its texts, so probes stay short.
  parts_.resize(part_count);
  std::size_t room = 0;
  for (std::size_t p = 0; p < part_count; ++p) {
    // Three texts ask for 6 slots and get 8, mask 7. An empty part still gets 2, since a probe for
    // an absent text ends only at a free slot.
    const std::size_t slots =
        std::bit_ceil(std::max<std::size_t>(2, 2 * (starts[p + 1] - starts[p])));
    parts_[p] = Part{static_cast<std::uint32_t>(room), static_cast<std::uint32_t>(slots - 1)};
    room += slots;
  }
  slots_.resize(room);

  // Each part in list order: a text met before keeps the first place it was met at.
  std::vector<std::uint32_t> first_of(n);
  // Tasks need no lock: each writes its own part's slots and its own positions in `first_of`.
  for_each_index(part_count, 1, [&](std::size_t p) {
    const Part part = parts_[p];
    for (std::uint32_t k = starts[p]; k < starts[p + 1]; ++k) {
      const std::uint32_t position = order[k];
      const std::uint64_t h = hashes[position];
      const auto tag = static_cast<std::uint32_t>(h);
      for (std::uint32_t i = tag & part.mask;; i = (i + 1) & part.mask) {
        Slot& slot = slots_[part.begin + i];
        if (slot.entry == 0) {
          slot = Slot{tag, position + 1};
          first_of[position] = position;
          break;
        }
        // Different texts can share a tag, so the texts themselves decide.
        if (slot.tag == tag && texts[slot.entry - 1] == texts[position]) {
          first_of[position] = slot.entry - 1;
          break;
        }
      }
    }
  });

  numbers_.resize(n);
  firsts_.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (first_of[i] == i) {
      numbers_[i] = static_cast<std::uint32_t>(keys_.size());
      firsts_[i] = 1;
      keys_.push_back(texts[i]);
    } else {
      // The first place lies before i, so its number is already set.
      numbers_[i] = numbers_[first_of[i]];
    }
  }
  for_each_index(slots_.size(), 4096, [&](std::size_t i) {
    if (slots_[i].entry != 0) {
      slots_[i].entry = numbers_[slots_[i].entry - 1] + 1;
    }
  });
}

std::uint32_t TextNumbering::find(std::string_view text) const {
  if (parts_.empty()) {
    return kNone;
  }
  const std::uint64_t h = hash_of(text);
  const Part part = parts_[part_of(h)];
  const auto tag = static_cast<std::uint32_t>(h);
  for (std::uint32_t i = tag & part.mask;; i = (i + 1) & part.mask) {
    const Slot& slot = slots_[part.begin + i];
    if (slot.entry == 0) {
      return kNone;
    }
    if (slot.tag == tag && keys_[slot.entry - 1] == text) {
      return slot.entry - 1;
    }
  }
}

// `keys` must hold equal texts in number order, because the slots keep their old tags and numbers.
void TextNumbering::rebind(std::span<const std::string_view> keys) {
  keys_.assign(keys.begin(), keys.end());
}

void TextNumbering::release_positions() {
  numbers_ = {};
  firsts_ = {};
}

}  // namespace aw::rules
