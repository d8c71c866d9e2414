// SHA-256 through OpenSSL EVP; a failure of the library is treated as a broken invariant.
#include "base/sha256.h"

#include <openssl/evp.h>

#include "base/result.h"

namespace aw::base {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  AW_CHECK(ctx_ != nullptr);
  AW_CHECK(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1);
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

Sha1Digest sha1(std::string_view bytes) {
  Sha1Digest digest{};
  unsigned int length = 0;
  AW_CHECK(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) ==
           1);
  AW_CHECK(length == digest.size());
  return digest;
}

}  // namespace aw::base
