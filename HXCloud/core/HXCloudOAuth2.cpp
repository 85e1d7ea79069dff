/*
 * Carries out an OAuth 2 authorization code sign-in with PKCE, makes authorized JSON calls and
 * keeps tokens in the keychain. A sign-in makes a state and a verifier, starts the loopback
 * listener, opens the authorize URL, waits for the redirect, checks it and exchanges its code for
 * tokens. The state, verifier and redirect URI must stay the same throughout, since the later
 * steps are checked against the earlier ones. Network calls and the wait for the redirect block
 * the calling thread. Sign-in and service failures are described by HXCloudOAuth2Failure and
 * travel as NSError.
 */
#include "HXCloud/core/HXCloudOAuth2.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/dispatch/DispatchBlockingScope.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/net/NSJSONSerialization.h"
#include "platform/net/NSURLRequest.h"
#include "platform/net/NSURLSession.h"
#include "platform/net/SKLoopbackHTTPServer.h"
#include "platform/security/SKKeychain.h"

namespace {

// Storing, loading and deleting share this name; changing it would leave tokens already stored out
// of reach.
constexpr const char* kTokenKeychainService = "HXCloud";

std::string randomBytes(size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    // Without randomness no sign-in may go on: a guessable state or verifier defeats both checks.
    std::abort();
  }
  return bytes;
}

// Writes base64 with the URL alphabet and no "=" padding, so the result can stand in a query
// unescaped. Every 3 bytes give 4 characters; 1 byte left over gives 2 and 2 bytes give 3.
std::string base64url(const unsigned char* data, size_t size) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for sizes below 2.
  for (; i + 2 < size; i += 3) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i + 1 == size) {
    // The missing low bits are zero: a lone byte FF gives the values 63 and 48, written "_w".
    unsigned v = data[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
  } else if (i + 2 == size) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
  }
  return out;
}

// A status of 0 means that no HTTP status is known, and error() then leaves it out.
HXCloudOAuth2Failure transportFailure(std::string message, long status = 0) {
  HXCloudOAuth2Failure f;
  f.kind = HXCloudOAuth2Failure::Kind::transport;
  f.message = std::move(message);
  f.httpStatus = status;
  return f;
}

// Text that does not parse and JSON whose top level is not an object, such as an array, both give
// nullopt.
std::optional<PlistDictionary> jsonDictionary(const PlistData& data) {
  auto parsed = NSJSONSerialization::JSONObjectWithData(data);
  if (!parsed.ok()) return std::nullopt;
  if (const auto* d = parsed->asDictionary()) return *d;
  return std::nullopt;
}

// A missing key and a value that is not a string both read as empty, so callers test for empty()
// alone.
std::string stringAt(const PlistDictionary& d, const std::string& key) {
  auto it = d.find(key);
  if (it == d.end()) return {};
  if (const auto* s = it->second.asString()) return *s;
  return {};
}

}  // namespace

HXCloudHTTPAnswer HXCloudSendAndWait(const NSURLRequest& request) {
  // The answer and the semaphore are shared with the completion, which runs on its own schedule
  // and must not depend on this stack frame.
  auto answer = std::make_shared<HXCloudHTTPAnswer>();
  auto done = std::make_shared<DispatchSemaphore>(0);
  auto task = NSURLSession::sharedSession()->dataTaskWithRequest(
      request, [answer, done](const PlistData& data, const std::optional<NSHTTPURLResponse>& response,
                              const std::optional<NSError>& error) {
        answer->data = data;
        // Status 0 marks the absence of an HTTP response; the callers treat it as a transport
        // failure even when no error is given.
        answer->status = response ? response->statusCode() : 0;
        answer->error = error;
        // Signalled last, so the waiting thread sees all three fields filled and may move the
        // contents out.
        done->signal();
      });
  task->resume();
  DispatchBlockingScope blocking;
  done->wait(-1);
  return std::move(*answer);
}

// 48 random bytes become 64 characters, within the 43 to 128 that PKCE allows.
std::string HXCloudMakeCodeVerifier() {
  std::string bytes = randomBytes(48);
  return base64url(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Hashes the verifier's text as sent later, not the random bytes behind it. The 32 digest bytes
// become 43 characters.
std::string HXCloudCodeChallengeS256(const std::string& verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
  return base64url(digest, length);
}

// 16 random bytes become 32 lower-case hex characters, which need no escaping in a URL. OAuth 1
// signing uses the same function for its nonce.
std::string HXCloudMakeState() {
  std::string bytes = randomBytes(16);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// Keeps the order and any repeated keys of the list. The result serves both as a query and as a
// form body, and an empty list gives an empty string.
std::string HXCloudFormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    if (!out.empty()) out += '&';
    out += URL::percentEncodeQueryValue(key) + "=" + URL::percentEncodeQueryValue(value);
  }
  return out;
}

std::map<std::string, std::string> HXCloudQueryParameters(const URL& url) {
  std::map<std::string, std::string> out;
  if (!url.query()) return out;
  const std::string& q = *url.query();
  size_t start = 0;
  // The loop also runs with start at the very end, as after a trailing "&", and finds an empty
  // piece that is skipped. After the last piece start is one past the end, which stops it.
  while (start <= q.size()) {
    size_t end = q.find('&', start);
    if (end == std::string::npos) end = q.size();
    std::string pair = q.substr(start, end - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string key = pair.substr(0, eq), value = eq == std::string::npos ? "" : pair.substr(eq + 1);
      // "+" must become a space before percent decoding, or an encoded plus would be lost: "1+2"
      // reads as "1 2" while "%2B" reads as "+".
      for (auto* part : {&key, &value})
        for (auto& c : *part)
          if (c == '+') c = ' ';
      // emplace keeps the first value of a repeated key: a=1&a=3 gives 1.
      out.emplace(URL::percentDecode(key), URL::percentDecode(value));
    }
    start = end + 1;
  }
  return out;
}

// --- Loopback redirect listener ------------------------------------------------------------

struct HXCloudLoopbackRedirectListener::State {
  // Set in the constructor before the server starts and not changed afterwards, so the request
  // handler reads it without the mutex.
  std::string expectedState;
  SKLoopbackHTTPServer server;
  std::mutex mutex;  // guards redirect
  std::condition_variable arrived;
  // Set by the first accepted request and not replaced by later ones; empty until then.
  std::optional<URL> redirect;
};

HXCloudLoopbackRedirectListener::HXCloudLoopbackRedirectListener(std::string expectedState)
    : state_(std::make_shared<State>()) {
  state_->expectedState = std::move(expectedState);
}

HXCloudLoopbackRedirectListener::~HXCloudLoopbackRedirectListener() { stop(); }

Result<void> HXCloudLoopbackRedirectListener::start() {
  // The state owns the server and the server holds the handler, so a strong pointer here would
  // form a cycle and neither would be freed.
  std::weak_ptr<State> weak = state_;
  state_->server.on("GET", "/", [weak](const SKLoopbackHTTPServer::Request& request) {
    SKLoopbackHTTPServer::Response response;
    response.contentType = "text/html; charset=utf-8";
    auto state = weak.lock();
    auto given = request.parameter("state");
    // Checked before anything is recorded, so a stray request with a wrong or missing state gets a
    // 400 and does not use up the single redirect; the wait goes on.
    if (!state || !given || *given != state->expectedState) {
      response.status = 400;
      response.body = "<!DOCTYPE html><title>Skanvo</title><p>This sign-in address is not expected.</p>";
      return response;
    }
    std::vector<std::pair<std::string, std::string>> fields;
    std::map<std::string, std::string> seen;
    // Only the first value of a repeated parameter is kept, the same choice HXCloudQueryParameters
    // makes.
    for (const auto& [key, value] : request.parameters)
      if (seen.emplace(key, value).second) fields.emplace_back(key, value);
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      // Test and assignment share one lock, so of two matching requests arriving together just one
      // is taken and the other is told that the sign-in has ended.
      if (state->redirect) {
        response.status = 400;
        response.body = "<!DOCTYPE html><title>Skanvo</title><p>This sign-in has already ended.</p>";
        return response;
      }
      // The redirect is rebuilt from the parsed parameters and encoded afresh, in the form
      // HXCloudReadRedirect parses.
      state->redirect = URL::URLWithString(state->server.URLForPath("/?" + HXCloudFormEncode(fields)).absoluteString());
    }
    // Notified after the lock is released, so the woken waiter can take the mutex at once.
    state->arrived.notify_all();
    response.body = "<!DOCTYPE html><title>Skanvo</title><p>You can close this window and return to Skanvo.</p>";
    return response;
  });
  return state_->server.start();
}

// The same value must go into the authorize URL and the code exchange, because the service
// compares the two.
URL HXCloudLoopbackRedirectListener::redirectURI() const { return state_->server.URLForPath("/"); }

std::optional<URL> HXCloudLoopbackRedirectListener::waitForRedirect(double timeoutSeconds) {
  DispatchBlockingScope blocking;
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The predicate is tested before sleeping, so a redirect that came earlier returns at once, and
  // a spurious wake-up sleeps on. On timeout the result is empty. stop() does not notify, so it
  // does not end this wait early.
  state_->arrived.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                           [this] { return state_->redirect.has_value(); });
  return state_->redirect;
}

void HXCloudLoopbackRedirectListener::stop() { state_->server.stop(); }

// --- Authorization code flow ---------------------------------------------------------------

namespace {
constexpr const char* kOAuthErrorKey = "oauthError";
constexpr const char* kHTTPStatusKey = "httpStatus";
constexpr const char* kServiceCodeKey = "serviceCode";
}  // namespace

// The kind becomes the error code and the details become userInfo strings, which of() reads back.
// Empty or zero details are left out, and of() turns their absence into empty or zero again.
NSError HXCloudOAuth2Failure::error() const {
  NSError error(kHXCloudOAuth2ErrorDomain, static_cast<long>(kind), message);
  if (!oauthErrorCode.empty()) error.userInfo[kOAuthErrorKey] = oauthErrorCode;
  if (httpStatus) error.userInfo[kHTTPStatusKey] = std::to_string(httpStatus);
  if (serviceCode) error.userInfo[kServiceCodeKey] = std::to_string(serviceCode);
  return error;
}

HXCloudOAuth2Failure HXCloudOAuth2Failure::of(const NSError& error) {
  HXCloudOAuth2Failure f;
  f.message = error.message;
  // An error from another domain keeps only its message and the default kind, since its code has
  // no meaning as a Kind.
  if (error.domain != kHXCloudOAuth2ErrorDomain) return f;
  if (error.code == static_cast<long>(Kind::cancelled)) f.kind = Kind::cancelled;
  if (error.code == static_cast<long>(Kind::oauthError)) f.kind = Kind::oauthError;
  // A missing entry, or one that does not start with a number, reads as 0; "503" reads as 503.
  auto number = [&](const char* key) -> long {
    auto it = error.userInfo.find(key);
    return it == error.userInfo.end() ? 0 : std::strtol(it->second.c_str(), nullptr, 10);
  };
  if (auto it = error.userInfo.find(kOAuthErrorKey); it != error.userInfo.end()) f.oauthErrorCode = it->second;
  f.httpStatus = number(kHTTPStatusKey);
  f.serviceCode = number(kServiceCodeKey);
  return f;
}

URL HXCloudAuthorizeURL(const HXCloudOAuth2Client& client, const URL& redirectURI, const std::string& state,
                        const std::string& codeChallenge) {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"response_type", "code"},
      {"client_id", client.clientId},
      {"redirect_uri", redirectURI.absoluteString()},
  };
  if (!client.scopes.empty()) {
    std::string scope;
    // Scopes are joined by spaces into one field, so "a" and "b" are sent as the single value "a
    // b".
    for (const auto& s : client.scopes) scope += (scope.empty() ? "" : " ") + s;
    fields.emplace_back("scope", scope);
  }
  fields.emplace_back("state", state);
  fields.emplace_back("code_challenge", codeChallenge);
  fields.emplace_back("code_challenge_method", "S256");
  // Extra parameters are appended and do not replace a field of the same name set above.
  for (const auto& extra : client.extraAuthorizeParameters) fields.push_back(extra);
  std::string base = client.authorizeURL.absoluteString();
  // An authorize URL that already has a query is continued with "&", so its own parameters
  // survive.
  base += (client.authorizeURL.query() ? "&" : "?") + HXCloudFormEncode(fields);
  return URL::URLWithString(base).value_or(client.authorizeURL);
}

Result<std::string> HXCloudReadRedirect(const URL& redirect, const std::string& expectedState) {
  HXCloudOAuth2Failure failure;
  auto params = HXCloudQueryParameters(redirect);
  // The state is checked before the error or code is read, so an answer from another sign-in
  // cannot end or complete this one. A missing state reads as empty, which is why an empty
  // expected state is refused too.
  if (params["state"] != expectedState || expectedState.empty()) {
    failure.kind = HXCloudOAuth2Failure::Kind::oauthError;
    failure.oauthErrorCode = "inconsistent_state";
    failure.message = "The sign-in answer does not belong to this sign-in.";
    return failure.error();
  }
  if (params.count("error")) {
    failure.oauthErrorCode = params["error"];
    // access_denied is reported as cancelled, so callers can tell a refused sign-in from a real
    // error.
    failure.kind = failure.oauthErrorCode == "access_denied" ? HXCloudOAuth2Failure::Kind::cancelled
                                                                     : HXCloudOAuth2Failure::Kind::oauthError;
    failure.message = params.count("error_description") ? params["error_description"] : params["error"];
    return failure.error();
  }
  // A missing code and an empty one look the same here, because operator[] adds an empty entry.
  if (params["code"].empty()) {
    failure = transportFailure("The sign-in answer carries no authorization code.");
    return failure.error();
  }
  return params["code"];
}

// Sends the code together with the verifier, whose hash the service saw in the authorize URL. The
// redirect URI must be the one used there. Blocks until the request completes.
Result<HXCloudOAuth2Tokens> HXCloudExchangeCode(const HXCloudOAuth2Client& client, const std::string& code,
                                                const URL& redirectURI, const std::string& codeVerifier,
                                                double timeoutSeconds) {
  HXCloudOAuth2Failure failure;
  std::vector<std::pair<std::string, std::string>> fields = {
      {"grant_type", "authorization_code"},
      {"code", code},
      {"redirect_uri", redirectURI.absoluteString()},
      {"client_id", client.clientId},
      {"code_verifier", codeVerifier},
  };
  // Sent only when the client has a secret; otherwise the verifier alone ties the exchange to this
  // sign-in.
  if (client.clientSecret) fields.emplace_back("client_secret", *client.clientSecret);
  NSURLRequest request(client.tokenURL, timeoutSeconds);
  request.setHTTPMethod("POST");
  request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
  request.setValueForHTTPHeaderField("application/json", "Accept");
  std::string body = HXCloudFormEncode(fields);
  request.setHTTPBody(PlistData(body.begin(), body.end()));
  HXCloudHTTPAnswer answer = HXCloudSendAndWait(request);
  if (answer.error || answer.status == 0) {
    failure = transportFailure(answer.error ? answer.error->message : "The service did not answer.");
    return failure.error();
  }
  long status = answer.status;
  auto json = jsonDictionary(answer.data);
  // Tested before the status, so the service's own reason is kept: HTTP 400 with {"error":
  // "invalid_grant"} gives that code, the same text as message, and status 400. An error inside a
  // 200 answer is caught as well.
  if (json && json->count("error")) {
    failure.kind = HXCloudOAuth2Failure::Kind::oauthError;
    failure.oauthErrorCode = stringAt(*json, "error");
    std::string description = stringAt(*json, "error_description");
    failure.message = description.empty() ? failure.oauthErrorCode : description;
    failure.httpStatus = status;
    return failure.error();
  }
  // An answer without a usable access token is a failure even with status 200.
  if (status < 200 || status >= 300 || !json || stringAt(*json, "access_token").empty()) {
    failure = transportFailure("The service's token answer could not be read.", status);
    return failure.error();
  }
  HXCloudOAuth2Tokens tokens;
  tokens.accessToken = stringAt(*json, "access_token");
  tokens.tokenType = stringAt(*json, "token_type");
  std::string refresh = stringAt(*json, "refresh_token");
  if (!refresh.empty()) tokens.refreshToken = refresh;
  // The lifetime is turned into an absolute time, counted from when the answer is read: 3600
  // seconds at time 1000 gives 4600. Without a numeric value expiresAt stays unset.
  auto expires = json->find("expires_in");
  if (expires != json->end())
    if (auto seconds = expires->second.asReal()) tokens.expiresAt = static_cast<double>(std::time(nullptr)) + *seconds;
  // The full answer is kept, so fields without a member of their own remain available.
  tokens.raw = *json;
  return tokens;
}

Result<PlistDictionary> HXCloudAPICall(const URL& url, const std::string& accessToken,
                                       const std::optional<std::string>& jsonBody, double timeoutSeconds) {
  HXCloudOAuth2Failure failure;
  NSURLRequest request(url, timeoutSeconds);
  request.setValueForHTTPHeaderField("Bearer " + accessToken, "Authorization");
  request.setValueForHTTPHeaderField("application/json", "Accept");
  // The presence of a body selects POST, even if the text is empty; without one the request keeps
  // its default method, GET.
  if (jsonBody) {
    request.setHTTPMethod("POST");
    request.setValueForHTTPHeaderField("application/json", "Content-Type");
    request.setHTTPBody(PlistData(jsonBody->begin(), jsonBody->end()));
  }
  HXCloudHTTPAnswer answer = HXCloudSendAndWait(request);
  if (answer.error || answer.status == 0) {
    failure = transportFailure(answer.error ? answer.error->message : "The service did not answer.");
    return failure.error();
  }
  long status = answer.status;
  auto json = jsonDictionary(answer.data);
  // A 2xx answer must also hold a JSON object, so a 204 with no body fails here. For other
  // statuses the body is dropped and only the number is reported: 401 gives "HTTP 401" in the
  // message and in httpStatus.
  if (status < 200 || status >= 300 || !json) {
    failure = transportFailure(status >= 200 && status < 300 ? "The service's answer could not be read."
                                                                 : "The service refused the request (HTTP " +
                                                                       std::to_string(status) + ").",
                                   status);
    return failure.error();
  }
  return std::move(*json);
}

// --- Token storage -------------------------------------------------------------------------

Result<void> HXCloudStoreTokens(const std::string& accountKey, const HXCloudOAuth2Tokens& tokens) {
  PlistDictionary record = {{"access_token", tokens.accessToken}, {"token_type", tokens.tokenType}};
  // Optional values are written only when set, so loading can tell an absent one from an empty or
  // zero one.
  if (tokens.refreshToken) record["refresh_token"] = *tokens.refreshToken;
  if (tokens.expiresAt) record["expires_at"] = *tokens.expiresAt;
  record["raw"] = tokens.raw;
  return SKKeychain::sharedKeychain().setGenericPassword(kTokenKeychainService, accountKey,
                                                        PlistValue(record).toJSONString());
}

// Has three outcomes: a keychain failure is an error, no usable record is success with an empty
// optional, and otherwise the tokens are returned. Expiry is not checked, so the caller must
// compare expiresAt itself.
Result<std::optional<HXCloudOAuth2Tokens>> HXCloudLoadTokens(const std::string& accountKey) {
  auto stored = SKKeychain::sharedKeychain().genericPassword(kTokenKeychainService, accountKey);
  if (!stored.ok()) return stored.error();
  if (!stored.value()) return std::optional<HXCloudOAuth2Tokens>();
  auto parsed = PlistValue::fromJSONString(**stored, false);
  const PlistDictionary* record = parsed.ok() ? parsed->asDictionary() : nullptr;
  // A record that does not parse or lacks an access token counts as not signed in rather than as
  // an error.
  if (!record || stringAt(*record, "access_token").empty()) return std::optional<HXCloudOAuth2Tokens>();
  HXCloudOAuth2Tokens tokens;
  tokens.accessToken = stringAt(*record, "access_token");
  tokens.tokenType = stringAt(*record, "token_type");
  std::string refresh = stringAt(*record, "refresh_token");
  if (!refresh.empty()) tokens.refreshToken = refresh;
  // A missing or non-numeric expiry stays unset, so it cannot be mistaken for time 0.
  if (auto e = (*record).count("expires_at") ? record->at("expires_at").asReal() : std::nullopt) tokens.expiresAt = e;
  if (const PlistDictionary* raw = record->count("raw") ? record->at("raw").asDictionary() : nullptr) tokens.raw = *raw;
  return std::optional<HXCloudOAuth2Tokens>(std::move(tokens));
}

// Removes the whole record, refresh token included, since all of an account's tokens are kept in
// one item.
Result<bool> HXCloudDeleteTokens(const std::string& accountKey) {
  return SKKeychain::sharedKeychain().deleteGenericPassword(kTokenKeychainService, accountKey);
}
