/*
 * Serves routed answers on a loopback port: start() loads the engine module, binds and hands the
 * blocking listen() to a serial queue, and requests then arrive at State::answer on the engine's
 * threads. Routes, the request record and the start and stop flags live in State under one mutex,
 * which is released before a handler runs. stop() sets the flag that ends delays, then waits for
 * the listener block to finish. A server that was started and stopped cannot be started again,
 * while routes may be added before or during its run.
 */
#include "platform/net/SKLoopbackHTTPServer.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/base/SKRuntimeLibrary.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/SKLoopbackHTTPEngine.h"

namespace {

using MakeFunction = SKLoopbackHTTPEngine*(const SKLoopbackHTTPEngine::Answer*);

// The server module's entry point, or why it cannot be had; loaded once and never unloaded
// (servers may still be stopping as the process ends).
Result<MakeFunction*> engineMaker() {
  // The static also remembers a failed load, so later starts get the same error without another
  // try.
  static const auto module =
      SKLoadModuleEntry<MakeFunction>(kSKLoopbackHTTPEngineModuleName, "The loopback server", kSKLoopbackHTTPEngineMakeSymbol);
  if (!module.function) return NSError(kSKPosixErrorDomain, ELIBACC, module.failure);
  return module.function;
}

}  // namespace

struct SKLoopbackHTTPServer::State {
  std::unique_ptr<SKLoopbackHTTPEngine> engine;  // set once by start(), before the listener runs
  mutable std::mutex mutex;  // guards everything below
  std::condition_variable stopping;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::vector<Request> received;
  int port = 0;
  bool started = false;
  bool stopped = false;
  // Holds the block running listen(); the group being empty is how stop() knows that the loop has
  // returned.
  DispatchGroup listener;

  Response answer(const Request& request) {
    // Copied out under the lock and called without it, so a handler may itself call on() or
    // receivedRequests() without deadlocking on the mutex.
    Handler handler;
    {
      std::lock_guard lock(mutex);
      // Recorded before the lookup, so requests that end in 404 are counted too.
      received.push_back(request);
      auto it = routes.find({request.method, request.path});
      if (it != routes.end()) handler = it->second;
    }
    if (!handler) {
      Response missing;
      missing.status = 404;
      missing.body = "not found";
      missing.contentType = "text/plain";
      return missing;
    }
    Response response = handler(request);
    if (response.delaySeconds > 0) {
      std::unique_lock lock(mutex);
      // The wait releases the mutex, so other requests proceed meanwhile. If stop() has already
      // set the flag, the predicate holds at once and there is no delay.
      stopping.wait_for(lock, std::chrono::duration<double>(response.delaySeconds), [this] { return stopped; });
    }
    return response;
  }
};

std::optional<std::string> SKLoopbackHTTPServer::Request::parameter(const std::string& name) const {
  auto it = parameters.find(name);
  if (it == parameters.end()) return std::nullopt;
  return it->second;
}

SKLoopbackHTTPServer::SKLoopbackHTTPServer() : state_(std::make_shared<State>()) {}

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
    // Tested and set under one lock, so of two simultaneous calls just one goes on to bind.
    if (state_->started) return NSError(kSKPosixErrorDomain, EALREADY, "The loopback server was already started.");
    state_->started = true;
  }
  auto make = engineMaker();
  if (!make) return make.error();
  auto* state = state_.get();
  const SKLoopbackHTTPEngine::Answer answer = [state](const Request& request) { return state->answer(request); };
  std::unique_ptr<SKLoopbackHTTPEngine> engine((*make)(&answer));
  int port = engine->bind();
  if (port <= 0) return NSError(kSKPosixErrorDomain, EADDRNOTAVAIL, "No loopback port could be bound.");
  {
    std::lock_guard lock(state_->mutex);
    state_->engine = std::move(engine);
    state_->port = port;
  }
  // The socket listens from here on: connections wait in its backlog until the loop accepts.
  auto kept = state_;
  // The block owns a share of State, which keeps the engine alive until listen() returns.
  state_->listener.async(DispatchQueue::makeSerial("com.skanvo.net.loopback.listener"), [kept] { kept->engine->listen(); });
  return {};
}

void SKLoopbackHTTPServer::stop() {
  SKLoopbackHTTPEngine* engine = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->started || state_->stopped) return;
    state_->stopped = true;
    // Null when start() failed before storing an engine; the group is then empty and the loop
    // below has nothing to stop.
    engine = state_->engine.get();
  }
  state_->stopping.notify_all();
  // The engine's stop() only takes effect once the loop runs; repeat until the listener block
  // has ended.
  while (!state_->listener.wait(0.01))
    if (engine) engine->stop();
}

int SKLoopbackHTTPServer::port() const {
  std::lock_guard lock(state_->mutex);
  return state_->port;
}

URL SKLoopbackHTTPServer::URLForPath(const std::string& pathAndQuery) const {
  auto url = URL::URLWithString("http://127.0.0.1:" + std::to_string(port()) + pathAndQuery);
  // Text that does not parse gives a default URL rather than an error.
  return url ? *url : URL();
}

std::vector<SKLoopbackHTTPServer::Request> SKLoopbackHTTPServer::receivedRequests() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

std::size_t SKLoopbackHTTPServer::requestCountForPath(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  std::size_t count = 0;
  // The method is not compared: a GET and a POST to the same path count as two.
  for (const auto& request : state_->received) count += request.path == path ? 1 : 0;
  return count;
}
