/*
 * Loads OpenSSL's legacy and default providers once per process, ignoring any failure and clearing
 * errors it queues.
 */
#include "OpenSslProviders.h"

#include <openssl/err.h>
#include <openssl/provider.h>

namespace velmora::signing {

void LoadOpenSslProviders() {
  static const bool loaded = [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    ERR_clear_error();
    return true;
  }();
  (void)loaded;
}

}  // namespace velmora::signing
