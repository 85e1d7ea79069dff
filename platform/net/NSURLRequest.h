// platform/net/NSURLRequest.h — an HTTP request value: URL, method, header fields, body and
// timeout. Requests are plain values; the session copies the one it is given.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"
#include "platform/base/URL.h"

// Orders header names without regard to ASCII case, as HTTP compares them.
struct SKCaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Header fields by name; "content-type" and "Content-Type" are the same field.
using SKHTTPHeaderFields = std::map<std::string, std::string, SKCaseInsensitiveLess>;

// Query parameters in the order they are sent.
using SKQueryItems = std::vector<std::pair<std::string, std::string>>;

// A user name and password for HTTP authentication. The scheme is chosen from the server's
// challenge (Digest or Basic); Basic, which shows the password to anyone on the way, is offered
// only over https or to this machine (loopback).
struct SKURLCredential {
  std::string user;
  std::string password;

  bool empty() const { return user.empty() && password.empty(); }
};

class NSURLRequest {
 public:
  // The timeout a request gets unless it sets one (seconds).
  static constexpr double kDefaultTimeoutInterval = 60;

  NSURLRequest() = default;
  // A GET request for `url` with the default timeout.
  explicit NSURLRequest(::URL url, double timeoutInterval = kDefaultTimeoutInterval);
  static NSURLRequest requestWithURL(const ::URL& url) { return NSURLRequest(url); }

  const ::URL& URL() const { return url_; }
  void setURL(::URL url) { url_ = std::move(url); }

  // "GET" unless set; stored upper-cased. A task for a request whose method is not an HTTP token
  // (letters, digits and !#$%&'*+-.^_`|~ only) fails unsent with NSURLErrorBadURL.
  const std::string& HTTPMethod() const { return method_; }
  void setHTTPMethod(const std::string& method);

  const SKHTTPHeaderFields& allHTTPHeaderFields() const { return headers_; }
  // The field's value, nullopt when the request has none.
  std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
  // Sets the field to `value`, replacing an earlier value; nullopt removes the field.
  void setValueForHTTPHeaderField(std::optional<std::string> value, const std::string& field);
  // Appends `value` to the field, comma-separated after an earlier value.
  void addValueForHTTPHeaderField(const std::string& value, const std::string& field);

  // The bytes sent after the header (not sent for GET and HEAD).
  const PlistData& HTTPBody() const { return body_; }
  void setHTTPBody(PlistData body) { body_ = std::move(body); }

  // A file whose bytes are the body, read from disk as they are sent (never whole in memory);
  // replaces HTTPBody. A task whose file cannot be opened fails unsent with
  // NSURLErrorFileDoesNotExist.
  const std::optional<std::string>& HTTPBodyFilePath() const { return bodyFile_; }
  void setHTTPBodyFilePath(std::optional<std::string> path) { bodyFile_ = std::move(path); }

  // Answers a server's authentication challenge with these; sent to the request's own host
  // (scheme, host and port) only, never after a redirect elsewhere.
  const std::optional<SKURLCredential>& credential() const { return credential_; }
  void setCredential(std::optional<SKURLCredential> credential) { credential_ = std::move(credential); }

  // Seconds the transfer may go without any byte sent or received (the connection set-up
  // included) before it fails with NSURLErrorTimedOut.
  double timeoutInterval() const { return timeout_; }
  void setTimeoutInterval(double seconds) { timeout_ = seconds; }

  // Makes `object` the body as JSON and sets "Content-Type: application/json" (method unchanged).
  // Fails (leaving the request as it was) for values JSON cannot carry: data, dates, URLs and
  // non-finite numbers.
  Result<void> setJSONBody(const PlistValue& object);

 private:
  ::URL url_;
  std::string method_ = "GET";
  SKHTTPHeaderFields headers_;
  PlistData body_;
  std::optional<std::string> bodyFile_;
  std::optional<SKURLCredential> credential_;
  double timeout_ = kDefaultTimeoutInterval;
};

// The percent-encoded query text for `items` ("a=1&b=x%20y"), names and values encoded as query
// values; no leading "?".
std::string SKPercentEncodedQuery(const SKQueryItems& items);

// `url` with `items` appended to its query (after any query it already has); `url` itself when
// `items` is empty. Fails with NSURLErrorBadURL when the result does not parse.
Result<URL> SKURLByAppendingQueryItems(const URL& url, const SKQueryItems& items);
