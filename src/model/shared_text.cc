// The shared texts' room on the heap.
#include "model/shared_text.h"

namespace aw::model {

SharedText::Held* SharedText::make(std::string_view text) {
  return new Held{1, std::string(text)};
}

void SharedText::drop(Held* held) noexcept {
  // The last holder sees every earlier holder's release before it frees the text.
  if (held != nullptr && held->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete held;
  }
}

}  // namespace aw::model
