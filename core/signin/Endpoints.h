// Where the sign-in and the certificate requests go: Samsung's account page and certificate
// service, the redirect registered for the platform's certificate tools, and the variables that
// move both services elsewhere (for tests: plain http:// reaches us only through them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::signin {

constexpr std::string_view kClientId = "v285zxnl3h";
// The only redirect the account service accepts for this client id.
constexpr std::string_view kRedirect = "http://localhost:4794/signin/callback";
constexpr std::string_view kCallbackPath = "/signin/callback";
constexpr std::uint16_t kCallbackPort = 4794;

// VELMORA_SAMSUNG_SIGNIN_URL or https://account.samsung.com, without a trailing slash.
std::string SignInBase();
// VELMORA_SAMSUNG_CERT_URL or https://svdca.samsungqbe.com, without a trailing slash.
std::string CertServiceBase();

// The page the browser opens: the sign-in gate under base, with our client id, the redirect, the
// state and a token as the answer.
std::string SignInUrl(std::string_view base, std::string_view state);

}  // namespace velmora::signin
