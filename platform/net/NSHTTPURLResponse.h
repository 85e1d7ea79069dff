// platform/net/NSHTTPURLResponse.h — the status line and header fields of an HTTP answer.
#pragma once

#include <optional>
#include <string>

#include "platform/base/URL.h"
#include "platform/net/NSURLRequest.h"

class NSHTTPURLResponse {
 public:
  NSHTTPURLResponse() = default;
  // An answer for `url` (the URL that answered, after redirects) with `statusCode` and `headers`.
  NSHTTPURLResponse(::URL url, long statusCode, SKHTTPHeaderFields headers)
      : url_(std::move(url)), status_(statusCode), headers_(std::move(headers)) {}

  const ::URL& URL() const { return url_; }
  // The HTTP status code (200, 404, …). A status of 400 or more is an answer, not an error.
  long statusCode() const { return status_; }
  // The header fields; a field the server sent twice holds both values joined by ", ".
  const SKHTTPHeaderFields& allHeaderFields() const { return headers_; }
  // The field's value (name without regard to case); nullopt when absent.
  std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
  // The media type of "Content-Type", lower-cased and without parameters; empty when absent.
  std::string MIMEType() const;

 private:
  ::URL url_;
  long status_ = 0;
  SKHTTPHeaderFields headers_;
};
