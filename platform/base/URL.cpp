/*
 * Splits URL text into scheme, user, host, port, path, query and fragment, builds file URLs from
 * local paths, and prints either back as text. The path and user are held percent-decoded and
 * encoded again by absoluteString, while query and fragment stay exactly as given. The derived-URL
 * methods copy the object and edit the decoded path. A trailing slash is kept in rawPath_ for
 * folders but removed by path(), which the component and extension methods start from.
 */
#include "platform/base/URL.h"

#include <cctype>
#include <filesystem>

namespace {

bool isUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// RFC 3986 pchar plus "/": what the platform leaves unescaped in a URL path.
bool isPathAllowed(unsigned char c) {
  if (isUnreserved(c)) return true;
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case ';': case '=': case ':': case '@': case '/':
      return true;
    default:
      return false;
  }
}

// Works byte by byte, so each byte of a UTF-8 character gets its own escape: "ü" is C3 BC and
// becomes "%C3%BC". The unsigned char keeps such bytes from turning negative before the shift and
// the ctype calls.
std::string encode(const std::string& text, bool (*allowed)(unsigned char)) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (allowed(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string URL::percentEncodePath(const std::string& text) { return encode(text, isPathAllowed); }

std::string URL::percentEncodeQueryValue(const std::string& text) { return encode(text, isUnreserved); }

// A '%' without two hex digits after it is copied as it stands, so "100%" and "%2G" come back
// unchanged. A '+' is not turned into a space.
std::string URL::percentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<URL> URL::URLWithString(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  URL url;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = text[i];
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.') || (i == 0 && !std::isalpha(c))) return std::nullopt;
    url.scheme_ += static_cast<char>(std::tolower(c));
  }
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;  // spaces and controls must be escaped
  }
  std::string rest = text.substr(colon + 1);
  // The fragment is cut off before the query because it may itself contain '?': "p#b?c" has the
  // fragment "b?c" and no query.
  if (auto hash = rest.find('#'); hash != std::string::npos) {
    url.fragment_ = rest.substr(hash + 1);
    rest.resize(hash);
  }
  if (auto q = rest.find('?'); q != std::string::npos) {
    url.query_ = rest.substr(q + 1);
    rest.resize(q);
  }
  if (rest.rfind("//", 0) == 0) {
    rest.erase(0, 2);
    auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    rest = slash == std::string::npos ? "" : rest.substr(slash);
    if (auto at = authority.rfind('@'); at != std::string::npos) {
      url.user_ = percentDecode(authority.substr(0, at));
      authority.erase(0, at + 1);
    }
    // The port follows the last ':' outside an IPv6 literal's brackets.
    auto close = authority.find(']');
    auto portColon = authority.rfind(':');
    // In "[::1]" the last ':' is at 2, before the ']' at 4, so there is no port; in "[::1]:8080"
    // it is at 5 and starts one.
    if (portColon != std::string::npos && (close == std::string::npos || portColon > close)) {
      std::string port = authority.substr(portColon + 1);
      authority.resize(portColon);
      if (!port.empty()) {
        // Five digits at most keep std::stoi from overflowing; values such as 99999 get past this
        // and fail the range check below.
        if (port.size() > 5) return std::nullopt;
        for (char c : port)
          if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        int value = std::stoi(port);
        if (value > 65535) return std::nullopt;
        url.port_ = value;
      }
    }
    url.host_ = authority;
  }
  url.directory_ = !rest.empty() && rest.back() == '/';
  url.rawPath_ = percentDecode(rest);
  return url;
}

URL URL::fileURLWithPath(const std::string& path, bool isDirectory) {
  URL url;
  url.scheme_ = "file";
  // An empty path means the working directory: "." made absolute normalizes to a path ending in
  // '/', which also marks it as a directory.
  std::filesystem::path p(path.empty() ? "." : path);
  if (p.is_relative()) p = std::filesystem::absolute(p);
  // Normalizing is purely textual: "/tmp/a/../b" becomes "/tmp/b" without looking at the disk or
  // resolving links.
  std::string s = p.lexically_normal().string();
  if (s.size() > 1 && s.back() == '/') {
    s.pop_back();
    isDirectory = true;
  }
  url.directory_ = isDirectory && s != "/";
  url.rawPath_ = url.directory_ ? s + "/" : s;
  return url;
}

std::string URL::path() const {
  std::string p = rawPath_;
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string URL::absoluteString() const {
  if (scheme_.empty()) return {};
  std::string out = scheme_ + ":";
  if (isFileURL() || !host_.empty()) {
    out += "//";
    if (!user_.empty()) out.append(encode(user_, isUnreserved)).append("@");
    out += host_;
    if (port_) out.append(":").append(std::to_string(*port_));
  }
  out += percentEncodePath(rawPath_);
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string URL::lastPathComponent() const {
  std::string p = path();
  if (p == "/") return p;
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string URL::pathExtension() const {
  std::string name = lastPathComponent();
  auto dot = name.rfind('.');
  // A leading dot or a final dot does not start an extension: ".profile" and "a." have none, and
  // "a.tar.gz" has "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

// Query and fragment are carried over to the new URL, unlike in URLByDeletingLastPathComponent,
// which clears them.
URL URL::URLByAppendingPathComponent(const std::string& component, bool isDirectory) const {
  URL url = *this;
  std::string p = path();
  if (p.empty() || p.back() != '/') p += '/';
  p += component;
  url.directory_ = isDirectory;
  url.rawPath_ = isDirectory ? p + "/" : p;
  return url;
}

URL URL::URLByDeletingLastPathComponent() const {
  URL url = *this;
  std::string p = path();
  auto slash = p.rfind('/');
  // A slash at 0 means the parent is the root, so "/tmp" gives "/", and the root is its own
  // parent.
  std::string parent = slash == std::string::npos || slash == 0 ? "/" : p.substr(0, slash);
  url.directory_ = parent != "/";
  url.rawPath_ = parent == "/" ? parent : parent + "/";
  url.query_.reset();
  url.fragment_.reset();
  return url;
}

URL URL::URLByAppendingPathExtension(const std::string& ext) const {
  URL url = *this;
  url.rawPath_ = path() + "." + ext;
  url.directory_ = false;
  return url;
}

URL URL::URLByDeletingPathExtension() const {
  std::string ext = pathExtension();
  if (ext.empty()) return *this;
  URL url = *this;
  std::string p = path();
  // The extra 1 is the dot: "/tmp/x.pdf" has 10 characters, less 3 and 1 leaves "/tmp/x".
  url.rawPath_ = p.substr(0, p.size() - ext.size() - 1);
  url.directory_ = false;
  return url;
}
