#include "platform/net/NSURLSession.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "platform/base/Log.h"
#include "platform/base/SKRuntimeLibrary.h"
// The transfer loop blocks a pool worker in curl_multi_poll; the pool must count that worker as
// blocked (as it does for its own waits) so that queued work still gets a thread.
#include "platform/dispatch/DispatchBlockingScope.h"

namespace {
using Clock = std::chrono::steady_clock;

// libcurl is opened by the first transfer, not linked: with what it brings (TLS, HTTP/2,
// Kerberos, LDAP, SSH and their own dependencies, some twenty-five libraries) it made up a
// quarter of every start of the program, and most commands never reach the network.
constexpr const char* kCurlLibrary = "libcurl.so.4";

struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  std::string failure;  // why it could not be opened; empty once every function is found
};

// Opened once by the engine, never closed (a transfer may still run as the process exits); the
// other users run only once the engine has opened it.
const CurlLibrary& curlLibrary() {
  static const CurlLibrary* library = [] {
    auto* loaded = new CurlLibrary;
    SKRuntimeLibrary curl(kCurlLibrary, "the network library");
    curl.find(loaded->global_init, "curl_global_init");
    curl.find(loaded->easy_init, "curl_easy_init");
    curl.find(loaded->easy_cleanup, "curl_easy_cleanup");
    curl.find(loaded->easy_setopt, "curl_easy_setopt");
    curl.find(loaded->easy_getinfo, "curl_easy_getinfo");
    curl.find(loaded->easy_strerror, "curl_easy_strerror");
    curl.find(loaded->slist_append, "curl_slist_append");
    curl.find(loaded->slist_free_all, "curl_slist_free_all");
    curl.find(loaded->multi_init, "curl_multi_init");
    curl.find(loaded->multi_add_handle, "curl_multi_add_handle");
    curl.find(loaded->multi_remove_handle, "curl_multi_remove_handle");
    curl.find(loaded->multi_perform, "curl_multi_perform");
    curl.find(loaded->multi_info_read, "curl_multi_info_read");
    curl.find(loaded->multi_poll, "curl_multi_poll");
    curl.find(loaded->multi_wakeup, "curl_multi_wakeup");
    loaded->failure = curl.failure();
    return loaded;
  }();
  return *library;
}

// Transfers run side by side at most; later ones wait in start order, their timers not running.
constexpr std::size_t kMaxActiveTransfers = 16;
// How often the loop looks at idle and resource timers when nothing else wakes it.
constexpr int kPollMilliseconds = 25;
constexpr long kMaxRedirects = 16;

struct EasyDeleter {
  void operator()(CURL* easy) const { curlLibrary().easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curlLibrary().slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// An HTTP token: what a method name may be made of. Anything else (a blank, CR, LF) would let the
// caller's text forge the request line.
bool isHTTPToken(const std::string& text) {
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  if (text.empty()) return false;
  for (char c : text) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && kSymbols.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool hasLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// What a log line may show of a URL: never the query (it may carry keys) or user info.
std::string loggableURL(const URL& url) {
  std::string text = url.scheme() + "://" + url.host();
  if (url.port()) text += ":" + std::to_string(*url.port());
  return text + url.path();
}

NSError errorForCurlCode(CURLcode code, CURL* easy) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return NSURLErrorWithCode(NSURLErrorTimedOut);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return NSURLErrorWithCode(NSURLErrorCannotFindHost);
    case CURLE_COULDNT_CONNECT: {
      long osError = 0;
      curlLibrary().easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
      if (osError == ENETUNREACH || osError == ENETDOWN) {
        return NSURLErrorWithCode(NSURLErrorNotConnectedToInternet);
      }
      return NSURLErrorWithCode(NSURLErrorCannotConnectToHost);
    }
    case CURLE_ABORTED_BY_CALLBACK:
      return NSURLErrorWithCode(NSURLErrorCancelled);
    case CURLE_PEER_FAILED_VERIFICATION:
      return NSURLErrorWithCode(NSURLErrorServerCertificateUntrusted);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return NSURLErrorWithCode(NSURLErrorSecureConnectionFailed);
    case CURLE_URL_MALFORMAT:
      return NSURLErrorWithCode(NSURLErrorBadURL);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return NSURLErrorWithCode(NSURLErrorUnsupportedURL);
    case CURLE_TOO_MANY_REDIRECTS:
      return NSURLErrorWithCode(NSURLErrorHTTPTooManyRedirects);
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return NSURLErrorWithCode(NSURLErrorNetworkConnectionLost);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return NSURLErrorWithCode(NSURLErrorBadServerResponse);
    default:
      // curl's own text for the code names no URL, header or body.
      return NSError(NSURLErrorDomain, NSURLErrorUnknown, curlLibrary().easy_strerror(code));
  }
}

}  // namespace

// One task's shared state: the session's handle (NSURLSessionDataTask), the engine and the
// delegate queue block all point here.
struct SKTransferTask : std::enable_shared_from_this<SKTransferTask> {
  std::uint64_t identifier = 0;
  NSURLRequest request;
  NSURLSessionConfiguration configuration;
  DispatchQueuePtr delegateQueue;
  std::atomic<bool> cancelRequested{false};
  std::optional<std::string> downloadPath;  // set for download tasks
  std::atomic<std::int64_t> bytesSent{0}, bytesExpectedToSend{0}, bytesReceived{0}, bytesExpectedToReceive{0};

  mutable std::mutex mutex;  // guards the fields below
  NSURLSessionTaskState state = NSURLSessionTaskState::Suspended;
  bool started = false;
  bool finished = false;
  NSURLSessionDataCompletion completion;
  // An upload task's streamed body and its progress handler (set before resume, then only read).
  std::optional<NSURLSessionUploadBody> uploadBody;
  NSURLSessionUploadProgress uploadProgress;

  void resume();
  void cancel();
  // Hands the result to the delegate queue; only the first call counts.
  void finish(PlistData data, std::optional<NSHTTPURLResponse> response, std::optional<NSError> error);
};

namespace {

// One transfer in the multi handle. Touched only by the engine's loop block (curl calls the
// callbacks from inside curl_multi_perform on that block).
struct Transfer {
  std::shared_ptr<SKTransferTask> task;
  EasyPtr easy;
  SlistPtr headerList;
  PlistData received;
  SKHTTPHeaderFields responseHeaders;
  Clock::time_point started;
  Clock::time_point lastActivity;
  double idleTimeout = NSURLRequest::kDefaultTimeoutInterval;
  double resourceTimeout = 604800;
  curl_off_t lastDown = 0;
  curl_off_t lastUp = 0;
  std::uint64_t maximumBodyLength = 64ull << 20;
  bool bodyTooLong = false;  // the transfer was stopped because the body passed maximumBodyLength
  // A download's body goes to `partialPath` (beside the destination) until it is complete.
  int bodyFd = -1;
  std::string partialPath;
  bool writeFailed = false;
  // A streamed upload body (the task's uploadBody): the file it is read from (-1 for bytes in
  // memory) and how far it got.
  int bodyFile = -1;
  std::uint64_t bodySent = 0;
  bool bodyShort = false;     // the file ended before `length` bytes were read
  curl_off_t reportedUp = 0;  // the upload count last handed to the progress handler
  // The credential's origin ("scheme://host:port") and the schemes it may answer with.
  std::string authOrigin;  // origin and folder of the URL: "https://host:443/dav/"
  long allowedAuth = 0;
  long usedAuth = 0;
  bool authRetried = false;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (bodyFile >= 0) ::close(bodyFile);
    if (bodyFd >= 0) ::close(bodyFd);
    if (!partialPath.empty()) ::unlink(partialPath.c_str());
  }
};

bool writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

std::size_t onReadBody(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const NSURLSessionUploadBody& body = *transfer->task->uploadBody;
  std::uint64_t want = std::min<std::uint64_t>(size * count, body.length - transfer->bodySent);
  if (want == 0) return 0;
  std::uint64_t at = body.offset + transfer->bodySent;
  std::size_t got = 0;
  if (body.data) {
    if (at + want > body.data->size()) {
      transfer->bodyShort = true;
      return CURL_READFUNC_ABORT;
    }
    std::memcpy(buffer, body.data->data() + at, want);
    got = want;
  } else {
    ssize_t n;
    do {
      n = ::pread(transfer->bodyFile, buffer, want, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      transfer->bodyShort = true;
      return CURL_READFUNC_ABORT;
    }
    got = static_cast<std::size_t>(n);
  }
  transfer->bodySent += got;
  transfer->lastActivity = Clock::now();
  return got;
}

// curl rewinds the body when it must send it again (a challenge answered, a redirect kept).
int onSeekBody(void* user, curl_off_t offset, int origin) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::uint64_t length = transfer->task->uploadBody->length;
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > length) return CURL_SEEKFUNC_CANTSEEK;
  transfer->bodySent = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}


// The scheme each server folder asked for last ("https://host:443/dav/"): loop block only.
std::map<std::string, long>& chosenAuthByFolder() {
  static auto* chosen = new std::map<std::string, long>;
  return *chosen;
}

// The scheme remembered for `folder` or the nearest folder above it; 0 when none.
long rememberedAuth(const std::string& folder) {
  std::string key = folder;
  for (;;) {
    auto known = chosenAuthByFolder().find(key);
    if (known != chosenAuthByFolder().end()) return known->second;
    // Up one folder: drop the last segment, keep its "/".
    if (key.size() < 2) return 0;
    auto slash = key.rfind('/', key.size() - 2);
    auto schemeEnd = key.find("://");
    if (slash == std::string::npos || schemeEnd == std::string::npos || slash <= schemeEnd + 2) return 0;
    key = key.substr(0, slash + 1);
  }
}

long preferredAuth(long offered) { return (offered & CURLAUTH_DIGEST) ? CURLAUTH_DIGEST : CURLAUTH_BASIC; }

std::size_t onBody(char* bytes, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (transfer->bodyFd >= 0) {
    if (!writeAll(transfer->bodyFd, bytes, length)) {
      transfer->writeFailed = true;
      return 0;
    }
    transfer->lastActivity = Clock::now();
    return length;
  }
  std::uint64_t room = transfer->maximumBodyLength -
                       std::min<std::uint64_t>(transfer->received.size(), transfer->maximumBodyLength);
  if (length > room) {
    // Returning less than given makes curl stop the transfer (CURLE_WRITE_ERROR).
    transfer->bodyTooLong = true;
    return 0;
  }
  transfer->received.insert(transfer->received.end(), bytes, bytes + length);
  transfer->lastActivity = Clock::now();
  return length;
}

std::size_t onHeader(char* bytes, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  transfer->lastActivity = Clock::now();
  std::string line(bytes, length);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: the fields before it belonged to a redirect or an interim answer, and
    // so did any body bytes that came with them.
    transfer->responseHeaders.clear();
    transfer->received.clear();
    if (transfer->bodyFd >= 0 && (::ftruncate(transfer->bodyFd, 0) != 0 || ::lseek(transfer->bodyFd, 0, SEEK_SET) != 0))
      transfer->writeFailed = true;
    return length;
  }
  auto colon = line.find(':');
  if (colon == std::string::npos) return length;
  std::string name = trimmed(line.substr(0, colon));
  std::string value = trimmed(line.substr(colon + 1));
  if (name.empty()) return length;
  auto it = transfer->responseHeaders.find(name);
  if (it == transfer->responseHeaders.end()) transfer->responseHeaders.emplace(name, value);
  else it->second += ", " + value;
  return length;
}

int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->task->bytesSent.store(uploaded);
  transfer->task->bytesReceived.store(downloaded);
  if (downloadTotal > 0) transfer->task->bytesExpectedToReceive.store(downloadTotal);
  if (downloaded != transfer->lastDown || uploaded != transfer->lastUp) {
    transfer->lastDown = downloaded;
    transfer->lastUp = uploaded;
    transfer->lastActivity = Clock::now();
  }
  auto& task = transfer->task;
  if (task->uploadProgress && task->uploadBody && uploaded > transfer->reportedUp) {
    transfer->reportedUp = uploaded;
    // On the delegate queue, where the completion follows: the reports arrive before it, in order.
    task->delegateQueue->async([progress = task->uploadProgress, sent = static_cast<std::int64_t>(uploaded),
                                total = static_cast<std::int64_t>(task->uploadBody->length)] { progress(sent, total); });
  }
  return task->cancelRequested.load() ? 1 : 0;
}

class TransferEngine {
 public:
  static TransferEngine& shared() {
    // Never destroyed: a loop block may still be running while the process exits.
    static TransferEngine* engine = new TransferEngine;
    return *engine;
  }

  void start(std::shared_ptr<SKTransferTask> task) {
    if (!multi_) {
      // Answered as every transfer is, from the engine's queue, never inside the caller's call.
      const NSError error(NSURLErrorDomain, NSURLErrorUnknown, failure_);
      queue_->async([task = std::move(task), error] { task->finish({}, std::nullopt, error); });
      return;
    }
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(task));
    if (!loopRunning_) {
      loopRunning_ = true;
      queue_->async([this] { loop(); });
    } else {
      curlLibrary().multi_wakeup(multi_);
    }
  }

  // Makes the loop look at cancel requests now instead of at its next poll timeout.
  void wake() {
    if (multi_) curlLibrary().multi_wakeup(multi_);
  }

 private:
  TransferEngine() {
    queue_ = DispatchQueue::makeSerial("com.skanvo.net.transfers");
    const CurlLibrary& curl = curlLibrary();
    if (!curl.failure.empty()) {
      SK_LOG_ERROR("{}", curl.failure);
      failure_ = curl.failure;
      return;
    }
    curl.global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl.multi_init();
    if (!multi_) failure_ = "the network library could not be started";
  }

  void loop();
  std::optional<NSError> addTransfer(const std::shared_ptr<SKTransferTask>& task);
  void complete(CURL* easy, std::optional<NSError> error);
  // Sends the transfer again when the server refused it but offers a scheme it did not try.
  bool retryWithOfferedAuth(CURL* easy, Transfer& transfer);

  std::mutex mutex_;  // guards pending_ and loopRunning_
  std::deque<std::shared_ptr<SKTransferTask>> pending_;
  bool loopRunning_ = false;
  // Used only by the loop block, except curl_multi_wakeup, which libcurl allows from any thread.
  CURLM* multi_ = nullptr;  // none when libcurl could not be opened or started
  std::string failure_;     // why, then
  DispatchQueuePtr queue_;
  std::map<CURL*, std::unique_ptr<Transfer>> active_;  // loop block only
};

void TransferEngine::loop() {
  DispatchBlockingScope blocking;
  for (;;) {
    std::vector<std::shared_ptr<SKTransferTask>> toStart;
    std::vector<std::shared_ptr<SKTransferTask>> cancelledBeforeStart;
    bool done = false;
    {
      std::lock_guard lock(mutex_);
      for (auto it = pending_.begin(); it != pending_.end();) {
        if ((*it)->cancelRequested.load()) {
          cancelledBeforeStart.push_back(*it);
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
      while (active_.size() + toStart.size() < kMaxActiveTransfers && !pending_.empty()) {
        toStart.push_back(std::move(pending_.front()));
        pending_.pop_front();
      }
      if (active_.empty() && toStart.empty()) {
        loopRunning_ = false;
        done = true;
      }
    }
    for (auto& task : cancelledBeforeStart) task->finish({}, std::nullopt, NSURLErrorWithCode(NSURLErrorCancelled));
    if (done) return;
    for (auto& task : toStart) {
      if (auto error = addTransfer(task)) task->finish({}, std::nullopt, std::move(*error));
    }

    int running = 0;
    curlLibrary().multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curlLibrary().multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      CURLcode code = message->data.result;
      complete(easy, code == CURLE_OK ? std::nullopt : std::optional<NSError>(errorForCurlCode(code, easy)));
    }

    auto now = Clock::now();
    std::vector<std::pair<CURL*, NSError>> stopped;
    for (auto& [easy, transfer] : active_) {
      std::chrono::duration<double> idle = now - transfer->lastActivity;
      std::chrono::duration<double> total = now - transfer->started;
      if (transfer->task->cancelRequested.load()) {
        stopped.emplace_back(easy, NSURLErrorWithCode(NSURLErrorCancelled));
      } else if (idle.count() > transfer->idleTimeout || total.count() > transfer->resourceTimeout) {
        stopped.emplace_back(easy, NSURLErrorWithCode(NSURLErrorTimedOut));
      }
    }
    for (auto& [easy, error] : stopped) complete(easy, std::move(error));

    if (!active_.empty()) curlLibrary().multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr);
  }
}

std::optional<NSError> TransferEngine::addTransfer(const std::shared_ptr<SKTransferTask>& task) {
  const CurlLibrary& curl = curlLibrary();
  const NSURLRequest& request = task->request;
  const URL& url = request.URL();
  std::string scheme = lowered(url.scheme());
  if ((scheme != "http" && scheme != "https") || url.host().empty()) {
    return NSURLErrorWithCode(NSURLErrorUnsupportedURL);
  }

  auto transfer = std::make_unique<Transfer>();
  transfer->task = task;
  transfer->maximumBodyLength = task->configuration.maximumResponseBodyLength;
  if (!isHTTPToken(request.HTTPMethod())) return NSURLErrorWithCode(NSURLErrorBadURL);
  transfer->easy.reset(curl.easy_init());
  if (!transfer->easy) return NSURLErrorWithCode(NSURLErrorUnknown);
  CURL* easy = transfer->easy.get();

  // Header fields: the request's own, then the session's where the request has none. A line
  // break in a field would let the caller's text forge further fields; such a request is refused.
  SKHTTPHeaderFields fields = request.allHTTPHeaderFields();
  for (const auto& [name, value] : task->configuration.HTTPAdditionalHeaders) fields.emplace(name, value);
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl.slist_append(list, line.c_str());
    if (grown) list = grown;
    return grown != nullptr;
  };
  bool fieldsOK = true;
  for (const auto& [name, value] : fields) {
    if (name.empty() || hasLineBreakOrNul(name) || hasLineBreakOrNul(value) ||
        name.find(':') != std::string::npos) {
      fieldsOK = false;
      break;
    }
    // "Name;" is curl's way of sending a field with an empty value.
    fieldsOK = append(value.empty() ? name + ";" : name + ": " + value);
    if (!fieldsOK) break;
  }
  // No "Expect: 100-continue" round trip before bodies.
  if (fieldsOK && fields.find("Expect") == fields.end()) fieldsOK = append("Expect:");
  transfer->headerList.reset(list);
  if (!fieldsOK) return NSURLErrorWithCode(NSURLErrorBadURL);

  std::string urlText = url.absoluteString();
  curl.easy_setopt(easy, CURLOPT_URL, urlText.c_str());
  curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  bool verify = task->configuration.validatesServerCertificate;
  curl.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  curl.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  curl.easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl.easy_setopt(easy, CURLOPT_USERAGENT, "Skanvo");
  curl.easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList.get());
  curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl.easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl.easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl.easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
  curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl.easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());

  const std::string& method = request.HTTPMethod();
  const PlistData& body = request.HTTPBody();
  // The body stays alive in the task (held by the transfer) for as long as curl reads it.
  const char* bodyBytes = body.empty() ? "" : reinterpret_cast<const char*>(body.data());
  if (const auto& bodyPath = request.HTTPBodyFilePath(); bodyPath && !task->uploadBody) {
    // A body file of the request is sent whole, by PUT unless the request says otherwise.
    struct stat info {};
    transfer->bodyFile = ::open(bodyPath->c_str(), O_RDONLY | O_CLOEXEC);
    if (transfer->bodyFile < 0 || ::fstat(transfer->bodyFile, &info) != 0 || !S_ISREG(info.st_mode))
      return NSURLErrorWithCode(NSURLErrorFileDoesNotExist);
    task->uploadBody = NSURLSessionUploadBody{nullptr, *bodyPath, 0, static_cast<std::uint64_t>(info.st_size)};
    task->bytesExpectedToSend.store(info.st_size);
    curl.easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl.easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
    curl.easy_setopt(easy, CURLOPT_READFUNCTION, onReadBody);
    curl.easy_setopt(easy, CURLOPT_READDATA, transfer.get());
    curl.easy_setopt(easy, CURLOPT_SEEKFUNCTION, onSeekBody);
    curl.easy_setopt(easy, CURLOPT_SEEKDATA, transfer.get());
    curl.easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
    if (method != "PUT") curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (task->uploadBody) {
    const NSURLSessionUploadBody& upload = *task->uploadBody;
    if (!upload.data) {
      transfer->bodyFile = ::open(upload.file.c_str(), O_RDONLY | O_CLOEXEC);
      if (transfer->bodyFile < 0) return NSURLErrorWithCode(NSURLErrorCannotOpenFile);
    }
    task->bytesExpectedToSend.store(static_cast<std::int64_t>(upload.length));
    curl.easy_setopt(easy, CURLOPT_POST, 1L);
    curl.easy_setopt(easy, CURLOPT_READFUNCTION, onReadBody);
    curl.easy_setopt(easy, CURLOPT_READDATA, transfer.get());
    curl.easy_setopt(easy, CURLOPT_SEEKFUNCTION, onSeekBody);
    curl.easy_setopt(easy, CURLOPT_SEEKDATA, transfer.get());
    curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload.length));
    // Larger pieces than curl's 64 KiB default: fewer reads and writes for the large bodies that
    // come this way.
    curl.easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
    if (method != "POST") curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl.easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (method == "POST" || !body.empty()) {
      curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl.easy_setopt(easy, CURLOPT_POSTFIELDS, bodyBytes);
    }
    if (method != "POST") curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  if (task->downloadPath) {
    // Beside the destination, so that the finished file is put in place by a rename.
    std::string pattern = *task->downloadPath + ".download-XXXXXX";
    transfer->bodyFd = ::mkstemp(pattern.data());
    if (transfer->bodyFd < 0) return NSURLErrorWithCode(NSURLErrorCannotCreateFile);
    transfer->partialPath = pattern;
  }

  if (const auto& credential = request.credential()) {
    std::string folder = url.absoluteString();
    folder = folder.substr(0, folder.find_first_of("?#"));
    auto pathStart = folder.find('/', folder.find("://") + 3);
    folder = pathStart == std::string::npos ? "/" : folder.substr(pathStart, folder.rfind('/') - pathStart + 1);
    transfer->authOrigin = scheme + "://" + lowered(url.host()) + ":" +
                           std::to_string(url.port() ? *url.port() : (scheme == "https" ? 443 : 80)) + folder;
    transfer->allowedAuth = SKMayOfferBasicAuthorization(url) ? (CURLAUTH_BASIC | CURLAUTH_DIGEST) : CURLAUTH_DIGEST;
    long auth = transfer->allowedAuth;
    if (long known = rememberedAuth(transfer->authOrigin); known & transfer->allowedAuth) auth = known;
    transfer->usedAuth = auth;
    curl.easy_setopt(easy, CURLOPT_USERNAME, credential->user.c_str());
    curl.easy_setopt(easy, CURLOPT_PASSWORD, credential->password.c_str());
    curl.easy_setopt(easy, CURLOPT_HTTPAUTH, auth);
    // Stated although it is curl's default: a redirect to another host never gets them.
    curl.easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
  }

  double idle = request.timeoutInterval() > 0 ? request.timeoutInterval() : NSURLRequest::kDefaultTimeoutInterval;
  if (task->configuration.timeoutIntervalForRequest > 0) {
    idle = std::min(idle, task->configuration.timeoutIntervalForRequest);
  }
  transfer->idleTimeout = idle;
  transfer->resourceTimeout = task->configuration.timeoutIntervalForResource > 0
                                  ? task->configuration.timeoutIntervalForResource
                                  : 604800;
  transfer->started = transfer->lastActivity = Clock::now();

  if (curl.multi_add_handle(multi_, easy) != CURLM_OK) return NSURLErrorWithCode(NSURLErrorUnknown);
  SK_LOG_DEBUG("HTTP task {} {} {}", task->identifier, method, loggableURL(url));
  active_.emplace(easy, std::move(transfer));
  return std::nullopt;
}

bool TransferEngine::retryWithOfferedAuth(CURL* easy, Transfer& transfer) {
  const CurlLibrary& curl = curlLibrary();
  long status = 0;
  curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status != 401 || transfer.authOrigin.empty() || transfer.authRetried) return false;
  long offered = 0;
  curl.easy_getinfo(easy, CURLINFO_HTTPAUTH_AVAIL, &offered);
  offered &= transfer.allowedAuth;
  // Refused with the scheme remembered for the folder, although the server offers another one
  // (the folder below asks for another than its parent): try once more with that one.
  if (!(offered & ~transfer.usedAuth)) return false;
  transfer.authRetried = true;
  transfer.usedAuth = preferredAuth(offered);
  chosenAuthByFolder()[transfer.authOrigin] = transfer.usedAuth;
  curl.multi_remove_handle(multi_, easy);
  curl.easy_setopt(easy, CURLOPT_HTTPAUTH, transfer.usedAuth);
  transfer.bodySent = 0;
  transfer.received.clear();
  transfer.responseHeaders.clear();
  if (transfer.bodyFd >= 0 && (::ftruncate(transfer.bodyFd, 0) != 0 || ::lseek(transfer.bodyFd, 0, SEEK_SET) != 0))
    return false;
  transfer.lastActivity = Clock::now();
  return curl.multi_add_handle(multi_, easy) == CURLM_OK;
}

void TransferEngine::complete(CURL* easy, std::optional<NSError> error) {
  auto it = active_.find(easy);
  if (it == active_.end()) return;
  if (!error && retryWithOfferedAuth(easy, *it->second)) return;
  std::unique_ptr<Transfer> transfer = std::move(it->second);
  active_.erase(it);
  curlLibrary().multi_remove_handle(multi_, easy);
  auto& task = transfer->task;
  if (!error && transfer->writeFailed) error = NSURLErrorWithCode(NSURLErrorCannotWriteToFile);
  if (transfer->bodyShort) {
    error = NSURLErrorWithCode(NSURLErrorNetworkConnectionLost);
  } else if (transfer->bodyTooLong) {
    error = NSError(NSURLErrorDomain, NSURLErrorDataLengthExceedsMaximum,
                    "The response body is longer than the " + std::to_string(transfer->maximumBodyLength) +
                        " bytes allowed.");
  }
  // Nothing of a failed download stays on disk once its completion can run.
  auto dropPartial = [&transfer] {
    if (transfer->bodyFd >= 0) ::close(transfer->bodyFd);
    transfer->bodyFd = -1;
    if (!transfer->partialPath.empty()) ::unlink(transfer->partialPath.c_str());
    transfer->partialPath.clear();
  };
  if (error) {
    dropPartial();
    SK_LOG_DEBUG("HTTP task {} failed: {} {}", task->identifier, error->code, error->message);
    task->finish({}, std::nullopt, std::move(error));
    return;
  }
  long status = 0;
  curlLibrary().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (!transfer->authOrigin.empty()) {
    long offered = 0;
    curlLibrary().easy_getinfo(easy, CURLINFO_HTTPAUTH_AVAIL, &offered);
    offered &= transfer->allowedAuth;
    if (offered) chosenAuthByFolder()[transfer->authOrigin] = preferredAuth(offered);
  }
  if (transfer->bodyFd >= 0) {
    int fd = transfer->bodyFd;
    transfer->bodyFd = -1;
    bool closed = ::close(fd) == 0;
    if (status == 200) {
      if (!closed || ::rename(transfer->partialPath.c_str(), task->downloadPath->c_str()) != 0) {
        dropPartial();
        task->finish({}, std::nullopt, NSURLErrorWithCode(NSURLErrorCannotWriteToFile));
        return;
      }
      transfer->partialPath.clear();
    }
    dropPartial();
  }
  char* effective = nullptr;
  curlLibrary().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  URL answered = task->request.URL();
  if (effective) {
    if (auto parsed = URL::URLWithString(effective)) answered = *parsed;
  }
  SK_LOG_DEBUG("HTTP task {} answered {} ({} bytes)", task->identifier, status, transfer->received.size());
  task->finish(std::move(transfer->received),
               NSHTTPURLResponse(std::move(answered), status, std::move(transfer->responseHeaders)),
               std::nullopt);
}

std::atomic<std::uint64_t> nextTaskIdentifier{1};

}  // namespace

bool SKIsLoopbackHost(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (lowered(host) == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool SKMayOfferBasicAuthorization(const URL& url) {
  return lowered(url.scheme()) == "https" || SKIsLoopbackHost(url.host());
}

void SKTransferTask::resume() {
  {
    std::lock_guard lock(mutex);
    if (started) return;
    started = true;
    state = NSURLSessionTaskState::Running;
  }
  TransferEngine::shared().start(shared_from_this());
}

void SKTransferTask::cancel() {
  bool neverStarted = false;
  {
    std::lock_guard lock(mutex);
    if (finished || state == NSURLSessionTaskState::Canceling) return;
    neverStarted = !started;
    started = true;  // a cancelled task never starts
    state = NSURLSessionTaskState::Canceling;
  }
  cancelRequested.store(true);
  if (neverStarted) finish({}, std::nullopt, NSURLErrorWithCode(NSURLErrorCancelled));
  else TransferEngine::shared().wake();
}

void SKTransferTask::finish(PlistData data, std::optional<NSHTTPURLResponse> response,
                            std::optional<NSError> error) {
  NSURLSessionDataCompletion handler;
  {
    std::lock_guard lock(mutex);
    if (finished) return;
    finished = true;
    state = NSURLSessionTaskState::Completed;
    handler = std::move(completion);
    completion = nullptr;
  }
  if (!handler) return;
  delegateQueue->async([handler = std::move(handler), data = std::move(data),
                        response = std::move(response), error = std::move(error)] {
    handler(data, response, error);
  });
}

void NSURLSessionDataTask::resume() { core_->resume(); }

void NSURLSessionDataTask::cancel() { core_->cancel(); }

NSURLSessionTaskState NSURLSessionDataTask::state() const {
  std::lock_guard lock(core_->mutex);
  return core_->state;
}

const NSURLRequest& NSURLSessionDataTask::originalRequest() const { return core_->request; }

std::uint64_t NSURLSessionDataTask::taskIdentifier() const { return core_->identifier; }

std::int64_t NSURLSessionDataTask::countOfBytesSent() const { return core_->bytesSent.load(); }
std::int64_t NSURLSessionDataTask::countOfBytesExpectedToSend() const { return core_->bytesExpectedToSend.load(); }
std::int64_t NSURLSessionDataTask::countOfBytesReceived() const { return core_->bytesReceived.load(); }
std::int64_t NSURLSessionDataTask::countOfBytesExpectedToReceive() const {
  return core_->bytesExpectedToReceive.load();
}

NSURLSession::NSURLSession(Private, NSURLSessionConfiguration configuration, DispatchQueuePtr delegateQueue)
    : configuration_(std::move(configuration)), delegateQueue_(std::move(delegateQueue)) {
  if (!delegateQueue_) delegateQueue_ = DispatchQueue::makeSerial("NSURLSession delegate queue");
}

NSURLSessionPtr NSURLSession::sharedSession() {
  static NSURLSessionPtr shared = sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration());
  return shared;
}

NSURLSessionPtr NSURLSession::sessionWithConfiguration(const NSURLSessionConfiguration& configuration,
                                                       DispatchQueuePtr delegateQueue) {
  return std::make_shared<NSURLSession>(Private{}, configuration, std::move(delegateQueue));
}

NSURLSessionDataTaskPtr NSURLSession::dataTaskWithRequest(const NSURLRequest& request,
                                                          NSURLSessionDataCompletion completion) {
  auto core = std::make_shared<SKTransferTask>();
  core->identifier = nextTaskIdentifier.fetch_add(1);
  core->request = request;
  core->configuration = configuration_;
  core->delegateQueue = delegateQueue_;
  core->completion = std::move(completion);
  bool invalidated = false;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(tasks_, [](const std::weak_ptr<SKTransferTask>& task) { return task.expired(); });
    tasks_.push_back(core);
    invalidated = invalidated_;
  }
  if (invalidated) core->cancel();
  return std::make_shared<NSURLSessionDataTask>(core);
}

NSURLSessionDataTaskPtr NSURLSession::uploadTaskWithRequest(const NSURLRequest& request, NSURLSessionUploadBody body,
                                                            NSURLSessionDataCompletion completion,
                                                            NSURLSessionUploadProgress progress) {
  NSURLRequest sent = request;
  sent.setHTTPBody({});
  if (sent.HTTPMethod() == "GET" || sent.HTTPMethod() == "HEAD") sent.setHTTPMethod("POST");
  // Bytes, unless the caller says what they are (curl would call a POST body a form).
  if (!sent.valueForHTTPHeaderField("Content-Type")) sent.setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
  auto task = dataTaskWithRequest(sent, std::move(completion));
  // Not yet resumed: nobody else reads these fields before the engine does.
  task->core()->uploadBody = std::move(body);
  task->core()->uploadProgress = std::move(progress);
  return task;
}

NSURLSessionDataTaskPtr NSURLSession::downloadTaskWithRequest(const NSURLRequest& request,
                                                              const std::string& destinationPath,
                                                              NSURLSessionDataCompletion completion) {
  auto task = dataTaskWithRequest(request, std::move(completion));
  task->core_->downloadPath = destinationPath;
  return task;
}

NSURLSessionDataTaskPtr NSURLSession::dataTaskWithURL(const URL& url, NSURLSessionDataCompletion completion) {
  return dataTaskWithRequest(NSURLRequest(url), std::move(completion));
}

void NSURLSession::invalidateAndCancel() {
  std::vector<std::shared_ptr<SKTransferTask>> alive;
  {
    std::lock_guard lock(mutex_);
    invalidated_ = true;
    for (auto& weak : tasks_) {
      if (auto task = weak.lock()) alive.push_back(std::move(task));
    }
    tasks_.clear();
  }
  for (auto& task : alive) task->cancel();
}
