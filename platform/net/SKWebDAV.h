// platform/net/SKWebDAV.h — what every WebDAV client of the app sends and reads (RFC 4918), in one
// place: the requests (method, URL, credential, certificate check, time-out) and the reading of a
// multistatus reply. The cloud framework's WebDAV account and the sharing accounts both go
// through here, over the one HTTP client (NSURLSession) and the one XML reader (SKXMLReader).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/NSDate.h"
#include "platform/base/PlistValue.h"
#include "platform/net/NSURLRequest.h"

namespace SKWebDAV {

inline constexpr const char* kDAVNamespace = "DAV:";

// A request of `method` for `url`, answering challenges with `credential` when given, with the
// idle time-out `timeout` (seconds) and `headers`. The body, when any, is set by the caller.
NSURLRequest makeRequest(const std::string& method, const URL& url, const std::optional<SKURLCredential>& credential,
                         double timeout, const SKHTTPHeaderFields& headers = {});

// A PROPFIND of `url` with the header "Depth" `depth` ("0", "1") and the XML `body`, sent as
// "Content-Type" `contentType`.
NSURLRequest makePropfind(const URL& url, const std::string& depth, const std::string& body,
                          const std::string& contentType, const std::optional<SKURLCredential>& credential,
                          double timeout);

// One <response> of a multistatus reply: its href as written and the properties a client of the
// app reads, from the propstats the server answered with a 2xx status.
struct Entry {
  std::string href;
  bool collection = false;
  std::optional<std::int64_t> contentLength;
  // The Part's "modificationdate" when given, else the standard "getlastmodified"; UTC.
  std::optional<NSDate> modified;
  std::string displayName;
};

// The responses of the multistatus document `body`, in the reply's order. Element names are
// matched in the DAV: namespace whatever prefix declares it, without regard to case; a "D:"
// prefix that no declaration names is taken as DAV: (servers that leave it out). Elements of
// other namespaces are ignored. Fails when the body is not well-formed XML; a well-formed
// document without a multistatus gives no entries.
Result<std::vector<Entry>> readMultistatus(const PlistData& body);

// "Sat, 19 Dec 2026 05:47:01 GMT" (RFC 1123, always GMT) and "2026-12-19T05:47:01Z" (the literal
// Z: UTC); nullopt for any other text.
std::optional<NSDate> parseHTTPDate(const std::string& text);
std::optional<NSDate> parseUTCDate(const std::string& text);

// True for the 2xx answers.
inline bool isSuccess(long status) { return status >= 200 && status < 300; }

// The error a refused request reports: NSURLErrorDomain NSURLErrorBadServerResponse with the
// status in userInfo["HTTPStatusCode"] and a message naming it ("The server refused the
// request (403 Forbidden).").
NSError statusError(long status);

// `path` without any "/" at its end ("/" becomes "").
std::string withoutTrailingSlashes(std::string path);

}  // namespace SKWebDAV
