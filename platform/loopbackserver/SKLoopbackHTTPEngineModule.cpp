// platform/loopbackserver/SKLoopbackHTTPEngineModule.cpp — the loopback server module:
// cpp-httplib's server behind SKLoopbackHTTPEngine (platform/net/SKLoopbackHTTPEngine.h).
#include <httplib.h>

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
// Connection handlers and the accept loop block pool workers on sockets; the pool must count
// them as blocked so that the code under test still gets threads.
#include "platform/dispatch/DispatchBlockingScope.h"
#include "platform/net/SKLoopbackHTTPEngine.h"

namespace {

// Runs cpp-httplib's connection tasks on the dispatch pool instead of threads of its own.
class DispatchTaskQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    group_.async(queue_, [fn = std::move(fn)] {
      DispatchBlockingScope blocking;
      fn();
    });
  }
  void shutdown() override { group_.wait(-1); }

 private:
  DispatchQueuePtr queue_ = DispatchQueue::makeConcurrent("com.skanvo.net.loopback.connections");
  DispatchGroup group_;
};

class HTTPLibEngine : public SKLoopbackHTTPEngine {
 public:
  explicit HTTPLibEngine(Answer answer) : answer_(std::move(answer)) {
    server_.new_task_queue = [] { return new DispatchTaskQueue; };
    // One request per connection: a kept-alive idle connection would hold up stop() for seconds.
    server_.set_keep_alive_max_count(1);
    auto handler = [this](const httplib::Request& in, httplib::Response& out) { respond(in, out); };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Patch(".*", handler);
    server_.Delete(".*", handler);
    server_.Options(".*", handler);
  }

  int bind() override { return std::max(0, server_.bind_to_any_port("127.0.0.1")); }
  void listen() override {
    DispatchBlockingScope blocking;
    server_.listen_after_bind();
  }
  void stop() override { server_.stop(); }

 private:
  void respond(const httplib::Request& in, httplib::Response& out) {
    SKLoopbackHTTPServer::Request request;
    request.method = in.method;
    request.path = in.path;
    request.parameters.insert(in.params.begin(), in.params.end());
    for (const auto& [name, value] : in.headers) {
      auto it = request.headers.find(name);
      if (it == request.headers.end()) request.headers.emplace(name, value);
      else it->second += ", " + value;
    }
    request.body = in.body;
    SKLoopbackHTTPServer::Response response = answer_(request);
    out.status = response.status;
    for (const auto& [name, value] : response.headers) out.set_header(name, value);
    out.set_content(response.body, response.contentType.c_str());
  }

  Answer answer_;
  httplib::Server server_;
};

}  // namespace

extern "C" SKLoopbackHTTPEngine* SKLoopbackHTTPEngineMake(const SKLoopbackHTTPEngine::Answer* answer) {
  return new HTTPLibEngine(*answer);
}
