/*
 * Serves GET and HEAD requests with libmicrohttpd, driven by event loops of its own and a queue of
 * workers. start() binds one listening socket, creates a daemon for each loop on a descriptor of
 * that socket, and only then sets the loops running. A request enters access() on a loop's thread,
 * which answers it through the quick handler or suspends the connection and passes the request to
 * a worker. The worker stores its answer in the request's Call, resumes the connection and wakes
 * the loop, so that access() runs again and sends it. stop() goes the other way: cancel, let the
 * workers finish, end the loops, then stop the daemons.
 */
#include "platform/net/SKHTTPServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/base/SKRuntimeLibrary.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/DispatchBlockingScope.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/dispatch/NSOperationQueue.h"

namespace {

// libmicrohttpd's functions, looked up once; the library is never closed.
struct MHD {
  decltype(&::MHD_start_daemon) startDaemon = nullptr;
  decltype(&::MHD_stop_daemon) stopDaemon = nullptr;
  decltype(&::MHD_run) run = nullptr;
  decltype(&::MHD_get_timeout) getTimeout = nullptr;
  decltype(&::MHD_get_daemon_info) daemonInfo = nullptr;
  decltype(&::MHD_create_response_from_buffer) responseFromBuffer = nullptr;
  decltype(&::MHD_create_response_from_callback) responseFromCallback = nullptr;
  decltype(&::MHD_add_response_header) addHeader = nullptr;
  decltype(&::MHD_queue_response) queueResponse = nullptr;
  decltype(&::MHD_destroy_response) destroyResponse = nullptr;
  decltype(&::MHD_suspend_connection) suspend = nullptr;
  decltype(&::MHD_resume_connection) resume = nullptr;
  // Empty when the library and its functions were found; otherwise start() returns this text as
  // its error before it uses a pointer.
  std::string failure;
};

const MHD& mhd() {
  static const MHD loaded = [] {
    MHD m;
    SKRuntimeLibrary library("libmicrohttpd.so.12", "The HTTP server library (libmicrohttpd)");
    library.find(m.startDaemon, "MHD_start_daemon");
    library.find(m.stopDaemon, "MHD_stop_daemon");
    library.find(m.run, "MHD_run");
    library.find(m.getTimeout, "MHD_get_timeout");
    library.find(m.daemonInfo, "MHD_get_daemon_info");
    library.find(m.responseFromBuffer, "MHD_create_response_from_buffer");
    library.find(m.responseFromCallback, "MHD_create_response_from_callback");
    library.find(m.addHeader, "MHD_add_response_header");
    library.find(m.queueResponse, "MHD_queue_response");
    library.find(m.destroyResponse, "MHD_destroy_response");
    library.find(m.suspend, "MHD_suspend_connection");
    library.find(m.resume, "MHD_resume_connection");
    m.failure = library.failure();
    return m;
  }();
  return loaded;
}

// One request in flight; freed when libmicrohttpd is done with its connection.
struct Call {
  SKHTTPServer::Request request;
  SKHTTPServer::Response response;
  // Touched on the loop's thread only: it keeps a repeated access() call from handing the same
  // request to a second worker.
  bool dispatched = false;
  // Publishes `response` from the worker to the loop: it is set only after the response is
  // complete, and the loop reads the response only once it sees true.
  std::atomic<bool> ready{false};
};

}  // namespace

SKHTTPServer::Response SKHTTPServer::Response::notFound() { return text(404, "Not Found\n"); }

SKHTTPServer::Response SKHTTPServer::Response::text(int status, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

struct SKHTTPServer::State {
  Handler handler;
  QuickHandler quick;
  std::string address;
  int port = 0;
  // One event loop per daemon; the daemons share the listening socket, and the kernel hands
  // each new connection to one of them.
  struct Loop {
    State* state = nullptr;
    MHD_Daemon* daemon = nullptr;  // set before the loop starts, stopped after it ended
    int wake = -1;  // eventfd: a handler finished (libmicrohttpd's own wake-up does not reach an outside loop)
    // Adds one to the eventfd's counter, which makes the poll in run() return. Several wake-ups
    // before the next read merge into one, which is enough because a turn of the loop handles
    // everything that is due.
    void wakeLoop() const {
      const std::uint64_t one = 1;
      (void)!::write(wake, &one, sizeof one);
    }
    void run();
  };
  std::vector<std::unique_ptr<Loop>> loops;
  // Tells handlers to give up and turns requests not yet handled into 503 answers. The loops keep
  // turning meanwhile, since they still have to send those answers; `loopStop` ends them later.
  std::atomic<bool> cancelled{false};
  std::atomic<bool> loopStop{false};
  std::atomic<bool> running{false};
  std::mutex stopMutex;  // one stop() at a time
  std::unique_ptr<NSOperationQueue> workers;
  DispatchGroup loop;

  // Builds the library's response and queues it on the connection. A file descriptor in the
  // response takes precedence over its body, and this function takes over the descriptor: it is
  // closed when the library frees the response, or at once if none could be created.
  static MHD_Result queue(MHD_Connection* connection, const Response& response) {
    const MHD& m = mhd();
    MHD_Response* out = nullptr;
    if (response.fileDescriptor >= 0) {
      // Read in large blocks: libmicrohttpd's own file answers go 4 KB at a time, one turn of the
      // event loop each, which makes a download of a few megabytes cost tens of milliseconds.
      auto* fd = new int(response.fileDescriptor);
      out = m.responseFromCallback(response.fileSize, kFileBlockSize, &State::readFile, fd, &State::closeFile);
      if (!out) closeFile(fd);
    } else {
      // The bytes are copied because the response may be a local of access() and be gone before
      // the library has sent it.
      out = m.responseFromBuffer(response.body.size(), const_cast<char*>(response.body.data()), MHD_RESPMEM_MUST_COPY);
    }
    if (!out) return MHD_NO;
    m.addHeader(out, "Content-Type", response.contentType.c_str());
    for (const auto& [name, value] : response.headers) m.addHeader(out, name.c_str(), value.c_str());
    const MHD_Result queued = m.queueResponse(connection, static_cast<unsigned>(response.status), out);
    // Drops only this function's reference; a queued response stays alive until the connection has
    // finished with it.
    m.destroyResponse(out);
    return queued;
  }

  // libmicrohttpd calls this several times for one request, and `slot` carries the Call between
  // the calls. The first call only creates it, further calls drop any body, and a later one
  // answers or dispatches. Returning MHD_YES without queuing a response means that the request is
  // to continue.
  static MHD_Result access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                           const char* /*version*/, const char* /*upload*/, size_t* uploadSize, void** slot) {
    auto* loop = static_cast<Loop*>(cls);
    State* state = loop->state;
    auto* call = static_cast<Call*>(*slot);
    if (!call) {
      const std::string verb = method ? method : "";
      // Refused before a Call exists, so `slot` stays null and completed() has nothing to free.
      if (verb != "GET" && verb != "HEAD") {
        Response refused = Response::text(405, "Method Not Allowed\n");
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return queue(connection, refused);
      }
      call = new Call;
      call->request.method = verb;
      call->request.path = url ? url : "";
      *slot = call;
      return MHD_YES;
    }
    if (*uploadSize != 0) {  // a body nobody asked for is read and dropped
      *uploadSize = 0;
      return MHD_YES;
    }
    // The second visit, after a worker finished and resumed the connection.
    if (call->ready.load()) return queue(connection, call->response);
    if (call->dispatched) return MHD_YES;
    // Runs on the loop's own thread, so the other connections of this loop wait while it does. An
    // empty result passes the request on to the workers.
    if (state->quick && !state->cancelled.load())
      if (auto answer = state->quick(call->request)) return queue(connection, *answer);
    call->dispatched = true;
    // Suspended before the worker is started, so that the resume cannot come first. Until then the
    // library neither calls access() for this connection nor times it out, which keeps `call`
    // valid for the worker.
    mhd().suspend(connection);
    state->workers->addOperationWithBlock([state, loop, call, connection] {
      Response answer;
      {
        DispatchBlockingScope blocking;
        // The flag is checked when the operation starts, so requests still waiting at stop() get a
        // 503 without entering the handler. A handler already running can poll the function it is
        // given.
        answer = state->cancelled.load() ? Response::text(503, "Service Unavailable\n")
                                         : state->handler(call->request, [state] { return state->cancelled.load(); });
      }
      call->response = std::move(answer);
      // The order matters: with the resume first, access() could find the request dispatched but
      // not ready and return without an answer. The wake-up comes last, so that the loop finds the
      // connection already resumed.
      call->ready.store(true);
      mhd().resume(connection);
      loop->wakeLoop();
    });
    return MHD_YES;
  }

  static constexpr size_t kFileBlockSize = 256 * 1024;

  // Reads at the position the library asks for, leaving the descriptor's own offset alone. A short
  // read is fine, as the library asks again from where it ended; zero bytes end the stream and an
  // error breaks off the answer.
  static ssize_t readFile(void* cls, uint64_t position, char* buffer, size_t max) {
    const ssize_t n = ::pread(*static_cast<int*>(cls), buffer, max, static_cast<off_t>(position));
    if (n > 0) return n;
    return n == 0 ? MHD_CONTENT_READER_END_OF_STREAM : MHD_CONTENT_READER_END_WITH_ERROR;
  }
  // The library's free callback for file responses; it releases both the descriptor and the heap
  // cell that queue() made to carry it.
  static void closeFile(void* cls) {
    auto* fd = static_cast<int*>(cls);
    ::close(*fd);
    delete fd;
  }

  // Called when a request ends, whether it was answered or broken off. The slot is null for a
  // refused method, and deleting null does nothing.
  static void completed(void* /*cls*/, MHD_Connection* /*connection*/, void** slot, MHD_RequestTerminationCode) {
    delete static_cast<Call*>(*slot);
    *slot = nullptr;
  }

  // Keeps the path as sent: the handler decodes it itself, after splitting it.
  static size_t keepEscapes(void* /*cls*/, MHD_Connection* /*connection*/, char* text) { return std::strlen(text); }

  // Must not run while a loop is still using its daemon: start() calls it before any loop is set
  // running, stop() after all have ended. Entries that are only half set up are accepted, and
  // cleared fields make a second pass harmless.
  static void closeLoops(std::vector<std::unique_ptr<Loop>>& loops) {
    for (auto& loop : loops) {
      if (loop->daemon) mhd().stopDaemon(loop->daemon);  // closes its listening descriptor
      if (loop->wake >= 0) ::close(loop->wake);
      loop->daemon = nullptr;
      loop->wake = -1;
    }
  }
};

// Waits for the daemon's sockets (its epoll descriptor), a finished handler or the next
// timeout, then lets the daemon do what is due; until stop().
void SKHTTPServer::State::Loop::run() {
  const MHD& m = mhd();
  const MHD_DaemonInfo* info = m.daemonInfo(daemon, MHD_DAEMON_INFO_EPOLL_FD);
  // If the library gives no descriptor, -1 makes poll() skip that entry, and the loop then turns
  // on wake-ups and timeouts alone.
  const int epoll = info ? info->epoll_fd : -1;
  while (!state->loopStop.load()) {
    MHD_UNSIGNED_LONG_LONG due = 0;
    int ms = 500;
    // The wait is the library's next deadline, capped at 500 ms: 30 stays 30, 12000 becomes 500.
    // With no deadline pending, 500 is used.
    if (m.getTimeout(daemon, &due) == MHD_YES) ms = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(due, 500));
    pollfd fds[2] = {{epoll, POLLIN, 0}, {wake, POLLIN, 0}};
    // Reading resets the eventfd's counter; left unread, it would make every following poll return
    // at once.
    if (::poll(fds, 2, ms) > 0 && (fds[1].revents & POLLIN)) {
      std::uint64_t count;
      (void)!::read(wake, &count, sizeof count);
    }
    // Runs after a plain timeout too, because the library closes idle connections only when it is
    // given a turn.
    m.run(daemon);
  }
}

namespace {

// A listening socket on `address`:`port`, or why there is none.
Result<int> listenOn(const std::string& address, int port, int* boundPort) {
  // Used in error messages; an IPv6 address gets brackets to set it apart from the port, as in
  // "[::1]:8080".
  const std::string where = (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" +
                            std::to_string(port);
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  // The address is tried as IPv4 and then as IPv6. Host names are not resolved, so "localhost" is
  // refused with EINVAL.
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage); ::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in);
  } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
             ::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in6);
    family = AF_INET6;
  } else {
    return NSError(kSKPosixErrorDomain, EINVAL, "'" + address + "' is not a numeric IPv4 or IPv6 address.");
  }
  // The casts to 16 bits above may already have cut the port down, but an out-of-range one returns
  // here, before the address is used.
  if (port < 0 || port > 65535) return NSError(kSKPosixErrorDomain, EINVAL, "The port must lie between 0 and 65535.");
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return NSError(kSKPosixErrorDomain, errno, std::string("No socket: ") + std::strerror(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Keeps an IPv6 socket to IPv6, so that listening on "::" does not take the IPv4 port as well.
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 1024) != 0) {
    // Saved first, because close() may overwrite errno.
    const int code = errno;
    ::close(fd);
    const std::string why = code == EADDRINUSE ? "is in use by another program"
                          : code == EADDRNOTAVAIL ? "is not an address of this machine"
                          : code == EACCES ? "may not be used by this user"
                                           : std::string("cannot be listened on: ") + std::strerror(code);
    return NSError(kSKPosixErrorDomain, code, where + " " + why + ".");
  }
  // For port 0 the system picks a free port, so the real number is read back from the socket;
  // port() reports this one.
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  *boundPort = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return fd;
}

}  // namespace

SKHTTPServer::SKHTTPServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

SKHTTPServer::~SKHTTPServer() { stop(); }

// Everything that can fail happens before the loops are set running, so an error return has no
// thread to wait for.
Result<std::unique_ptr<SKHTTPServer>> SKHTTPServer::start(const std::string& address, int port, Handler handler,
                                                          Limits limits, QuickHandler quick) {
  const MHD& m = mhd();
  if (!m.failure.empty()) return NSError(kSKPosixErrorDomain, ELIBACC, m.failure);
  auto state = std::make_shared<State>();
  state->handler = std::move(handler);
  state->quick = std::move(quick);
  state->address = address;
  auto fd = listenOn(address, port, &state->port);
  if (!fd) return fd.error();

  // Each connection holds a descriptor: stay clear of the process's limit, so a flood of
  // connections is refused at accept instead of starving the program's own files.
  rlimit files{};
  unsigned maxConnections = limits.maxConnections;
  // Keeps 96 descriptors back for the rest of the program: a limit of 1024 allows at most 928
  // connections. With a limit of 128 or less, the ceiling is 32.
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    maxConnections = std::min<unsigned>(maxConnections, files.rlim_cur > 128 ? unsigned(files.rlim_cur - 96) : 32);
  // Rounded to whole seconds, so 2.6 becomes 3. The minimum of 1 matters because libmicrohttpd
  // takes 0 to mean no timeout at all.
  const unsigned timeout = std::max(1u, static_cast<unsigned>(limits.idleTimeoutSeconds + 0.5));
  const unsigned loops = std::max(1u, limits.loops);

  state->workers = std::make_unique<NSOperationQueue>("com.skanvo.net.httpserver.workers");
  state->workers->setMaxConcurrentOperationCount(std::max(1u, limits.workers));
  for (unsigned i = 0; i < loops; ++i) {
    // Allocated on the heap because its address goes to the daemon as the callback argument and
    // has to stay valid while the vector grows.
    auto loop = std::make_unique<State::Loop>();
    loop->state = state.get();
    // Every daemon closes its own listening descriptor when stopped: each gets a duplicate.
    const int listening = i == 0 ? *fd : ::fcntl(*fd, F_DUPFD_CLOEXEC, 0);
    // Non-blocking, so that neither a wake-up nor the read in run() can hold up its thread.
    loop->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listening >= 0 && loop->wake >= 0)
      loop->daemon = m.startDaemon(
          MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &State::access, loop.get(),
          MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listening), MHD_OPTION_CONNECTION_TIMEOUT, timeout,
          MHD_OPTION_CONNECTION_LIMIT, std::max(16u, maxConnections / loops), MHD_OPTION_NOTIFY_COMPLETED,
          &State::completed, nullptr, MHD_OPTION_UNESCAPE_CALLBACK, &State::keepEscapes, nullptr, MHD_OPTION_END);
    const bool started = loop->daemon != nullptr;
    if (!started && listening >= 0 && (i > 0 || state->loops.empty())) ::close(listening);
    // Added even when its daemon did not start, so that closeLoops() also closes its eventfd along
    // with the daemons started before it.
    state->loops.push_back(std::move(loop));
    if (!started) {
      State::closeLoops(state->loops);
      return NSError(kSKPosixErrorDomain, EIO, "The HTTP server did not start on " + address + ".");
    }
  }
  state->running = true;
  // Each loop's block shares ownership of the State, so the raw Loop pointer it uses stays valid
  // until run() returns.
  auto kept = state;
  for (auto& loop : state->loops) {
    State::Loop* running = loop.get();
    state->loop.async(DispatchQueue::makeSerial("com.skanvo.net.httpserver.loop"), [kept, running] {
      DispatchBlockingScope blocking;
      running->run();
    });
  }
  return std::unique_ptr<SKHTTPServer>(new SKHTTPServer(std::move(state)));
}

int SKHTTPServer::port() const { return state_->port; }

const std::string& SKHTTPServer::address() const { return state_->address; }

bool SKHTTPServer::isRunning() const { return state_->running.load(); }

// Blocks until all handlers and loops have ended. A second caller waits on the mutex for the first
// and then finds `running` false, so the shutdown happens once; the destructor relies on this
// after an explicit stop().
void SKHTTPServer::stop() {
  std::lock_guard lock(state_->stopMutex);
  if (!state_->running.exchange(false)) return;
  state_->cancelled = true;
  // Handlers may wait for the main queue (a document opens there): keep it running meanwhile.
  auto* workers = state_->workers.get();
  // Blocking the main thread straight away would deadlock with a handler that waits for the main
  // queue, so the run loop turns until no operation is left or its limit is reached.
  if (DispatchQueue::isMainThread() && workers->operationCount() != 0)
    MainRunLoop::runUntil([workers] { return workers->operationCount() == 0; }, 120);
  // A worker's last step is to wake its loop, so this wait also ensures that nobody writes to an
  // eventfd after it is closed below.
  workers->waitUntilAllOperationsAreFinished(-1);
  // Every suspended connection has been resumed by its handler by now; one more turn of the loop
  // hands their answers over before the loop ends and every connection is closed.
  state_->loopStop = true;
  // Without the wake-up, a loop asleep in poll() would notice the flag only after its timeout, up
  // to 500 ms later.
  for (const auto& loop : state_->loops) loop->wakeLoop();
  state_->loop.wait(-1);
  // Only now is no thread running the daemons, so they can be stopped; this closes the listening
  // descriptors and any connections left.
  State::closeLoops(state_->loops);
}
