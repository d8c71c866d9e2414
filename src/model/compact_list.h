// A list that takes one pointer in its record: for the lists of the code layer's elements,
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

#include "model/record.h"

namespace aw::model {

// Reads like std::vector<T> (contiguous, its iterators are pointers), but an empty list holds
// nothing and a list with elements holds one block on the heap: its size and capacity, then the
// elements. Copies copy the elements; == and <=> compare them in order. Read and written as a
// JSON array, as a vector is.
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
  CompactList(CompactList&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
  CompactList& operator=(const CompactList& other) {
    if (this != &other) {
      assign(other.begin(), other.end());
    }
    return *this;
  }
  CompactList& operator=(CompactList&& other) noexcept {
    if (this != &other) {
      release();
      head_ = std::exchange(other.head_, nullptr);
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

  size_type size() const noexcept { return head_ == nullptr ? 0 : head_->size; }
  bool empty() const noexcept { return size() == 0; }
  size_type capacity() const noexcept { return head_ == nullptr ? 0 : head_->capacity; }
  static constexpr size_type max_size() noexcept { return std::numeric_limits<Count>::max(); }

  T* data() noexcept { return head_ == nullptr ? nullptr : items(); }
  const T* data() const noexcept { return head_ == nullptr ? nullptr : items(); }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size(); }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size(); }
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
  T& back() noexcept { return items()[size() - 1]; }
  const T& back() const noexcept { return items()[size() - 1]; }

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
    if (head_ != nullptr) {
      std::destroy_n(items(), head_->size);
      head_->size = 0;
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
    std::destroy_at(items() + head_->size - 1);
    --head_->size;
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
      if (head_ != nullptr && !(first >= end() || last <= begin())) {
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
    head_->size -= static_cast<Count>(j - i);
    return begin() + i;
  }

  void swap(CompactList& other) noexcept { std::swap(head_, other.head_); }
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

  T* items() const noexcept {
    return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(head_) + kItemsAt));
  }
  size_type index_of(const_iterator at) const noexcept {
    return static_cast<size_type>(at - begin());
  }
  static size_type grown(size_type needed) {
    return std::max<size_type>(needed, std::max<size_type>(2, 2 * needed - needed / 2));
  }

  template <class... Args>
  T& place(Args&&... args) {
    T* at = ::new (static_cast<void*>(items() + head_->size)) T(std::forward<Args>(args)...);
    ++head_->size;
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

  // Moves the elements into a block of room for `n`, at least as many as there are.
  void regrow(size_type n) {
    if (n > max_size()) {
      throw std::bad_alloc();
    }
    const size_type count = size();
    void* block = ::operator new(kItemsAt + n * sizeof(T), std::align_val_t(kAlign));
    Head* fresh = ::new (block) Head{static_cast<Count>(count), static_cast<Count>(n)};
    if (head_ != nullptr) {
      T* to = std::launder(reinterpret_cast<T*>(static_cast<char*>(block) + kItemsAt));
      std::uninitialized_move_n(items(), count, to);
      std::destroy_n(items(), count);
      ::operator delete(head_, std::align_val_t(kAlign));
    }
    head_ = fresh;
  }

  void release() noexcept {
    if (head_ != nullptr) {
      std::destroy_n(items(), head_->size);
      ::operator delete(head_, std::align_val_t(kAlign));
      head_ = nullptr;
    }
  }

  Head* head_ = nullptr;
};

template <class T>
struct JsonCodec<CompactList<T>> : SequenceJsonCodec<CompactList<T>, T> {};

}  // namespace aw::model
