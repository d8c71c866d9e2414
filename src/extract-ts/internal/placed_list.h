// Room for a list whose elements the pool's tasks build in place, each once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace aw::ts::internal {

// Room for the elements of one list, which tasks of the pool construct in place, each slot
// once, straight from what it is made of: no element is built empty first and then overwritten, and
// the pages of a long list are first touched by many threads rather than by one. The list is
// handed over as a vector once every slot is built.
template <class T>
class PlacedList {
 public:
  explicit PlacedList(std::size_t count)
      : data_(count == 0 ? nullptr : std::allocator<T>().allocate(count)),
        count_(count),
        built_((count + 63) / 64) {}
  PlacedList(const PlacedList&) = delete;
  PlacedList& operator=(const PlacedList&) = delete;
  ~PlacedList() {
    if (data_ == nullptr) {
      return;
    }
    // Only when the merge was left by an exception: some slots may be empty.
    for (std::size_t i = 0; i < count_; ++i) {
      if ((built_[i / 64].load(std::memory_order_relaxed) >> (i % 64) & 1) != 0) {
        std::destroy_at(data_ + i);
      }
    }
    std::allocator<T>().deallocate(data_, count_);
  }

  // Slots of different numbers may be built by different threads at once.
  T& construct(std::size_t i, T&& value) noexcept {
    T* at = std::construct_at(data_ + i, std::move(value));
    mark_built(i);
    return *at;
  }

  // The same with the element that `make()` returns, built straight in its slot.
  template <class Make>
  T& build(std::size_t i, const Make& make) {
    T* at = ::new (static_cast<void*>(data_ + i)) T(make());
    mark_built(i);
    return *at;
  }

  // Every slot must be built.
  std::vector<T> release() && {
    T* data = std::exchange(data_, nullptr);
#if defined(__GLIBCXX__)
    // The vector takes the room as its own, as if it had built the elements itself: the room
    // came from the allocator a vector uses, with exactly the capacity it is given here.
    struct Adopted : std::vector<T> {
      Adopted(T* begin, std::size_t count) {
        this->_M_impl._M_start = begin;
        this->_M_impl._M_finish = begin + count;
        this->_M_impl._M_end_of_storage = begin + count;
      }
    };
    Adopted adopted(data, count_);
    return std::vector<T>(std::move(static_cast<std::vector<T>&>(adopted)));
#else
    std::vector<T> out;
    out.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) {
      out.push_back(std::move(data[i]));
      std::destroy_at(data + i);
    }
    if (data != nullptr) {
      std::allocator<T>().deallocate(data, count_);
    }
    return out;
#endif
  }

 private:
  void mark_built(std::size_t i) noexcept {
    built_[i / 64].fetch_or(std::uint64_t{1} << (i % 64), std::memory_order_relaxed);
  }

  T* data_;
  std::size_t count_;
  // A bit per slot: whether it holds an element. The destructor reads them after the pool's
  // tasks have ended, which orders their writes before it.
  std::vector<std::atomic<std::uint64_t>> built_;
};

}  // namespace aw::ts::internal
