/*
 * Turns calls to list, upload, download and delete into WebDAV requests and hands each outcome to
 * a delegate. Every operation follows the same path: it makes a Request that holds the task and
 * the record of who asked for what, checks the URL through requestURL, starts the task and returns
 * the Request as the caller's handle. The completion callback then looks at the Request's `over`
 * flag, sets it and reports, so an operation has at most one outcome. The same flag ends the
 * progress timer and silences cancelled or replaced requests. It needs no lock, since callbacks,
 * timers and callers share the main queue. Listings take one more step, in which the reply is
 * checked and turned into attributes.
 */
#include "Skanvo/sharing/HXWebDavSession.h"

#include "Skanvo/sharing/HXInternetPasswordKeychainItem.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/locale/NSBundle.h"
#include "platform/net/SKWebDAV.h"

namespace {

constexpr double kTransferTimeoutSeconds = 120;
constexpr const char* kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>";

NSError badCredentialsError() {
  return NSError(kHXRemoteAccountErrorDomain, HXRemoteAccountBadCredentialsError, NSLocalizedString("Bad Credentials", ""));
}

// The four ways of not reaching the server that a listing folds into one "not connected" error. A
// timeout is not among them and is reported as it is, and uploads, downloads and deletions pass
// their errors on unfolded.
bool isConnectionFailure(const NSError& error) {
  if (error.domain != NSURLErrorDomain) return false;
  switch (error.code) {
    case NSURLErrorCannotFindHost:
    case NSURLErrorCannotConnectToHost:
    case NSURLErrorNotConnectedToInternet:
    case NSURLErrorNetworkConnectionLost: return true;
    default: return false;
  }
}

// The error a refused transfer reports.
NSError refusal(long status) { return status == 401 ? badCredentialsError() : SKWebDAV::statusError(status); }

// A name from the server that may serve as a file or folder name and be shown as one.
bool isUsableName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The bytes are read as unsigned because a UTF-8 name such as "é" has bytes of 0x80 and above.
  // As signed chars those would be negative, fall below 0x20 and make the name look like one with
  // control characters.
  for (unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  return true;
}

// The path part of an href, still encoded: hrefs may be absolute URLs or absolute paths.
std::string hrefPath(const std::string& href) {
  auto scheme = href.find("://");
  if (scheme == std::string::npos) return href;
  auto slash = href.find('/', scheme + 3);
  return slash == std::string::npos ? std::string("/") : href.substr(slash);
}

// An empty result means that there is no local file to use, either because the text is no URL or
// because the URL is not a file URL. The download tests for it before it sends anything.
std::string localPath(const std::string& fileURL) {
  auto url = URL::URLWithString(fileURL);
  if (!url || !url->isFileURL()) return {};
  return url->path();
}

}  // namespace

// The handle a caller gets back, and the state that the callback, the progress timer and
// cancelRequest share. Each of them holds it by shared_ptr, so it outlives a caller who drops the
// handle.
struct HXWebDavSession::Request : HXSessionRequest {
  // Stays null when an operation fails before anything is sent, so cancelRequest has to test it.
  NSURLSessionDataTaskPtr task;
  HXTransferRecord record;
  // Set once the request was reported, replaced or cancelled: nothing more comes of it.
  bool over = false;  // main queue only
};

// url_ and path_ lose their trailing slashes here because rootURL and the listing add their own
// "/" between the parts. A port of 0 becomes nullopt, so the other methods need to test only
// whether there is a port. In the iDisk format a user name without "@" stays whole, since find
// then gives npos and substr takes everything.
HXWebDavSession::HXWebDavSession(const std::string& url, const std::string& path, std::optional<int> port,
                                 const std::string& username, const std::string& password, bool validatesCertificate,
                                 bool useIDiskFormat)
    : url_(SKWebDAV::withoutTrailingSlashes(url)),
      path_(SKWebDAV::withoutTrailingSlashes(path)),
      port_(port && *port != 0 ? port : std::nullopt),
      username_(useIDiskFormat ? username.substr(0, username.find('@')) : username),
      password_(password),
      validatesSecureCert_(validatesCertificate) {
  // A path without its leading "/" would run into the host name.
  if (!path_.empty() && path_.front() != '/') path_ = "/" + path_;
  NSURLSessionConfiguration configuration;
  configuration.timeoutIntervalForRequest = kTransferTimeoutSeconds;
  configuration.validatesServerCertificate = validatesSecureCert_;
  // Callbacks are delivered on the main queue, where the public methods run too. Request::over and
  // listing_ rely on this, as neither has a lock.
  http_ = NSURLSession::sessionWithConfiguration(configuration, DispatchQueue::main());
}

// Cancels the tasks still running. Their callbacks hold the session by weak_ptr, so one that
// arrives later finds no session and returns without touching it.
HXWebDavSession::~HXWebDavSession() { http_->invalidateAndCancel(); }

std::optional<std::string> HXWebDavSession::rootURL() const { return url_ + path_ + "/"; }

// There is no credential only when both parts are empty. A user name with an empty password is
// still sent.
std::optional<SKURLCredential> HXWebDavSession::credential() const {
  if (username_.empty() && password_.empty()) return std::nullopt;
  return SKURLCredential{username_, password_};
}

// Rebuilds the URL from its scheme, host and path, since the port has to go between host and path.
// Each path component is encoded by itself, so the slashes between them stay separators.
URL HXWebDavSession::urlAddingPortRemoveTrailingSlash(const URL& url, bool removeTrailingSlash) const {
  if (!port_) return url;
  std::string text = url.scheme() + "://" + url.host() + ":" + std::to_string(*port_) + "/";
  std::string path = url.path();
  if (path != "/") {
    // Starts at 1 to step over the leading "/". Empty components are dropped: "/a//b" yields "a"
    // (1 to 2), nothing (3 to 3) and "b" (4 to 5), so the text ends in "/a/b/".
    std::size_t start = 1;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      if (end > start) text += URL::percentEncodePath(path.substr(start, end - start)) + "/";
      start = end + 1;
    }
  }
  if (removeTrailingSlash && text.back() == '/' && text.size() > url.scheme().size() + 3 + url.host().size() + 2)
    text.pop_back();
  return URL::URLWithString(text).value_or(url);
}

// Each listing, transfer and deletion gets its URL here, before the credential is attached to the
// request. nullopt makes uploads, downloads and deletions fail with a bad URL error and nothing
// sent.
std::optional<URL> HXWebDavSession::requestURL(const std::string& text, bool removeTrailingSlash) const {
  auto url = URL::URLWithString(text);
  auto origin = URL::URLWithString(url_ + "/");
  if (!url || !origin || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
  // The account's credential goes to the account's server only.
  if (url->host() != origin->host() || url->scheme() != origin->scheme()) return std::nullopt;
  return urlAddingPortRemoveTrailingSlash(*url, removeTrailingSlash);
}

Result<std::vector<HXAttributesPtr>> HXWebDavSession::resultOfListingReply(long status, const PlistData& body,
                                                                           const PlistDictionary& folder) const {
  static constexpr std::string_view kInactive = "Account Error: Inactive", kNonexistent = "Account Error: Nonexistent";
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  // The two texts are compared before the status is judged, because they count as refused
  // credentials whatever status comes with them. With a 200 they would otherwise go on to the XML
  // reader and be reported as a bad listing. The whole body has to match, not just its beginning.
  if (text == kInactive || text == kNonexistent || status == 401) return badCredentialsError();
  if (!SKWebDAV::isSuccess(status)) return SKWebDAV::statusError(status);
  return contentsOfListingReply(body, folder);
}

Result<std::vector<HXAttributesPtr>> HXWebDavSession::contentsOfListingReply(const PlistData& body,
                                                                             const PlistDictionary& folder) const {
  auto entries = SKWebDAV::readMultistatus(body);
  if (!entries) {
    NSError error = NSURLErrorWithCode(NSURLErrorBadServerResponse);
    error.message = "The server's answer is not a WebDAV listing.";
    return error;
  }
  const std::string folderURL = HXAttributeText(folder, kHXResourceURLKey);
  auto parsedFolder = URL::URLWithString(folderURL);
  // Without its trailing slash the path can be compared with an entry's and extended by "/" and a
  // name. For the server's root it is empty, so "/x" still counts as a child and "/" as the folder
  // itself.
  const std::string folderPath = parsedFolder ? SKWebDAV::withoutTrailingSlashes(parsedFolder->path()) : std::string();
  std::vector<HXAttributesPtr> contents;
  for (const auto& entry : *entries) {
    std::string href = entry.href;
    if (href.rfind(url_, 0) == 0) href = href.substr(url_.size());
    // Scheme and host are dropped and url_ is put in front again below. An entry's URL therefore
    // names the account's host even where the server calls itself something else in its hrefs, and
    // requestURL will accept it later.
    href = hrefPath(href);
    std::string decoded = SKWebDAV::withoutTrailingSlashes(URL::percentDecode(href));
    // The folder answers about itself too; a Depth 1 answer names nothing outside it.
    if (decoded == folderPath || decoded.rfind(folderPath + "/", 0) != 0) continue;
    std::string encodedName = SKWebDAV::withoutTrailingSlashes(href);
    // The last segment is cut from the encoded text and decoded afterwards. Decoding first would
    // turn the "%2F" in "a%2Fb" into a separator and yield the name "b". This way the name is
    // "a/b", which isUsableName refuses.
    encodedName = encodedName.substr(encodedName.rfind('/') + 1);
    std::string name = URL::percentDecode(encodedName);
    // The second test drops deeper entries: "/dav/Docs/a/b" lies under "/dav/Docs" and has the
    // usable name "b", but is not equal to "/dav/Docs/b".
    if (!isUsableName(name) || decoded != folderPath + "/" + name) continue;
    auto attributes = HXMakeAttributes({{kHXFileNameKey, name},
                                        {kHXFileTypeKey, entry.collection ? kHXFileTypeDirectory : kHXFileTypeFile},
                                        {kHXFileBaseURLKey, folderURL},
                                        {kHXResourceURLKey, url_ + href},
                                        {kHXFileStatusKey, kHXFileStatusReady}});
    if (keychainLookup()) (*attributes)[kHXFileKeyChainLookupKey] = *keychainLookup();
    // Size and date are set only when the server gave them. A missing key means unknown, which
    // differs from a size of 0.
    if (entry.contentLength) (*attributes)[kHXFileSizeKey] = static_cast<long long>(*entry.contentLength);
    if (entry.modified) (*attributes)[kHXFileDateKey] = *entry.modified;
    contents.push_back(std::move(attributes));
  }
  return contents;
}

HXSessionRequestPtr HXWebDavSession::loadDirectoryWithAttributesDelegate(const HXAttributesPtr& folder,
                                                                         const HXSessionDelegatePtr& delegate) {
  if (auto running = listing_.lock()) {
    // Marked as over before the cancel, so that whatever the cancelled task still delivers finds
    // the flag set and reports nothing.
    running->over = true;
    running->task->cancel();
  }
  auto request = std::make_shared<Request>();
  request->record.delegate = delegate;
  request->record.source = folder;
  // shared_from_this requires the session to be owned by a shared_ptr already, so these methods
  // cannot be called on a session on the stack. The weak copy lets the session go while a request
  // is running.
  std::weak_ptr<HXWebDavSession> weak = std::static_pointer_cast<HXWebDavSession>(shared_from_this());
  // The one way out for a listing's result. It sets `over` before it calls the delegate, so a
  // delegate that cancels this request or starts the next listing from inside the call meets a
  // finished one. A session or delegate that is gone by then means no report.
  auto finish = [weak, request](const std::function<void(HXWebDavSession&, HXSessionDelegate&)>& report) {
    auto self = weak.lock();
    if (!self || request->over) return;
    request->over = true;
    if (auto delegate = request->record.delegate.lock()) report(*self, *delegate);
  };
  auto fail = [finish](const NSError& error) {
    finish([error](HXWebDavSession& self, HXSessionDelegate& delegate) {
      delegate.sessionLoadDirectoryFailedWithError(self, error);
    });
  };
  // false keeps the slash at the end, as the URL names a folder. With a port set, "/dav/Docs"
  // becomes "/dav/Docs/".
  auto url = folder ? requestURL(HXAttributeText(*folder, kHXResourceURLKey), false) : std::nullopt;
  NSURLRequest propfind = SKWebDAV::makePropfind(url.value_or(URL()), "1", kPropfindBody, "application/xml",
                                                 credential(), kTransferTimeoutSeconds);
  request->task = http_->dataTaskWithRequest(
      propfind, [weak, request, finish, fail](const PlistData& data, const std::optional<NSHTTPURLResponse>& response,
                                               const std::optional<NSError>& error) {
        if (error) {
          // A cancelled listing was replaced, stopped by its caller or ended with the session, so
          // nobody is waiting for an error.
          if (error->code == NSURLErrorCancelled && error->domain == NSURLErrorDomain) return;
          return fail(isConnectionFailure(*error) ? NSURLErrorWithCode(NSURLErrorNotConnectedToInternet) : *error);
        }
        auto self = weak.lock();
        if (!self) return;
        auto contents = self->resultOfListingReply(response->statusCode(), data, *request->record.source);
        if (!contents) return fail(contents.error());
        finish([&contents](HXWebDavSession& session, HXSessionDelegate& delegate) {
          delegate.sessionLoadedDirectory(session, *contents);
        });
      });
  // Held weakly: the session can find a running listing to replace it, but does not keep a
  // finished one alive.
  listing_ = request;
  request->task->resume();
  return request;
}

// Reports once after the interval and then schedules itself again. The chain ends by itself at the
// first tick that finds the request over or the session gone. The task must be set before the
// first call, because each tick reads its byte counts.
void HXWebDavSession::tickProgress(const std::shared_ptr<Request>& request, bool upload) {
  std::weak_ptr<HXWebDavSession> weak = std::static_pointer_cast<HXWebDavSession>(shared_from_this());
  DispatchQueue::main()->asyncAfter(progressInterval_, [weak, request, upload] {
    auto self = weak.lock();
    if (!self || request->over) return;
    double done = static_cast<double>(upload ? request->task->countOfBytesSent() : request->task->countOfBytesReceived());
    double total = static_cast<double>(upload ? request->task->countOfBytesExpectedToSend()
                                              : request->task->countOfBytesExpectedToReceive());
    // The task knows no total when, for instance, a reply comes without its length. The size
    // recorded for the source then takes its place.
    if (total <= 0 && request->record.source)
      total = static_cast<double>((*request->record.source)[kHXFileSizeKey].asInteger().value_or(0));
    // 750 of 1000 bytes give 0.75. The recorded size may be out of date, so 1200 of 1000 is capped
    // at 1, and with no total at all the progress stays 0 instead of dividing by zero.
    float progress = total > 0 ? static_cast<float>(std::min(1.0, done / total)) : 0.0f;
    if (upload) self->updateUploadProgressWithUserInfo(progress, request->record);
    else self->updateDownloadProgressWithUserInfo(progress, request->record);
    self->tickProgress(request, upload);
  });
}

// Checks the attributes, the name and the folder's URL in turn, then sends the source file as the
// body of a PUT. The target is the destination's base URL plus its encoded file name, and it is
// also written back into `destination` as its resource URL.
HXSessionRequestPtr HXWebDavSession::uploadFileWihAttributesToDestinationWithAttrbutesDelegate(
    const HXAttributesPtr& source, const HXAttributesPtr& destination, const HXSessionDelegatePtr& delegate) {
  auto request = std::make_shared<Request>();
  request->record = HXTransferRecord{delegate, source, destination};
  std::weak_ptr<HXWebDavSession> weak = std::static_pointer_cast<HXWebDavSession>(shared_from_this());
  // Called on the spot, so capturing by reference is fine here. The inner block runs later and
  // therefore copies what it needs. A caller who cancels the returned handle before the block runs
  // gets no report.
  auto failNow = [&](NSError error) {
    // Reported from the main queue as every other result, after the caller has its handle.
    DispatchQueue::main()->async([weak, request, error] {
      auto self = weak.lock();
      if (!self || request->over) return;
      request->over = true;
      self->uploadWithUserInfoFailedWithError(request->record, error);
    });
    return request;
  };
  if (!source || !destination) return failNow(NSURLErrorWithCode(NSURLErrorFileDoesNotExist));
  const std::string name = HXAttributeText(*destination, kHXFileNameKey);
  // One path segment: anything else would write somewhere the user did not choose.
  if (!isUsableName(name)) {
    NSError error = NSURLErrorWithCode(NSURLErrorBadURL);
    error.message = "\"" + name + "\" cannot be a file name on the server.";
    return failNow(error);
  }
  auto base = requestURL(HXAttributeText(*destination, kHXFileBaseURLKey), false);
  std::string target;
  if (base) {
    // With a port the rewritten base has to be used, since the destination's own text lacks the
    // port. Without one that text is taken as it stands.
    std::string baseText = port_ ? base->absoluteString() : HXAttributeText(*destination, kHXFileBaseURLKey);
    if (baseText.empty() || baseText.back() != '/') baseText += "/";
    target = baseText + URL::percentEncodePath(name);
  }
  auto targetURL = URL::URLWithString(target);
  // `target` is still empty when the base was refused. Returning here, before the resource URL is
  // set, leaves the destination's attributes as they were.
  if (!base || !targetURL) return failNow(NSURLErrorWithCode(NSURLErrorBadURL));
  (*destination)[kHXResourceURLKey] = targetURL->absoluteString();

  NSURLRequest put = SKWebDAV::makeRequest("PUT", *targetURL, credential(), kTransferTimeoutSeconds);
  put.setHTTPBodyFilePath(localPath(HXAttributeText(*source, kHXResourceURLKey)));
  request->task = http_->dataTaskWithRequest(
      put, [weak, request](const PlistData&, const std::optional<NSHTTPURLResponse>& response,
                           const std::optional<NSError>& error) {
        auto self = weak.lock();
        if (!self || request->over) return;
        if (error && error->domain == NSURLErrorDomain && error->code == NSURLErrorCancelled) return;
        // Set before any report, which also stops the progress timer at its next tick, so no
        // progress follows the result.
        request->over = true;
        if (error) return self->uploadWithUserInfoFailedWithError(request->record, *error);
        if (!SKWebDAV::isSuccess(response->statusCode()))
          return self->uploadWithUserInfoFailedWithError(request->record, refusal(response->statusCode()));
        const auto& source = *request->record.source;
        // The reply to the PUT is not read for a URL, date or size. The new URL is passed as
        // nullopt, and date and size are those of the source, or nullopt where it has none.
        self->uploadDidFinishWithUserInfoNewResourceURLNewDateNewSize(request->record, std::nullopt,
                                                                      source.count(kHXFileDateKey) ? std::optional<PlistValue>(source.at(kHXFileDateKey)) : std::nullopt,
                                                                      source.count(kHXFileSizeKey) ? std::optional<PlistValue>(source.at(kHXFileSizeKey)) : std::nullopt);
      });
  request->task->resume();
  tickProgress(request, true);
  return request;
}

HXSessionRequestPtr HXWebDavSession::downloadFileWithAttributesToDestinationWithAttributesDelegate(
    const HXAttributesPtr& source, const HXAttributesPtr& destination, const HXSessionDelegatePtr& delegate) {
  auto request = std::make_shared<Request>();
  request->record = HXTransferRecord{delegate, source, destination};
  std::weak_ptr<HXWebDavSession> weak = std::static_pointer_cast<HXWebDavSession>(shared_from_this());
  // true drops the slash that the port rewrite puts after each component. Otherwise the file
  // "/a/f.pdf" would be asked for as the folder "/a/f.pdf/".
  auto url = source ? requestURL(HXAttributeText(*source, kHXResourceURLKey), true) : std::nullopt;
  std::string file = destination ? localPath(HXAttributeText(*destination, kHXResourceURLKey)) : std::string();
  if (!url || file.empty()) {
    DispatchQueue::main()->async([weak, request] {
      auto self = weak.lock();
      if (!self || request->over) return;
      request->over = true;
      self->downloadWithUserInfoFailedWithError(request->record, NSURLErrorWithCode(NSURLErrorBadURL));
    });
    return request;
  }
  NSURLRequest get = SKWebDAV::makeRequest("GET", *url, credential(), kTransferTimeoutSeconds);
  request->task = http_->downloadTaskWithRequest(
      get, file, [weak, request](const PlistData&, const std::optional<NSHTTPURLResponse>& response,
                                 const std::optional<NSError>& error) {
        auto self = weak.lock();
        if (!self || request->over) return;
        if (error && error->domain == NSURLErrorDomain && error->code == NSURLErrorCancelled) return;
        request->over = true;
        if (error) return self->downloadWithUserInfoFailedWithError(request->record, *error);
        // Narrower than the 2xx test of uploads and deletions, because other success codes do not
        // promise a whole file: 206, for one, carries just a part.
        if (response->statusCode() != 200)
          return self->downloadWithUserInfoFailedWithError(request->record, refusal(response->statusCode()));
        self->downloadDidFinishWithUserInfo(request->record);
      });
  request->task->resume();
  tickProgress(request, false);
  return request;
}

HXSessionRequestPtr HXWebDavSession::deleteFileWithAttributesDelegate(const HXAttributesPtr& item,
                                                                      const HXSessionDelegatePtr& delegate) {
  auto request = std::make_shared<Request>();
  request->record = HXTransferRecord{delegate, item, nullptr};
  std::weak_ptr<HXWebDavSession> weak = std::static_pointer_cast<HXWebDavSession>(shared_from_this());
  // Changes the caller's own attributes, as `item` is a shared pointer, so whoever else holds them
  // sees the new status before the server has answered.
  if (item) (*item)[kHXFileStatusKey] = kHXFileStatusDeleting;
  auto url = item ? requestURL(HXAttributeText(*item, kHXResourceURLKey), true) : std::nullopt;
  if (!url) {
    DispatchQueue::main()->async([weak, request] {
      auto self = weak.lock();
      if (!self || request->over) return;
      request->over = true;
      self->deleteFileWithUserInfoDidFailWithError(request->record, NSURLErrorWithCode(NSURLErrorBadURL));
    });
    return request;
  }
  NSURLRequest remove = SKWebDAV::makeRequest("DELETE", *url, credential(), kTransferTimeoutSeconds);
  request->task = http_->dataTaskWithRequest(
      remove, [weak, request](const PlistData&, const std::optional<NSHTTPURLResponse>& response,
                              const std::optional<NSError>& error) {
        auto self = weak.lock();
        if (!self || request->over) return;
        if (error && error->domain == NSURLErrorDomain && error->code == NSURLErrorCancelled) return;
        request->over = true;
        if (error) return self->deleteFileWithUserInfoDidFailWithError(request->record, *error);
        if (!SKWebDAV::isSuccess(response->statusCode()))
          return self->deleteFileWithUserInfoDidFailWithError(request->record, refusal(response->statusCode()));
        self->deletedFileWithUserInfo(request->record);
      });
  request->task->resume();
  return request;
}

// The cast gives null for an empty handle or another kind of request, and both are ignored, as is
// a request already over. `over` is set before the cancel so that the task's last callback stays
// silent.
void HXWebDavSession::cancelRequest(const HXSessionRequestPtr& handle) {
  auto request = std::dynamic_pointer_cast<Request>(handle);
  if (!request || request->over) return;
  request->over = true;
  if (request->task) request->task->cancel();
}
