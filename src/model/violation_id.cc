// Violation identifiers: the four texts are streamed into one digest, never joined first.
#include "model/violation_id.h"

#include "base/sha256.h"

namespace aw::model {

std::string compute_violation_id(std::string_view rule,
                                 std::string_view from,
                                 std::string_view to,
                                 std::string_view qualifier) {
  base::Sha256 hash;
  // Order and separators are part of the identifier: changing either changes the digests and
  // breaks the value pinned in the test. An empty qualifier still leaves the third newline in the
  // input.
  hash.update(rule);
  hash.update("\n");
  hash.update(from);
  hash.update("\n");
  hash.update(to);
  hash.update("\n");
  hash.update(qualifier);
  const base::Sha256Digest digest = hash.finish();

  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  id.reserve(11);
  id.append("AW-");
  // High half first, so byte 0x58 becomes "58". Four bytes give eight digits, which with the
  // prefix fill the 11 reserved characters.
  for (std::size_t i = 0; i < 4; ++i) {
    id.push_back(kDigits[digest[i] >> 4]);
    id.push_back(kDigits[digest[i] & 0xF]);
  }
  return id;
}

}  // namespace aw::model
