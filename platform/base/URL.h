// platform/base/URL.h — a URL value: file URLs for local paths, and parsed network URLs.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class URL {
 public:
  URL() = default;

  // Parses an absolute URL string ("file:///a/b%20c", "https://host:8080/p?q#f").
  // Returns nullopt when the text has no scheme or is malformed.
  static std::optional<URL> URLWithString(const std::string& text);
  // A file URL for a local path; a relative path is made absolute against the working
  // directory. `isDirectory` adds the trailing slash the platform gives folder URLs.
  static URL fileURLWithPath(const std::string& path, bool isDirectory = false);

  bool isEmpty() const { return scheme_.empty(); }
  bool isFileURL() const { return scheme_ == "file"; }

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  std::optional<int> port() const { return port_; }
  const std::string& user() const { return user_; }
  // The decoded path, without a trailing slash (except for "/").
  std::string path() const;
  // The query text without "?", still percent-encoded; nullopt when the URL has none.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // The whole URL, percent-encoded as the platform prints it.
  std::string absoluteString() const;

  std::string lastPathComponent() const;
  std::string pathExtension() const;  // without the dot; empty when none
  bool hasDirectoryPath() const { return directory_; }

  URL URLByAppendingPathComponent(const std::string& component, bool isDirectory = false) const;
  URL URLByDeletingLastPathComponent() const;
  URL URLByAppendingPathExtension(const std::string& ext) const;
  URL URLByDeletingPathExtension() const;

  bool operator==(const URL& other) const { return absoluteString() == other.absoluteString(); }

  // Percent-encodes `text`, leaving the characters allowed in a URL path as they are.
  static std::string percentEncodePath(const std::string& text);
  // Percent-encodes `text` for a query value (RFC 3986 unreserved characters kept).
  static std::string percentEncodeQueryValue(const std::string& text);
  static std::string percentDecode(const std::string& text);

 private:
  std::string scheme_;
  std::string user_;
  std::string host_;
  std::optional<int> port_;
  std::string rawPath_;  // percent-decoded path as given, may end in '/'
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  bool directory_ = false;
};

template <>
struct std::hash<URL> {
  std::size_t operator()(const URL& u) const noexcept { return std::hash<std::string>{}(u.absoluteString()); }
};
