/*
 * Resolves the two service bases from the environment and builds the browser's sign-in address.
 */
#include "Endpoints.h"

#include <cstdlib>

#include "UrlText.h"

namespace velmora::signin {

namespace {

std::string FromEnvironment(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  // An unset or empty variable falls back to the default. Trailing slashes are removed so that
  // paths appended with a leading slash never double it.
  std::string base = value && *value ? value : std::string(fallback);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

std::string SignInBase() { return FromEnvironment("VELMORA_SAMSUNG_SIGNIN_URL", "https://account.samsung.com"); }

std::string CertServiceBase() { return FromEnvironment("VELMORA_SAMSUNG_CERT_URL", "https://svdca.samsungqbe.com"); }

std::string SignInUrl(std::string_view base, std::string_view state) {
  std::string url(base);
  url += "/accounts/be1dce529476c1a6d407c4c7578c31bd/signInGate?locale=&clientId=";
  url += kClientId;
  // The base and the client id go in as they are; only the redirect and the state are
  // percent-encoded.
  url += "&redirect_uri=" + PercentEncode(kRedirect);
  url += "&state=" + PercentEncode(state);
  url += "&tokenType=TOKEN";
  return url;
}

}  // namespace velmora::signin
