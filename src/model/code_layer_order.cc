// Joining code layers and putting a layer into canonical order.
//
// Extractors produce code elements in file and thread order; the canonical order makes the
// written layer independent of that. Every comparison here is plain byte order (std::string
// compares through char_traits<char>, which compares as unsigned bytes), with an absent optional
// before every present one (std::optional's own order). Every sort is stable, so elements with
// equal keys keep the order in which the layers were appended.

#include "model/code_layer_order.h"

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

#include "model/code_layer.h"

namespace aw::model {
namespace {

template <class T>
void append_list(std::vector<T>& target, std::vector<T>&& source) {
  if (target.empty() && target.capacity() < source.size()) {
    target = std::move(source);  // a target reserved beforehand keeps its room
  } else {
    // Grow geometrically: reserving exactly the new size on every append would move the whole
    // list each time a file's layer is appended, quadratic over a run.
    const std::size_t needed = target.size() + source.size();
    if (target.capacity() < needed) {
      target.reserve(std::max(needed, 2 * target.capacity()));
    }
    std::move(source.begin(), source.end(), std::back_inserter(target));
  }
  source.clear();
}

bool element_dependency_less(const ElementDependency& a, const ElementDependency& b) {
  return std::tie(a.target, a.kind, a.member, a.line, a.form) <
         std::tie(b.target, b.kind, b.member, b.line, b.form);
}

// A stable sort; a list already in order (a stable sort would leave it as it is) is only checked.
template <class List, class Less>
void stable_sort_once(List& list, Less less) {
  if (!std::is_sorted(list.begin(), list.end(), less)) {
    std::stable_sort(list.begin(), list.end(), less);
  }
}

// Sorts by `less`, then drops every entry equal (by `same`) to the one kept before it.
template <class List, class Less, class Same>
void sort_unique(List& list, Less less, Same same) {
  stable_sort_once(list, less);
  list.erase(std::unique(list.begin(), list.end(), same), list.end());
}

// A stable sort spread over the thread pool: the positions are sorted with the original position
// as the last key, which gives exactly the order std::stable_sort gives, whatever the number of
// threads. Short lists are sorted in place; a list already in order is only checked.
template <class T, class Less>
void stable_sort_parallel(std::vector<T>& list, Less less) {
  constexpr std::size_t kSerialBelow = 4096;
  if (std::is_sorted(list.begin(), list.end(), less)) {
    return;
  }
  if (list.size() < kSerialBelow) {
    std::stable_sort(list.begin(), list.end(), less);
    return;
  }
  std::vector<std::size_t> order(list.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  tbb::parallel_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (less(list[a], list[b])) {
      return true;
    }
    if (less(list[b], list[a])) {
      return false;
    }
    return a < b;
  });
  // The elements move along the cycles of the permutation, in place: a sorted copy of a long
  // list would hold a second array of it at the peak of the run.
  std::vector<bool> placed(list.size(), false);
  for (std::size_t start = 0; start < list.size(); ++start) {
    if (placed[start] || order[start] == start) {
      continue;
    }
    T held = std::move(list[start]);
    std::size_t at = start;
    while (true) {
      placed[at] = true;
      const std::size_t from = order[at];
      if (from == start) {
        list[at] = std::move(held);
        break;
      }
      list[at] = std::move(list[from]);
      at = from;
    }
  }
}

}  // namespace

void canonicalize_dependencies(std::vector<ElementDependency>& dependencies) {
  sort_unique(dependencies, element_dependency_less,
              [](const ElementDependency& a, const ElementDependency& b) { return a == b; });
}

void canonicalize_dependencies(CompactList<ElementDependency>& dependencies) {
  sort_unique(dependencies, element_dependency_less,
              [](const ElementDependency& a, const ElementDependency& b) { return a == b; });
}

void append_code_layer(CodeLayer& target, CodeLayer&& source) {
  append_list(target.types, std::move(source.types));
  append_list(target.members, std::move(source.members));
  append_list(target.attributes, std::move(source.attributes));
  append_list(target.calls, std::move(source.calls));
}

void canonicalize_code_layer(CodeLayer& layer) {
  canonicalize_code_layer(layer, CanonicalLists{});
}

void canonicalize_code_layer(CodeLayer& layer, CanonicalLists ordered) {
  // Each element's own lists are independent of every other element's.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, layer.types.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        if (!ordered.element_dependencies) {
                          canonicalize_dependencies(layer.types[i].dependencies);
                        }
                        sort_unique(layer.types[i].files, std::less<>{}, std::equal_to<>{});
                      }
                    });
  if (!ordered.element_dependencies) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, layer.members.size(), 256),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                          canonicalize_dependencies(layer.members[i].dependencies);
                        }
                      });
  }

  if (!ordered.types) {
    stable_sort_parallel(layer.types, type_order_less);
  }
  if (!ordered.members) {
    stable_sort_parallel(layer.members, member_order_less);
  }
  if (!ordered.attributes) {
    stable_sort_parallel(layer.attributes, attribute_order_less);
  }
  // Calls are ordered by caller, callee and line only; the duplicate test also compares the
  // language, file and column, so calls that differ there survive in their earlier order.
  if (!ordered.calls) {
    stable_sort_parallel(layer.calls, call_order_less);
  }
  layer.calls.erase(std::unique(layer.calls.begin(), layer.calls.end(),
                                [](const CallElement& a, const CallElement& b) {
                                  return a.from == b.from && a.to == b.to &&
                                         a.location == b.location;
                                }),
                    layer.calls.end());
}

}  // namespace aw::model
