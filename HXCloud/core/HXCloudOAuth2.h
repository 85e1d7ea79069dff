// HXCloud/core/HXCloudOAuth2.h — signing in to a service as a desktop program does: the OAuth 2.0
// authorization-code flow with PKCE (S256) and a random `state`, the redirect received by a
// listener on 127.0.0.1 (the loopback redirect for native apps), the code exchanged for tokens at
// the service's token endpoint.
//
// Nothing here logs a token, a code, a verifier or a secret.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"
#include "platform/base/URL.h"

// A PKCE code verifier: 64 characters of the unreserved set from 48 random bytes.
std::string HXCloudMakeCodeVerifier();
// The S256 challenge of `verifier`: base64url (no padding) of its SHA-256.
std::string HXCloudCodeChallengeS256(const std::string& verifier);
// A random `state` value: 32 hex digits from 16 random bytes.
std::string HXCloudMakeState();

// "a=1&b=2": each key and value percent-encoded for a form or a query, in map order.
std::string HXCloudFormEncode(const std::vector<std::pair<std::string, std::string>>& fields);
// The decoded parameters of a URL's query ("+" is a space); later repeats of a key are dropped.
std::map<std::string, std::string> HXCloudQueryParameters(const URL& url);

// One service's OAuth 2.0 set-up for a sign-in.
struct HXCloudOAuth2Client {
  URL authorizeURL;
  URL tokenURL;
  std::string clientId;
  std::optional<std::string> clientSecret;  // sent to the token endpoint when the service needs it
  std::vector<std::string> scopes;           // joined by spaces; none sends no scope
  std::vector<std::pair<std::string, std::string>> extraAuthorizeParameters;
};

// The token endpoint's answer (RFC 6749 5.1), the raw answer kept for service-specific fields
// (Dropbox's "account_id").
struct HXCloudOAuth2Tokens {
  std::string accessToken;
  std::string tokenType;
  std::optional<std::string> refreshToken;
  std::optional<double> expiresAt;  // seconds since 1970, from "expires_in"
  PlistDictionary raw;
};

// How a step of a sign-in ended when it did not give its value.
struct HXCloudOAuth2Failure {
  enum class Kind {
    cancelled,      // the user said no (error=access_denied)
    oauthError,     // the service answered the redirect or the token request with an OAuth error
    transport,      // the service could not be reached or answered something unreadable
  };
  Kind kind = Kind::transport;
  std::string oauthErrorCode;  // RFC 6749's "error" text, for oauthError
  std::string message;         // for the user
  long httpStatus = 0;         // the token endpoint's status, when it answered
  long serviceCode = 0;        // the service's own error number, when it sent one (Evernote)

  // The failure as the error a step's Result carries: domain kHXCloudOAuth2ErrorDomain, the kind
  // as its code, the message, and the service's details in its userInfo.
  NSError error() const;
  // The failure an error of a step carries; an error of another domain reads as a transport
  // failure with its message.
  static HXCloudOAuth2Failure of(const NSError& error);
};

inline constexpr const char* kHXCloudOAuth2ErrorDomain = "com.halvorix.HXCloud.OAuth2";

// The user agent that shows the authorize address: the program opens it in the browser and prints
// it; tests follow it with a scripted agent. Called on the sign-in's own thread.
using HXCloudUserAgent = std::function<void(const URL& authorizeURL)>;

// Listens on 127.0.0.1 (a free port) for the one redirect of a sign-in. A request whose `state`
// is not the expected one is refused with 400 and the listener keeps waiting; the first request
// with the right state is answered with a short page telling the user to go back, and ends the
// wait. Each listener accepts one redirect, once.
class HXCloudLoopbackRedirectListener {
 public:
  explicit HXCloudLoopbackRedirectListener(std::string expectedState);
  ~HXCloudLoopbackRedirectListener();
  HXCloudLoopbackRedirectListener(const HXCloudLoopbackRedirectListener&) = delete;
  HXCloudLoopbackRedirectListener& operator=(const HXCloudLoopbackRedirectListener&) = delete;

  // Binds the port. Fails when no port can be bound.
  Result<void> start();
  // "http://127.0.0.1:<port>/" — the redirect URI to send.
  URL redirectURI() const;
  // Waits up to `timeoutSeconds` for the redirect; the full redirect URL, or nullopt when none
  // came in time. Blocks the calling thread (never call it on the main thread).
  std::optional<URL> waitForRedirect(double timeoutSeconds);
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The authorize address: response_type=code, client_id, redirect_uri, scope, state,
// code_challenge and code_challenge_method=S256, then the client's extra parameters.
URL HXCloudAuthorizeURL(const HXCloudOAuth2Client& client, const URL& redirectURI, const std::string& state,
                        const std::string& codeChallenge);

// Reads a redirect: its `code`, or the failure it carries (error=access_denied is a cancel).
// `expectedState` must match the redirect's `state`, else it is a failure of kind oauthError
// with code "inconsistent_state".
Result<std::string> HXCloudReadRedirect(const URL& redirect, const std::string& expectedState);

// Exchanges `code` at the token endpoint (grant_type=authorization_code, with the verifier).
// Blocks the calling thread for at most `timeoutSeconds`.
Result<HXCloudOAuth2Tokens> HXCloudExchangeCode(const HXCloudOAuth2Client& client, const std::string& code,
                                                const URL& redirectURI, const std::string& codeVerifier,
                                                double timeoutSeconds);

// One JSON call to a service's API with the bearer token: GET, or POST with `jsonBody` (for
// Dropbox's RPC routes, which take the JSON "null"). Answers the parsed dictionary for a 2xx
// answer; anything else is a transport failure carrying the HTTP status. Blocks the calling thread.
Result<PlistDictionary> HXCloudAPICall(const URL& url, const std::string& accessToken,
                                       const std::optional<std::string>& jsonBody, double timeoutSeconds);

// One HTTP exchange, waited for on the calling thread (never the main thread).
class NSURLRequest;
struct HXCloudHTTPAnswer {
  PlistData data;
  long status = 0;               // 0 when no answer came
  std::optional<NSError> error;  // the transfer's failure
};
HXCloudHTTPAnswer HXCloudSendAndWait(const NSURLRequest& request);

// The tokens of a linked account, kept only in the encrypted keychain (generic item of service
// "HXCloud", account the account's key()).
Result<void> HXCloudStoreTokens(const std::string& accountKey, const HXCloudOAuth2Tokens& tokens);
Result<std::optional<HXCloudOAuth2Tokens>> HXCloudLoadTokens(const std::string& accountKey);
Result<bool> HXCloudDeleteTokens(const std::string& accountKey);
