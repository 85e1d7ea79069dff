#include "platform/net/SKWebDAV.h"

#include <time.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstring>

#include "platform/net/NSURLError.h"
#include "platform/net/SKXMLReader.h"

namespace SKWebDAV {

NSURLRequest makeRequest(const std::string& method, const URL& url, const std::optional<SKURLCredential>& credential,
                         double timeout, const SKHTTPHeaderFields& headers) {
  NSURLRequest request(url, timeout);
  request.setHTTPMethod(method);
  for (const auto& [name, value] : headers) request.setValueForHTTPHeaderField(value, name);
  if (credential && !credential->empty()) request.setCredential(credential);
  return request;
}

NSURLRequest makePropfind(const URL& url, const std::string& depth, const std::string& body,
                          const std::string& contentType, const std::optional<SKURLCredential>& credential,
                          double timeout) {
  NSURLRequest request =
      makeRequest("PROPFIND", url, credential, timeout, {{"Depth", depth}, {"Content-Type", contentType}});
  request.setHTTPBody(PlistData(body.begin(), body.end()));
  return request;
}

namespace {

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

class MultistatusReader : public SKXMLReaderDelegate {
 public:
  std::vector<Entry> entries;

  void didStartElement(const SKXMLName& name) override {
    std::string element = davName(name);
    text_.clear();
    if (element == "response") {
      current_ = Entry();
      inResponse_ = true;
    } else if (element == "propstat") {
      propstat_ = Entry();
      statusOK_ = false;
    } else if (element == "collection") {
      propstat_.collection = true;
    }
  }

  void didEndElement(const SKXMLName& name) override {
    std::string element = davName(name);
    if (!inResponse_) return;
    std::string value = trimmed(text_);
    if (element == "href" && current_.href.empty()) {
      current_.href = value;
    } else if (element == "status") {
      statusOK_ = value.find(" 2") != std::string::npos;
    } else if (element == "getcontentlength") {
      char* end = nullptr;
      errno = 0;
      long long length = std::strtoll(value.c_str(), &end, 10);
      if (!value.empty() && end && *end == '\0' && errno == 0 && length >= 0) propstat_.contentLength = length;
    } else if (element == "modificationdate") {
      modificationDate_ = parseUTCDate(value);
    } else if (element == "getlastmodified") {
      if (!propstat_.modified) propstat_.modified = parseHTTPDate(value);
    } else if (element == "displayname") {
      propstat_.displayName = value;
    } else if (element == "propstat") {
      if (statusOK_) {
        current_.collection |= propstat_.collection;
        if (propstat_.contentLength) current_.contentLength = propstat_.contentLength;
        if (propstat_.modified && !current_.modified) current_.modified = propstat_.modified;
        if (!propstat_.displayName.empty()) current_.displayName = propstat_.displayName;
        if (modificationDate_) current_.modified = modificationDate_;
      }
      modificationDate_.reset();
    } else if (element == "response") {
      entries.push_back(std::move(current_));
      inResponse_ = false;
    }
    text_.clear();
  }

  void foundCharacters(std::string_view text) override { text_.append(text); }

 private:
  // The DAV: element's local name in lower case; empty for elements of other namespaces.
  static std::string davName(const SKXMLName& name) {
    if (name.namespaceURI == kDAVNamespace) return lowered(name.local);
    if (name.namespaceURI.empty() && lowered(name.prefix) == "d") return lowered(name.local);
    return {};
  }

  Entry current_, propstat_;
  std::optional<NSDate> modificationDate_;
  bool inResponse_ = false;
  bool statusOK_ = false;
  std::string text_;
};

std::optional<NSDate> fromTm(std::tm& parts) {
  time_t seconds = ::timegm(&parts);
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  return NSDate{static_cast<double>(seconds)};
}

}  // namespace

Result<std::vector<Entry>> readMultistatus(const PlistData& body) {
  MultistatusReader reader;
  auto read = SKXMLRead(body.data(), body.size(), reader);
  if (!read) return read.error();
  return std::move(reader.entries);
}

std::optional<NSDate> parseHTTPDate(const std::string& text) {
  std::tm parts{};
  // strptime reads English day and month names in the C locale, which these dates always use.
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  if (!end || *end != '\0') return std::nullopt;
  return fromTm(parts);
}

std::optional<NSDate> parseUTCDate(const std::string& text) {
  std::tm parts{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
  if (!end || *end != '\0' || text.size() != 20) return std::nullopt;
  return fromTm(parts);
}

NSError statusError(long status) {
  const char* reason = "";
  switch (status) {
    case 400: reason = " Bad Request"; break;
    case 401: reason = " Unauthorized"; break;
    case 403: reason = " Forbidden"; break;
    case 404: reason = " Not Found"; break;
    case 405: reason = " Method Not Allowed"; break;
    case 409: reason = " Conflict"; break;
    case 412: reason = " Precondition Failed"; break;
    case 413: reason = " Content Too Large"; break;
    case 423: reason = " Locked"; break;
    case 500: reason = " Internal Server Error"; break;
    case 502: reason = " Bad Gateway"; break;
    case 503: reason = " Service Unavailable"; break;
    case 507: reason = " Insufficient Storage"; break;
    default: break;
  }
  NSError error(NSURLErrorDomain, NSURLErrorBadServerResponse,
                "The server refused the request (" + std::to_string(status) + reason + ").");
  error.userInfo["HTTPStatusCode"] = std::to_string(status);
  return error;
}

std::string withoutTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace SKWebDAV
