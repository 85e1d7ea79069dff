// HXCloud/testing/HXCloudWebDAVFake.h — a WebDAV server on 127.0.0.1 for tests, answering
// PROPFIND (Depth 0 and 1), MKCOL, PUT, GET and MOVE as RFC 4918 describes them, over an
// in-memory tree, behind HTTP Basic authorization of one user. One request per connection.
//
// (cpp-httplib, which the other loopback fakes use, refuses methods it does not know, such as
// PROPFIND and MKCOL, so this one reads HTTP itself.)
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HXCloudWebDAVFake {
 public:
  struct Request {
    std::string method;
    std::string path;  // decoded
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
  };

  // Serves the collection `root` ("/dav/") for `user` with `password`; starts listening at once.
  HXCloudWebDAVFake(std::string root, std::string user, std::string password);
  ~HXCloudWebDAVFake();
  HXCloudWebDAVFake(const HXCloudWebDAVFake&) = delete;
  HXCloudWebDAVFake& operator=(const HXCloudWebDAVFake&) = delete;

  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;
  // Adds a collection (decoded path ending in "/") or a file.
  void addCollection(const std::string& path);
  void addFile(const std::string& path, const std::string& content);
  // The content of a file; nullopt when there is none.
  std::optional<std::string> file(const std::string& path) const;
  bool hasCollection(const std::string& path) const;
  // Answers every request (only `method` ones when given) with `status` from now on (0: back to
  // normal).
  void failWith(int status, const std::string& method = "");
  std::vector<Request> requests() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
