/*
 * Builds WebDAV requests and turns the XML of a multistatus answer into a list of entries.
 * readMultistatus drives MultistatusReader, which collects the properties of one propstat at a
 * time and merges them into the current entry once that propstat is known to have succeeded. Its
 * date texts go through the fixed-width parsers here, which share digits() and dateOf() and report
 * bad input as nullopt, so an unreadable date leaves a property unset instead of failing the
 * listing.
 */
#include "platform/net/SKWebDAV.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/net/NSURLError.h"
#include "platform/net/SKXMLReader.h"

namespace SKWebDAV {

NSURLRequest makeRequest(const std::string& method, const URL& url, const std::optional<SKURLCredential>& credential,
                         double timeout, const SKHTTPHeaderFields& headers) {
  NSURLRequest request(url, timeout);
  request.setHTTPMethod(method);
  for (const auto& [name, value] : headers) request.setValueForHTTPHeaderField(value, name);
  // A credential that is present but empty is treated like none.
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

// Strips the indentation and line breaks a server may put around a value: "\n /a/ \n" gives "/a/",
// and blank text gives an empty string.
std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Properties wait in propstat_ because the status that decides whether they count may follow them.
// The end of a propstat merges or drops them, and the end of a response emits the entry.
class MultistatusReader : public SKXMLReaderDelegate {
 public:
  std::vector<Entry> entries;

  void didStartElement(const SKXMLName& name) override {
    Element element = davElement(name);
    // Each start tag discards the text gathered so far, so a value holds only characters that
    // follow the latest opening tag.
    text_.clear();
    capturing_ = element == Element::href || element == Element::status || element == Element::getcontentlength ||
                 element == Element::modificationdate || element == Element::getlastmodified ||
                 element == Element::displayname;
    if (element == Element::response) {
      current_ = Entry();
      inResponse_ = true;
    } else if (element == Element::propstat) {
      propstat_ = Entry();
      statusOK_ = false;
    } else if (element == Element::collection) {
      // An empty marker element: its presence is the value, so it is noted at the start tag and no
      // text is captured.
      propstat_.collection = true;
    }
  }

  void didEndElement(const SKXMLName& name) override {
    Element element = davElement(name);
    capturing_ = false;
    if (!inResponse_ || element == Element::other) return;
    std::string value = trimmed(text_);
    // The first non-empty href names the entry; later ones, such as those nested inside a
    // property, must not replace it.
    if (element == Element::href && current_.href.empty()) {
      current_.href = value;
    } else if (element == Element::status) {
      // Looks for a status code starting with 2 after a space: "HTTP/1.1 200 OK" matches,
      // "HTTP/1.1 404 Not Found" does not.
      statusOK_ = value.find(" 2") != std::string::npos;
    } else if (element == Element::getcontentlength) {
      char* end = nullptr;
      // strtoll sets errno on overflow but does not clear it on success, so an old value would
      // make a good length look bad.
      errno = 0;
      long long length = std::strtoll(value.c_str(), &end, 10);
      // Empty, negative, overflowing or partly numeric text ("12a") leaves the length unset, which
      // stays distinct from a length of 0.
      if (!value.empty() && end && *end == '\0' && errno == 0 && length >= 0) propstat_.contentLength = length;
    } else if (element == Element::modificationdate) {
      // Kept apart from propstat_.modified so that it can win over getlastmodified whichever of
      // the two comes first.
      modificationDate_ = parseUTCDate(value);
    } else if (element == Element::getlastmodified) {
      if (!propstat_.modified) propstat_.modified = parseHTTPDate(value);
    } else if (element == Element::displayname) {
      propstat_.displayName = value;
    } else if (element == Element::propstat) {
      // Across several successful propstats, the collection flag accumulates, the last length and
      // the last non-empty name win, and the first getlastmodified stays unless a modificationdate
      // overrides it.
      if (statusOK_) {
        current_.collection |= propstat_.collection;
        if (propstat_.contentLength) current_.contentLength = propstat_.contentLength;
        if (propstat_.modified && !current_.modified) current_.modified = propstat_.modified;
        if (!propstat_.displayName.empty()) current_.displayName = propstat_.displayName;
        if (modificationDate_) current_.modified = modificationDate_;
      }
      // Cleared after a failed propstat as well, or its date would leak into the next one.
      modificationDate_.reset();
    } else if (element == Element::response) {
      // Emitted even if no propstat succeeded; such an entry carries little more than its href.
      entries.push_back(std::move(current_));
      inResponse_ = false;
    }
    text_.clear();
  }

  void foundCharacters(std::string_view text) override {
    if (capturing_) text_.append(text);
  }

 private:
  enum class Element {
    other, response, propstat, href, status, collection, getcontentlength, modificationdate, getlastmodified,
    displayname
  };

  // `b` is lower case; the length is compared first, which settles most pairs.
  static bool sameIgnoringCase(const std::string& a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != b[i]) return false;
    }
    return true;
  }

  // Which DAV: element `name` is; `other` for the rest and for other namespaces.
  static Element davElement(const SKXMLName& name) {
    // Besides the real namespace, accepts an element whose prefix is "d" or "D" and for which the
    // reader gave no namespace.
    bool dav = name.namespaceURI == kDAVNamespace ||
               (name.namespaceURI.empty() && name.prefix.size() == 1 && (name.prefix[0] == 'd' || name.prefix[0] == 'D'));
    if (!dav) return Element::other;
    static constexpr std::pair<std::string_view, Element> kNames[] = {
        {"response", Element::response},       {"propstat", Element::propstat},
        {"href", Element::href},               {"status", Element::status},
        {"collection", Element::collection},   {"getcontentlength", Element::getcontentlength},
        {"modificationdate", Element::modificationdate}, {"getlastmodified", Element::getlastmodified},
        {"displayname", Element::displayname}};
    for (const auto& [text, element] : kNames)
      if (sameIgnoringCase(name.local, text)) return element;
    return Element::other;
  }

  bool capturing_ = false;

  // current_ is the entry being built for the response; propstat_ holds values not yet confirmed
  // by a status.
  Entry current_, propstat_;
  std::optional<NSDate> modificationDate_;
  bool inResponse_ = false;
  bool statusOK_ = false;
  std::string text_;
};

// Reads `count` digits at `text[at]`; -1 when they are not all digits.
int digits(const std::string& text, std::size_t at, std::size_t count) {
  // The -1 for short or non-numeric text needs no check by callers, since dateOf() refuses
  // negative fields.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian; Howard Hinnant's algorithm).
long long daysFromCivil(int year, int month, int day) {
  // Counts years from March, which puts the leap day at the end: January and February belong to
  // the year before. For 1970-01-01 that gives year 1969, era 4, yearOfEra 369, dayOfYear 306 and
  // dayOfEra 135080; 4 * 146097 + 135080 - 719468 is 0.
  year -= month <= 2;
  // Rounds down for negative years too: January of year 0 has become year -1 here, which belongs
  // to era -1 with yearOfEra 399.
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<long long>(era) * 146097 + dayOfEra - 719468;
}

std::optional<NSDate> dateOf(int year, int month, int day, int hour, int minute, int second) {
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60)
    return std::nullopt;
  long long seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return NSDate{static_cast<double>(seconds)};
}

}  // namespace

Result<std::vector<Entry>> readMultistatus(const PlistData& body) {
  MultistatusReader reader;
  auto read = SKXMLRead(body.data(), body.size(), reader);
  if (!read) return read.error();
  // The explicit move is needed because returning a member of a local object would otherwise copy
  // the vector.
  return std::move(reader.entries);
}

// Both forms have fixed widths; read by position (strptime, with its locale lookups, was most of
// the time a 2,000-entry listing took to read).
std::optional<NSDate> parseHTTPDate(const std::string& text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  // The length test comes first, so the fixed positions read below are in range.
  if (text.size() != 29 || text.compare(3, 2, ", ") != 0 || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':' || text.compare(25, 4, " GMT") != 0)
    return std::nullopt;
  bool knownDay = false;
  // The weekday has to be a known name but is not checked against the date.
  for (const char* day : kDays) knownDay |= text.compare(0, 3, day) == 0;
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (text.compare(8, 3, kMonths[m]) == 0) month = m + 1;
  if (!knownDay || month == 0) return std::nullopt;
  // The example above gives day 9075 and 31777 seconds into it, so 784111777.
  return dateOf(digits(text, 12, 4), month, digits(text, 5, 2), digits(text, 17, 2), digits(text, 20, 2),
                digits(text, 23, 2));
}

// Accepts just this whole-second UTC form; fractions of a second or a numeric offset give nullopt.
std::optional<NSDate> parseUTCDate(const std::string& text) {
  // "2026-12-19T05:47:01Z"
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
      text[19] != 'Z')
    return std::nullopt;
  return dateOf(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2), digits(text, 11, 2), digits(text, 14, 2),
                digits(text, 17, 2));
}

NSError statusError(long status) {
  // Each reason brings its own leading space, so 404 reads "(404 Not Found)" and an unlisted 418
  // reads "(418)".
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
  // Lets callers tell statuses apart without parsing the message; the value is decimal text, not a
  // number.
  error.userInfo["HTTPStatusCode"] = std::to_string(status);
  return error;
}

std::string withoutTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  // A path made up of slashes alone, "/" included, comes back empty.
  return path;
}

}  // namespace SKWebDAV
