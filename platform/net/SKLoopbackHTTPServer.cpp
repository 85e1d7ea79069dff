#include "platform/net/SKLoopbackHTTPServer.h"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/dispatch/Dispatch.h"
// Connection handlers and the accept loop block pool workers on sockets; the pool must count
// them as blocked so that the code under test still gets threads.
#include "platform/dispatch/DispatchBlockingScope.h"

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

}  // namespace

struct SKLoopbackHTTPServer::State {
  httplib::Server server;
  mutable std::mutex mutex;  // guards everything below
  std::condition_variable stopping;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::vector<Request> received;
  int port = 0;
  bool started = false;
  bool stopped = false;
  DispatchGroup listener;

  void answer(const httplib::Request& in, httplib::Response& out) {
    Request request;
    request.method = in.method;
    request.path = in.path;
    request.parameters.insert(in.params.begin(), in.params.end());
    for (const auto& [name, value] : in.headers) {
      auto it = request.headers.find(name);
      if (it == request.headers.end()) request.headers.emplace(name, value);
      else it->second += ", " + value;
    }
    request.body = in.body;
    Handler handler;
    {
      std::lock_guard lock(mutex);
      received.push_back(request);
      auto it = routes.find({in.method, in.path});
      if (it != routes.end()) handler = it->second;
    }
    if (!handler) {
      out.status = 404;
      out.set_content("not found", "text/plain");
      return;
    }
    Response response = handler(request);
    if (response.delaySeconds > 0) {
      std::unique_lock lock(mutex);
      stopping.wait_for(lock, std::chrono::duration<double>(response.delaySeconds), [this] { return stopped; });
    }
    out.status = response.status;
    for (const auto& [name, value] : response.headers) out.set_header(name, value);
    out.set_content(response.body, response.contentType.c_str());
  }
};

std::optional<std::string> SKLoopbackHTTPServer::Request::parameter(const std::string& name) const {
  auto it = parameters.find(name);
  if (it == parameters.end()) return std::nullopt;
  return it->second;
}

SKLoopbackHTTPServer::SKLoopbackHTTPServer() : state_(std::make_shared<State>()) {
  state_->server.new_task_queue = [] { return new DispatchTaskQueue; };
  // One request per connection: a kept-alive idle connection would hold up stop() for seconds.
  state_->server.set_keep_alive_max_count(1);
  auto* state = state_.get();
  auto handler = [state](const httplib::Request& in, httplib::Response& out) { state->answer(in, out); };
  state_->server.Get(".*", handler);
  state_->server.Post(".*", handler);
  state_->server.Put(".*", handler);
  state_->server.Patch(".*", handler);
  state_->server.Delete(".*", handler);
  state_->server.Options(".*", handler);
}

SKLoopbackHTTPServer::~SKLoopbackHTTPServer() { stop(); }

void SKLoopbackHTTPServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes[{method, path}] = std::move(handler);
}

void SKLoopbackHTTPServer::onReturn(const std::string& method, const std::string& path, Response response) {
  on(method, path, [response](const Request&) { return response; });
}

Result<void> SKLoopbackHTTPServer::start() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->started) return NSError(kSKPosixErrorDomain, EALREADY, "The loopback server was already started.");
    state_->started = true;
  }
  int port = state_->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return NSError(kSKPosixErrorDomain, EADDRNOTAVAIL, "No loopback port could be bound.");
  {
    std::lock_guard lock(state_->mutex);
    state_->port = port;
  }
  // The socket listens from here on: connections wait in its backlog until the loop accepts.
  auto state = state_;
  state_->listener.async(DispatchQueue::makeSerial("com.skanvo.net.loopback.listener"), [state] {
    DispatchBlockingScope blocking;
    state->server.listen_after_bind();
  });
  return {};
}

void SKLoopbackHTTPServer::stop() {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->started || state_->stopped) return;
    state_->stopped = true;
  }
  state_->stopping.notify_all();
  // stop() only takes effect once the loop runs; repeat until the listener block has ended.
  while (!state_->listener.wait(0.01)) state_->server.stop();
}

int SKLoopbackHTTPServer::port() const {
  std::lock_guard lock(state_->mutex);
  return state_->port;
}

URL SKLoopbackHTTPServer::URLForPath(const std::string& pathAndQuery) const {
  auto url = URL::URLWithString("http://127.0.0.1:" + std::to_string(port()) + pathAndQuery);
  return url ? *url : URL();
}

std::vector<SKLoopbackHTTPServer::Request> SKLoopbackHTTPServer::receivedRequests() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

std::size_t SKLoopbackHTTPServer::requestCountForPath(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  std::size_t count = 0;
  for (const auto& request : state_->received) count += request.path == path ? 1 : 0;
  return count;
}
