// Long outputs made in blocks on the pool and joined in order.
#pragma once

#include <tbb/parallel_pipeline.h>

#include <cstddef>
#include <type_traits>

namespace aw::base {

// Makes blocks 0 to `blocks` - 1 with `make(b)` on the pool, at most `in_flight` at once, and
// hands each to `join` on one thread at a time in block order, as soon as it and every block
// before it are made, while later ones are still being made. `in_flight` bounds what is held.
template <class Make, class Join>
void make_blocks_in_order(std::size_t blocks, std::size_t in_flight, Make&& make, Join&& join) {
  using Block = std::invoke_result_t<Make&, std::size_t>;
  std::size_t next = 0;
  tbb::parallel_pipeline(
      in_flight,
      tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                          [&](tbb::flow_control& control) -> std::size_t {
                                            if (next == blocks) {
                                              control.stop();
                                              return 0;
                                            }
                                            return next++;
                                          }) &
          tbb::make_filter<std::size_t, Block>(tbb::filter_mode::parallel, make) &
          tbb::make_filter<Block, void>(tbb::filter_mode::serial_in_order, join));
}

}  // namespace aw::base
