// platform/net/NSURLSession.h — HTTP(S) transfers on libcurl.
//
// Every session shares one transfer engine: a curl multi handle driven by one block on a serial
// dispatch queue while any transfer is under way (at most 16 at a time, the rest wait their
// turn in start order). A task's completion runs exactly once, on its session's delegate queue,
// whatever the outcome: data and response, or an NSURLErrorDomain error (timed out, host not
// found, cannot connect, not connected, cancelled, …) with no response.
//
// A request's body may be streamed from a file (NSURLRequest::setHTTPBodyFilePath) and a
// download task streams the answer's body into a file beside its destination, which replaces the
// destination only when the server answered 200: an error page never lands where the user's
// file should be. Neither holds a whole file in memory.
//
// A request's credential answers the server's challenge (Digest, or Basic where the request goes
// over https or to this machine); the scheme a server chose is remembered for its origin, so later
// requests authenticate at once instead of being refused first. Credentials go to the request's
// own origin only, never to the host of a redirect.
//
// Only http and https URLs are fetched, redirects included (at most 16). TLS peer and host
// verification are on unless the session's configuration turns them off. Request bodies, header
// values and query strings are never logged.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/NSHTTPURLResponse.h"
#include "platform/net/NSURLError.h"
#include "platform/net/NSURLRequest.h"

// What a session adds to its requests.
struct NSURLSessionConfiguration {
  // Idle timeout ceiling: a task uses the smaller of this and its request's timeoutInterval.
  double timeoutIntervalForRequest = 60;
  // Whole-transfer ceiling in seconds (7 days, as the platform's default).
  double timeoutIntervalForResource = 604800;
  // Header fields sent with every request that does not set them itself.
  SKHTTPHeaderFields HTTPAdditionalHeaders;
  // Largest response body a task takes in (bytes, 64 MiB unless set); a longer one fails the
  // task with NSURLErrorDataLengthExceedsMaximum instead of filling memory.
  std::uint64_t maximumResponseBodyLength = 64ull << 20;
  // Whether the server's TLS certificate and host name are checked (on unless a user turned it
  // off for one server it trusts).
  bool validatesServerCertificate = true;

  static NSURLSessionConfiguration defaultSessionConfiguration() { return {}; }
};

// True only for an address that cannot leave this machine: "localhost", an IPv4 address written
// out in 127.0.0.0/8, or the IPv6 loopback (brackets allowed). A name that merely starts with "127."
// may point anywhere and is not.
bool SKIsLoopbackHost(std::string host);

// Whether a request to `url` may answer a Basic challenge: only over https or to this machine
// (SKIsLoopbackHost). Elsewhere a credential answers Digest only, so a password never crosses a
// network in clear.
bool SKMayOfferBasicAuthorization(const URL& url);

enum class NSURLSessionTaskState { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };

// Called once per task, on the session's delegate queue. On success `error` is empty and
// `response` holds the answer (any status code); on failure `data` is empty, `response` empty
// and `error` set.
using NSURLSessionDataCompletion =
    std::function<void(const PlistData& data, const std::optional<NSHTTPURLResponse>& response,
                       const std::optional<NSError>& error)>;

// Where an upload task's body comes from, sent piece by piece as the connection takes it so that
// no copy of the whole body is made: `length` bytes from `offset` of either `data` (shared bytes the
// task keeps alive) or, when `data` is null, the file at `file` (opened when the transfer starts;
// a file that cannot be opened, or that ends early, fails the task with
// NSURLErrorCannotOpenFile / NSURLErrorNetworkConnectionLost).
struct NSURLSessionUploadBody {
  std::shared_ptr<const PlistData> data;
  std::filesystem::path file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The bytes of an upload task's body sent so far and the body's length. Called on the session's
// delegate queue, only when the count grew, always before the task's completion.
using NSURLSessionUploadProgress = std::function<void(std::int64_t sent, std::int64_t total)>;

struct SKTransferTask;

class NSURLSessionDataTask {
 public:
  explicit NSURLSessionDataTask(std::shared_ptr<SKTransferTask> core) : core_(std::move(core)) {}

  // Starts the transfer. A task starts once; later calls do nothing.
  void resume();
  // Stops the transfer: the completion gets NSURLErrorCancelled, unless it has already been
  // handed its result. Works before resume too (the transfer never starts).
  void cancel();
  NSURLSessionTaskState state() const;
  // The request as given to the session.
  const NSURLRequest& originalRequest() const;
  // A number unique within the process.
  std::uint64_t taskIdentifier() const;
  // The shared state behind the task (the session's own use).
  const std::shared_ptr<SKTransferTask>& core() const { return core_; }
  // Bytes of the body sent and received so far, and what the request's body file and the
  // answer's Content-Length announce (0 while unknown). Safe to read from any thread.
  std::int64_t countOfBytesSent() const;
  std::int64_t countOfBytesExpectedToSend() const;
  std::int64_t countOfBytesReceived() const;
  std::int64_t countOfBytesExpectedToReceive() const;

 private:
  friend class NSURLSession;
  std::shared_ptr<SKTransferTask> core_;
};
using NSURLSessionDataTaskPtr = std::shared_ptr<NSURLSessionDataTask>;

class NSURLSession;
using NSURLSessionPtr = std::shared_ptr<NSURLSession>;

class NSURLSession {
  struct Private {
    explicit Private() = default;
  };

 public:
  // The process's shared session: default configuration, completions on its own serial queue.
  static NSURLSessionPtr sharedSession();
  // A session with `configuration` whose completions run on `delegateQueue`; nullptr makes a
  // serial queue of the session's own.
  static NSURLSessionPtr sessionWithConfiguration(const NSURLSessionConfiguration& configuration,
                                                  DispatchQueuePtr delegateQueue = nullptr);

  NSURLSession(Private, NSURLSessionConfiguration configuration, DispatchQueuePtr delegateQueue);

  // A suspended task that fetches `request`; call resume() to start it. `completion` may be empty
  // (the result is then dropped). After invalidateAndCancel the task completes cancelled.
  NSURLSessionDataTaskPtr dataTaskWithRequest(const NSURLRequest& request,
                                              NSURLSessionDataCompletion completion);
  // A suspended task that sends `request` (its method, default POST, and header fields; its
  // HTTPBody is ignored; Content-Type application/octet-stream unless it sets one) with `body` as
  // the body, reporting the bytes sent to `progress`.
  NSURLSessionDataTaskPtr uploadTaskWithRequest(const NSURLRequest& request, NSURLSessionUploadBody body,
                                                NSURLSessionDataCompletion completion,
                                                NSURLSessionUploadProgress progress = {});
  // A suspended task whose answer's body goes to the file `destinationPath` instead of memory
  // (no maximum length applies). The completion's `data` is always empty. The file is replaced
  // only once the whole answer arrived with status 200; for any other status, a failure or a
  // cancel the destination is left as it was and nothing of the answer stays on disk. A file
  // that cannot be created or written beside the destination fails the task with
  // NSURLErrorCannotCreateFile or NSURLErrorCannotWriteToFile.
  NSURLSessionDataTaskPtr downloadTaskWithRequest(const NSURLRequest& request, const std::string& destinationPath,
                                                  NSURLSessionDataCompletion completion);
  // The same for a GET of `url` with the default timeout.
  NSURLSessionDataTaskPtr dataTaskWithURL(const URL& url, NSURLSessionDataCompletion completion);

  const NSURLSessionConfiguration& configuration() const { return configuration_; }
  const DispatchQueuePtr& delegateQueue() const { return delegateQueue_; }

  // Cancels every unfinished task of this session and makes later tasks complete cancelled.
  void invalidateAndCancel();

 private:
  NSURLSessionConfiguration configuration_;
  DispatchQueuePtr delegateQueue_;
  std::mutex mutex_;  // guards tasks_ and invalidated_
  std::vector<std::weak_ptr<SKTransferTask>> tasks_;
  bool invalidated_ = false;
};
