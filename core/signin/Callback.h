// The one request the sign-in waits for: the browser, sent back to our redirect after the user
// signed in, brings our state and a code (a URL-encoded JSON object with the account's access
// token, user id and e-mail), as a POSTed form or as a GET query.
#pragma once

#include <string>
#include <string_view>

namespace velmora::signin {

// What the sign-in gives us. The access token is a secret: it stays in memory and is never
// written anywhere, traces included.
struct SignInAccount {
  std::string accessToken;
  std::string userId;
  std::string email;
};

// One HTTP request read from the browser's connection.
struct CallbackRequest {
  enum class State { Incomplete, Complete, Malformed } state = State::Incomplete;
  std::string method;
  std::string path;   // the target before '?'
  std::string query;  // after '?', still encoded
  std::string contentType;
  std::string body;
};

// The request in the bytes received so far: Incomplete until the headers and Content-Length
// bytes of body are there; Malformed for anything else than a plain HTTP/1.x request within
// 16 KiB of headers and 64 KiB of body.
CallbackRequest ReadCallbackRequest(std::string_view bytes);

// What a request means to the wait, and the answer the browser gets.
struct CallbackVerdict {
  enum class Kind {
    Ignored,    // another path, another state or none: answered, and the wait goes on
    Malformed,  // our state with a code we cannot read: the sign-in failed
    Accepted,   // our state and a good code: account holds it
  } kind = Kind::Ignored;
  SignInAccount account;
  std::string response;  // the whole HTTP response, a short page in the user's language
};

// lang: kRussian or kEnglish (Explain.h).
CallbackVerdict JudgeCallback(const CallbackRequest& request, std::string_view state, int lang);

// The account in a code as the browser sent it (once form-decoded): a JSON object, as it is or
// percent-encoded once more, with access_token, userId and inputEmailID. Nothing when it is not
// that, or when a value could not go safely into a certificate request (control characters,
// spaces; an e-mail that is no plain ASCII address).
bool ReadCode(std::string_view code, SignInAccount& account);

}  // namespace velmora::signin
