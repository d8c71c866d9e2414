// Kept code records decoded ahead of the merge that reads them, while the run does other work.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extract-ts/file_code.h"

namespace aw::ts {

// Decodes kept code records (each a key and its record's kept text) on the pool at low
// priority, from a plain thread of its own: the run's own work on the pool goes first, and the
// records are decoded on the threads it leaves idle. Decoding a record gives what
// file_code_from_text and then pack_file_code give its text.
class KeptCodePrefetch {
 public:
  // Starts at once. `owner` keeps the texts alive until the decoding has stopped.
  KeptCodePrefetch(std::vector<std::pair<std::string, std::string_view>> texts,
                   std::shared_ptr<const void> owner);
  // Stops: records under way are finished, no other is begun; then waits for the thread. The
  // records decoded are freed with the object.
  ~KeptCodePrefetch();
  KeptCodePrefetch(const KeptCodePrefetch&) = delete;
  KeptCodePrefetch& operator=(const KeptCodePrefetch&) = delete;

  // Stops as the destructor does, keeping the records decoded until the object goes. Called
  // once, instead of wait(), from the owner's thread.
  void stop();
  // Waits until every record is decoded (the caller's thread waits; the pool goes on with the
  // records meanwhile). Called once, from the owner's thread.
  void wait();
  // After wait(): the record of `key`, for the caller to move from; null when it was not among
  // the texts or its text did not read. Safe from several threads at once for distinct keys.
  PackedFileCode* find(const std::string& key);

  struct State;  // what the thread and the owner share

 private:
  std::shared_ptr<State> state_;
};

}  // namespace aw::ts
