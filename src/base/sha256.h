// Streaming SHA-256 over OpenSSL's digest interface.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace aw::base {

using Sha256Digest = std::array<std::uint8_t, 32>;

// One digest computation: feed bytes with update(), then take the digest once with finish().
// Not copyable; each object is used by one thread at a time.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  Sha256Digest finish();

 private:
  EVP_MD_CTX* ctx_;
};

// The digest of one byte string.
Sha256Digest sha256(std::string_view bytes);

// Fetches the library's SHA-256 digest, which the process's first digest does otherwise: the
// library loads its configuration then, for a few milliseconds that every thread about to hash
// waits out. Safe from any thread, at any time.
void fetch_sha256();

// Tells the crypto library not to free its tables when the process exits, for a process whose
// exit takes the memory back anyway. Must come before the library's first use to count.
void leave_crypto_state_to_exit();

// The SHA-1 digest of one byte string, for formats that record one (compilers' source
// checksums, the object names of a SHA-1 git repository); never for anything this program
// keeps or trusts on its own.
using Sha1Digest = std::array<std::uint8_t, 20>;
Sha1Digest sha1(std::string_view bytes);

}  // namespace aw::base
