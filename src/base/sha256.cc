// SHA-256 through OpenSSL EVP. The library fails to set itself up, or to make a context, only
// for want of memory, and that ends the run as running out of memory does anywhere; any other
// failure of the library is treated as a broken invariant.
#include "base/sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "base/memory_stage.h"
#include "base/result.h"

namespace aw::base {

namespace {

// The digests fetched once for the process. Set up with the library's legacy objects
// (`EVP_sha256()`), every context fetches its digest again, and the first fetch fills the
// library's table of names: threads that hash at once for the first time each fill it, one after
// another under its lock.
// A fetch sets the library's default context up on its first call; a set-up that found no
// memory leaves that context without its locks, and the fetch then crashes on them, so the
// set-up is asked for first, where its failure shows.
const EVP_MD* fetch_digest(const char* name) {
  if (OSSL_LIB_CTX_get0_global_default() == nullptr) {
    exit_out_of_memory();
  }
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (md == nullptr) {
    exit_out_of_memory();  // the built-in digests are always there: the table could not grow
  }
  // The first fetch loads the library's configuration on the thread that asks, often one of the
  // pool's, and leaves that thread an error queue. The library frees it when the thread ends,
  // unless the thread ends after the library was torn down at the process's exit, as a pool
  // thread may: it is freed now, and made again only should the thread ever need one.
  OPENSSL_thread_stop();
  return md;
}

const EVP_MD* fetched_sha256() {
  static const EVP_MD* const md = fetch_digest("SHA256");
  return md;
}

const EVP_MD* fetched_sha1() {
  static const EVP_MD* const md = fetch_digest("SHA1");
  return md;
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) {
    exit_out_of_memory();
  }
  AW_CHECK(EVP_DigestInit_ex(ctx_, fetched_sha256(), nullptr) == 1);
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(ctx_);
}

void Sha256::update(std::string_view bytes) {
  if (bytes.empty()) {
    return;
  }
  AW_CHECK(EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) == 1);
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  AW_CHECK(EVP_DigestFinal_ex(ctx_, digest.data(), &length) == 1);
  AW_CHECK(length == digest.size());
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

void fetch_sha256() {
  fetched_sha256();
}

void leave_crypto_state_to_exit() {
  // Its own clean-up at the exit walks and frees every table it filled (the names, the error
  // strings, the providers), a millisecond or more of a short run spent after the answer.
  (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

Sha1Digest sha1(std::string_view bytes) {
  Sha1Digest digest{};
  unsigned int length = 0;
  AW_CHECK(
      EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, fetched_sha1(), nullptr) == 1);
  AW_CHECK(length == digest.size());
  return digest;
}

}  // namespace aw::base
