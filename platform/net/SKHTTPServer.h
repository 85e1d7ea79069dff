// platform/net/SKHTTPServer.h — a small read-only HTTP server for the local network (the Wi-Fi
// download page): it answers GET and HEAD through one handler and refuses every other method with
// 405, on an address and port the caller names. Built on libmicrohttpd, opened when the first
// server starts (so the program's start does not load it and its TLS library).
//
// A few event loops (dispatch queues) watch the connections with epoll, each new connection
// going to one of them, so idle or slow connections cost a socket, never a thread: they are closed after `idleTimeoutSeconds`, and
// meanwhile the others are answered. Handlers run on a queue of at most `workers` operations;
// requests beyond that wait without holding a thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"

class SKHTTPServer {
 public:
  struct Request {
    std::string method;  // "GET" or "HEAD"
    std::string path;    // as sent: not percent-decoded, without the query string
  };

  struct Response {
    int status = 404;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;  // the answer, unless a file is given
    // A file answer: an open descriptor (the server closes it once sent) and its size. The file
    // may be unlinked or replaced meanwhile; what was open is sent whole.
    int fileDescriptor = -1;
    std::uint64_t fileSize = 0;
    std::vector<std::pair<std::string, std::string>> headers;

    static Response notFound();
    static Response text(int status, std::string body);
  };

  // Runs on a worker queue, several at once; it may wait for the main queue. `cancelled` turns
  // true once stop() begins: a handler waiting for something should give up then.
  using Handler = std::function<Response(const Request&, const std::function<bool()>& cancelled)>;

  // Answers that need no waiting (a page kept in memory, a refusal): runs on an event loop before
  // the request goes to a worker, and must not block; nullopt sends the request on to `Handler`.
  using QuickHandler = std::function<std::optional<Response>(const Request&)>;

  struct Limits {
    double idleTimeoutSeconds = 10;  // a connection silent for this long is closed
    unsigned workers = 8;            // handlers running at once
    unsigned loops = 4;              // event loops sending the answers (each a dispatch queue)
    unsigned maxConnections = 4096;  // more are refused at accept (lowered to the descriptor limit)
  };

  ~SKHTTPServer();  // stops the server
  SKHTTPServer(const SKHTTPServer&) = delete;
  SKHTTPServer& operator=(const SKHTTPServer&) = delete;

  // Listens on `address` (numeric IPv4 or IPv6 text; "0.0.0.0" is every IPv4 interface) and
  // `port` (0: one the system picks). Fails with a POSIX-domain error whose message names the
  // address and port when they cannot be bound (EADDRINUSE: taken by another program), and when
  // libmicrohttpd is missing or refuses to start.
  [[nodiscard]] static Result<std::unique_ptr<SKHTTPServer>> start(const std::string& address, int port,
                                                                   Handler handler, Limits limits,
                                                                   QuickHandler quick = nullptr);
  [[nodiscard]] static Result<std::unique_ptr<SKHTTPServer>> start(const std::string& address, int port,
                                                                   Handler handler) {
    return start(address, port, std::move(handler), Limits{});
  }

  // The bound port.
  int port() const;
  // The address listened on, as given.
  const std::string& address() const;

  // Stops accepting, cancels waiting handlers and waits for running ones, then closes every
  // connection. Called on the main thread it keeps running main-queue blocks meanwhile, so a
  // handler waiting for the main queue finishes instead of deadlocking. Safe to repeat.
  void stop();
  bool isRunning() const;

  struct State;

 private:
  explicit SKHTTPServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};
