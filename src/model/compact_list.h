// A list that takes four bytes in its record: for the lists of the code layer's elements,
// hundreds of thousands of which are empty or short.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/block_table.h"
#include "model/record.h"

namespace aw::model {

// Reads like std::vector<T> (contiguous, its iterators are pointers), but an empty list holds
// nothing and a list with elements holds one block on the heap: its size and capacity, then the
// elements. The record holds the block's handle in the process's table of blocks, four bytes
// rather than a pointer's eight; the handle stays when the block moves, and a list that holds no
// block holds no handle. Copies copy the elements; == and <=> compare them in order. Read and
// written as a JSON array, as a vector is.
template <class T>
class CompactList {
  static_assert(std::is_nothrow_move_constructible_v<T>);

 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  CompactList() noexcept = default;
  CompactList(std::initializer_list<T> items) { append(items.begin(), items.end()); }
  template <std::input_iterator It>
  CompactList(It first, It last) {
    append(first, last);
  }
  CompactList(const std::vector<T>& items) { append(items.begin(), items.end()); }  // NOLINT
  CompactList(std::vector<T>&& items) {                                             // NOLINT
    append(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    items.clear();
  }
  CompactList(const CompactList& other) { append(other.begin(), other.end()); }
  CompactList(CompactList&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  CompactList& operator=(const CompactList& other) {
    if (this != &other) {
      assign(other.begin(), other.end());
    }
    return *this;
  }
  CompactList& operator=(CompactList&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
  }
  CompactList& operator=(std::initializer_list<T> items) {
    assign(items.begin(), items.end());
    return *this;
  }
  CompactList& operator=(const std::vector<T>& items) {
    assign(items.begin(), items.end());
    return *this;
  }
  CompactList& operator=(std::vector<T>&& items) {
    clear();
    append(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    items.clear();
    return *this;
  }
  ~CompactList() { release(); }

  size_type size() const noexcept { return handle_ == 0 ? 0 : head()->size; }
  bool empty() const noexcept { return size() == 0; }
  size_type capacity() const noexcept { return handle_ == 0 ? 0 : head()->capacity; }
  static constexpr size_type max_size() noexcept { return std::numeric_limits<Count>::max(); }

  T* data() noexcept { return handle_ == 0 ? nullptr : items(); }
  const T* data() const noexcept { return handle_ == 0 ? nullptr : items(); }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return last(); }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return last(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  T& operator[](size_type i) noexcept { return items()[i]; }
  const T& operator[](size_type i) const noexcept { return items()[i]; }
  T& front() noexcept { return items()[0]; }
  const T& front() const noexcept { return items()[0]; }
  T& back() noexcept { return last()[-1]; }
  const T& back() const noexcept { return last()[-1]; }

  void reserve(size_type n) {
    if (n > capacity()) {
      regrow(n);
    }
  }
  void shrink_to_fit() {
    if (empty()) {
      release();
    } else if (size() < capacity()) {
      regrow(size());
    }
  }
  // Keeps the room, as a vector does.
  void clear() noexcept {
    if (handle_ != 0) {
      Head* h = head();
      std::destroy_n(items(h), h->size);
      h->size = 0;
    }
  }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size() == capacity()) {
      // The value may be made from an element of this list: built before the room moves.
      T value(std::forward<Args>(args)...);
      regrow(grown(size() + 1));
      return place(std::move(value));
    }
    return place(std::forward<Args>(args)...);
  }
  void pop_back() noexcept {
    Head* h = head();
    std::destroy_at(items(h) + h->size - 1);
    --h->size;
  }

  void resize(size_type n) {
    if (n < size()) {
      erase(begin() + n, end());
      return;
    }
    reserve(n);
    while (size() < n) {
      place();
    }
  }
  void resize(size_type n, const T& value) {
    if (n < size()) {
      erase(begin() + n, end());
      return;
    }
    const T copy = value;
    reserve(n);
    while (size() < n) {
      place(copy);
    }
  }

  template <std::input_iterator It>
  void assign(It first, It last) {
    CompactList fresh(first, last);
    *this = std::move(fresh);
  }

  iterator insert(const_iterator at, const T& value) { return emplace(at, value); }
  iterator insert(const_iterator at, T&& value) { return emplace(at, std::move(value)); }
  template <class... Args>
  iterator emplace(const_iterator at, Args&&... args) {
    const size_type i = index_of(at);
    emplace_back(std::forward<Args>(args)...);
    std::rotate(begin() + i, end() - 1, end());
    return begin() + i;
  }
  // The elements of [first, last) before `at`. The range may lie in this list.
  template <std::input_iterator It>
  iterator insert(const_iterator at, It first, It last) {
    const size_type i = index_of(at);
    const size_type before = size();
    if constexpr (std::is_pointer_v<It>) {
      if (handle_ != 0 && !(first >= end() || last <= begin())) {
        const CompactList copy(first, last);
        return insert(begin() + i, copy.begin(), copy.end());
      }
    }
    append(first, last);
    std::rotate(begin() + i, begin() + before, end());
    return begin() + i;
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const size_type i = index_of(first);
    const size_type j = index_of(last);
    if (i == j) {
      return begin() + i;
    }
    T* moved_end = std::move(begin() + j, end(), begin() + i);
    std::destroy(moved_end, end());
    head()->size -= static_cast<Count>(j - i);
    return begin() + i;
  }

  void swap(CompactList& other) noexcept { std::swap(handle_, other.handle_); }
  friend void swap(CompactList& a, CompactList& b) noexcept { a.swap(b); }

  friend bool operator==(const CompactList& a, const CompactList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  // Also with a list of another kind whose items compare with these (shared texts and strings).
  template <class U>
  requires std::equality_comparable_with<const T&, const U&>
  friend bool operator==(const CompactList& a, const std::vector<U>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend auto operator<=>(const CompactList& a,
                          const CompactList& b) requires std::three_way_comparable<T> {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  }

  template <class Pred>
  friend size_type erase_if(CompactList& list, Pred pred) {
    T* kept = std::remove_if(list.begin(), list.end(), pred);
    const auto n = static_cast<size_type>(list.end() - kept);
    list.erase(kept, list.end());
    return n;
  }

 private:
  using Count = std::uint32_t;
  struct Head {
    Count size;
    Count capacity;
  };
  static constexpr std::size_t kAlign = std::max(alignof(Head), alignof(T));
  static constexpr std::size_t kItemsAt = (sizeof(Head) + alignof(T) - 1) / alignof(T) * alignof(T);

  // The block, which a list with a handle holds.
  Head* head() const noexcept { return static_cast<Head*>(block_table::block_at(handle_)); }
  static T* items(Head* block) noexcept {
    return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(block) + kItemsAt));
  }
  T* items() const noexcept { return items(head()); }
  // Past the last element, from one look at the table.
  T* last() const noexcept {
    if (handle_ == 0) {
      return nullptr;
    }
    Head* h = head();
    return items(h) + h->size;
  }
  size_type index_of(const_iterator at) const noexcept {
    return static_cast<size_type>(at - begin());
  }
  static size_type grown(size_type needed) {
    return std::max<size_type>(needed, std::max<size_type>(2, 2 * needed - needed / 2));
  }

  template <class... Args>
  T& place(Args&&... args) {
    Head* h = head();
    T* at = ::new (static_cast<void*>(items(h) + h->size)) T(std::forward<Args>(args)...);
    ++h->size;
    return *at;
  }

  template <class It>
  void append(It first, It last) {
    if constexpr (std::forward_iterator<It>) {
      reserve(size() + static_cast<size_type>(std::distance(first, last)));
    }
    for (; first != last; ++first) {
      emplace_back(*first);
    }
  }

  // Moves the elements into a block of room for `n`, at least as many as there are. The handle
  // stays: the block it names moves.
  void regrow(size_type n) {
    if (n > max_size()) {
      throw std::bad_alloc();
    }
    const size_type count = size();
    void* block = ::operator new(kItemsAt + n * sizeof(T), std::align_val_t(kAlign));
    Head* fresh = ::new (block) Head{static_cast<Count>(count), static_cast<Count>(n)};
    if (handle_ != 0) {
      Head* old = head();
      std::uninitialized_move_n(items(old), count, items(fresh));
      std::destroy_n(items(old), count);
      ::operator delete(old, std::align_val_t(kAlign));
      block_table::move_block(handle_, fresh);
      return;
    }
    try {
      handle_ = block_table::take(fresh);
    } catch (...) {
      ::operator delete(block, std::align_val_t(kAlign));
      throw;
    }
  }

  void release() noexcept {
    if (handle_ != 0) {
      Head* h = head();
      std::destroy_n(items(h), h->size);
      ::operator delete(h, std::align_val_t(kAlign));
      block_table::give_back(handle_);
      handle_ = 0;
    }
  }

  block_table::Handle handle_ = 0;
};

template <class T>
struct JsonCodec<CompactList<T>> : SequenceJsonCodec<CompactList<T>, T> {};

}  // namespace aw::model
