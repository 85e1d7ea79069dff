// platform/net/SKLoopbackHTTPServer.h — a plain-HTTP server on 127.0.0.1 for tests: routes by
// method and path, canned or computed answers, optional delays, and a record of every request.
// It listens on an ephemeral port from start() until stop() (or destruction).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/URL.h"
#include "platform/net/NSURLRequest.h"

class SKLoopbackHTTPServer {
 public:
  struct Request {
    std::string method;                                  // "GET", "POST", …
    std::string path;                                    // decoded, without the query
    std::multimap<std::string, std::string> parameters;  // decoded query parameters
    SKHTTPHeaderFields headers;
    std::string body;

    // The first value of query parameter `name`; nullopt when absent.
    std::optional<std::string> parameter(const std::string& name) const;
  };

  struct Response {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    SKHTTPHeaderFields headers;
    // Seconds to wait before answering; stop() cuts the wait short.
    double delaySeconds = 0;
  };

  using Handler = std::function<Response(const Request&)>;

  SKLoopbackHTTPServer();
  ~SKLoopbackHTTPServer();  // stops the server
  SKLoopbackHTTPServer(const SKLoopbackHTTPServer&) = delete;
  SKLoopbackHTTPServer& operator=(const SKLoopbackHTTPServer&) = delete;

  // Answers `method` requests for `path` (exact match, no query) with `handler`, replacing an
  // earlier handler. Requests without a handler get 404. Handlers run on the server's threads.
  void on(const std::string& method, const std::string& path, Handler handler);
  // Answers every `method` request for `path` with `response`.
  void onReturn(const std::string& method, const std::string& path, Response response);

  // Binds 127.0.0.1 on a port the system picks and starts answering. Fails with a POSIX-domain
  // error when no port can be bound, or when already started.
  Result<void> start();
  // Stops listening and waits for requests under way (cutting delays short). Safe to repeat.
  void stop();

  // The bound port (0 before start).
  int port() const;
  // "http://127.0.0.1:<port>" followed by `pathAndQuery` (which starts with "/").
  URL URLForPath(const std::string& pathAndQuery) const;

  // Every request received so far, in arrival order.
  std::vector<Request> receivedRequests() const;
  // How many requests for `path` arrived so far.
  std::size_t requestCountForPath(const std::string& path) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};
