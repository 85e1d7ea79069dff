/*
 * Talks WebDAV to one server for one account: it checks the sign-in, lists folders, uploads,
 * renames and moves files, and fetches the settings file. Creating a session splits the account's
 * URL into an origin and a base path; requests then pass through send, which gives the operation's
 * handler a Reply to turn into a delegate call or completion. Paths are kept decoded and encoded
 * only when a URL is built, and folder paths end in a slash, which joining and comparing rely on.
 * Pending requests hold the session strongly until they are answered.
 */
#include "HXCloud/core/HXCloudWebDAVSession.h"

#include <mutex>

#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/net/NSURLSession.h"
#include "platform/net/SKWebDAV.h"
#include "platform/base/Log.h"
#include "platform/security/SKKeychain.h"

namespace {

// Together with the account's key this names the keychain item; changing it would leave stored
// passwords unfound.
constexpr const char* kKeychainService = "HXCloud";
constexpr double kRequestTimeoutSeconds = 60;
// The resource type is what tells a folder from a file in the listing.
constexpr const char* kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:displayname/></D:prop></D:propfind>";

PlistData bytes(const std::string& text) { return PlistData(text.begin(), text.end()); }

// Gives "/" for an empty path and "/dav/" for "/dav"; "/dav/" stays as it is.
std::string withSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The decoded absolute path an href names (hrefs may be whole URLs or absolute paths).
std::string hrefPath(std::string href) {
  auto scheme = href.find("://");
  if (scheme != std::string::npos) {
    auto slash = href.find('/', scheme + 3);
    href = slash == std::string::npos ? "/" : href.substr(slash);
  }
  return URL::percentDecode(href);
}

// "/dav/My Docs/" gives "My Docs". The size test keeps a lone "/" from being trimmed away; its
// last name is then empty.
std::string lastName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  auto slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

// One answer in one of two forms: a transport error with status 0, or an HTTP status with its
// body. Response headers are not kept.
struct HXCloudWebDAVSession::Reply {
  int status = 0;               // 0: no answer
  PlistData body;
  HXCloudErrorPtr transportError;  // set when no answer came

  // Covers 207 as well, so callers that need a multistatus body compare with 207 themselves.
  bool ok() const { return status >= 200 && status < 300; }
  // The framework's error for a failed reply.
  HXCloudErrorPtr error() const {
    using Code = HXCloudError::ErrorCode;
    // Comes first because status is 0 in this case and would fall through to the upload error.
    if (transportError) return transportError;
    // WebDAV servers answer 409 when a parent folder does not exist, hence its place beside 404.
    // They answer 405 to MKCOL on a path already in use and 412 when If-None-Match or "Overwrite:
    // F" forbids replacing, so both mean that the name is taken.
    switch (status) {
      case 401:
      case 403: return HXCloudError::make(Code::authentication);
      case 404:
      case 409:
      case 410: return HXCloudError::make(Code::missingFolder);
      case 405:
      case 412: return HXCloudError::make(Code::fileConflict);
      case 507: return HXCloudError::make(Code::storageQuotaReached);
      default: return HXCloudError::make(Code::fileUpload);
    }
  }
};

// Folds two kinds of failure into nullptr: a keychain error is logged here, while an unsuitable
// account or address arrives as a null session and passes without a log line.
std::shared_ptr<HXCloudWebDAVSession> HXCloudWebDAVSession::initWithCloudAccount(const HXCloudAccountPtr& account,
                                                                                std::optional<std::string> password) {
  auto session = makeWithCloudAccount(account, std::move(password));
  if (!session) {
    SK_LOG_ERROR("no WebDAV session: {}", session.error().message);
    return nullptr;
  }
  return *session;
}

// An account of another kind or an unusable address gives a successful result holding a null
// session; an NSError is kept for a password that cannot be had. Callers must therefore check both
// the result and the pointer.
Result<std::shared_ptr<HXCloudWebDAVSession>> HXCloudWebDAVSession::makeWithCloudAccount(
    const HXCloudAccountPtr& account, std::optional<std::string> password) {
  using Session = std::shared_ptr<HXCloudWebDAVSession>;
  auto dav = std::dynamic_pointer_cast<HXCloudWebDAVAccount>(account);
  if (!dav) return Session();
  auto url = URL::URLWithString(dav->url());
  if (!url || (url->scheme() != "http" && url->scheme() != "https") || url->host().empty()) return Session();
  // A password that was passed in, even an empty one, is used as it is and the keychain is not
  // asked.
  if (!password) {
    auto stored = SKKeychain::sharedKeychain().genericPassword(kKeychainService, dav->key());
    // The lookup has two layers: a failed result means the keychain could not be read, an empty
    // value inside a good result means there is no such item. The double dereference below needs
    // both checks.
    if (!stored) {
      return NSError(stored.error().domain, stored.error().code,
                     "The password of the WebDAV account " + dav->username() + " cannot be read: " + stored.error().message);
    }
    // Every saved account keeps its password in the keychain, an empty one too: no item means the
    // keychain lost it (a damaged file is set aside and the keychain starts empty), and going on
    // with an empty password would send the server a wrong sign-in.
    if (!*stored) {
      return NSError(kSKOSStatusErrorDomain, errSecItemNotFound,
                     "The password of the WebDAV account " + dav->username() +
                         " is no longer in the keychain; link the account again with its password.");
    }
    password = **stored;
  }
  return Session(std::make_shared<HXCloudWebDAVSession>(dav, *password));
}

// The base class is initialised first, so it copies `account` before the member takes it by move.
// The body must use the member, as the parameter is empty by then.
HXCloudWebDAVSession::HXCloudWebDAVSession(HXCloudWebDAVAccountPtr account, std::string password)
    : HXCloudSession(account), webDAVAccount_(std::move(account)), password_(std::move(password)) {
  auto url = URL::URLWithString(webDAVAccount_->url());
  if (url) {
    origin_ = url->scheme() + "://" + url->host() + (url->port() ? ":" + std::to_string(*url->port()) : "");
    basePath_ = withSlash(url->path());
  }
  NSURLSessionConfiguration configuration;
  configuration.timeoutIntervalForRequest = kRequestTimeoutSeconds;
  // Read once for this session's HTTP object; changing the account's setting later takes a new
  // session to have effect.
  configuration.validatesServerCertificate = webDAVAccount_->validatesCertificate();
  http_ = NSURLSession::sessionWithConfiguration(configuration);
}

bool HXCloudWebDAVSession::storePassword(const HXCloudWebDAVAccount& account, const std::string& password) {
  return SKKeychain::sharedKeychain().setGenericPassword(kKeychainService, account.key(), password).ok();
}

bool HXCloudWebDAVSession::removePassword(const HXCloudWebDAVAccount& account) {
  return SKKeychain::sharedKeychain().deleteGenericPassword(kKeychainService, account.key()).ok();
}

// Takes a decoded path and encodes it here, so callers must not encode it first. The handler
// normally runs when the network answers, but runs before this returns if no URL can be built;
// callers must have their state ready and hold no lock the handler needs.
void HXCloudWebDAVSession::send(const std::string& method, const std::string& path, const SKHTTPHeaderFields& headers,
                                PlistData body, ReplyHandler handler) {
  auto url = URL::URLWithString(origin_ + URL::percentEncodePath(path));
  if (!url || origin_.empty()) {
    Reply reply;
    reply.transportError = HXCloudError::make(HXCloudError::ErrorCode::connection);
    handler(reply);
    return;
  }
  NSURLRequest request = SKWebDAV::makeRequest(method, *url, SKURLCredential{webDAVAccount_->username(), password_},
                                               kRequestTimeoutSeconds, headers);
  request.setHTTPBody(std::move(body));
  // Captured by the callback so that the session outlives the request even if its owner lets go.
  auto self = std::static_pointer_cast<HXCloudWebDAVSession>(shared_from_this());
  http_->dataTaskWithRequest(request, [self, handler](const PlistData& data, const std::optional<NSHTTPURLResponse>& response,
                                                      const std::optional<NSError>& error) {
         Reply reply;
         // Only a missing answer is a transport error. An HTTP failure such as 404 keeps its
         // status for the handler to judge.
         if (error || !response) {
           reply.transportError = HXCloudError::make(HXCloudError::ErrorCode::connection);
         } else {
           reply.status = static_cast<int>(response->statusCode());
           reply.body = data;
         }
         handler(reply);
       })
      ->resume();
}

std::string HXCloudWebDAVSession::folderPath(const HXCloudFilePtr& folder) const {
  // No folder, no id and an empty id all stand for the account's base folder. An id is a decoded
  // path, so "/dav/Docs" gives "/dav/Docs/".
  if (!folder || !folder->id() || folder->id()->empty()) return basePath_;
  return withSlash(*folder->id());
}

HXCloudFilePtr HXCloudWebDAVSession::rootFolder() const {
  auto root = HXCloudFile::make(displayNameForCloudService(HXCloudService::webDAV), true, true);
  // With this id, folderPath leads back to the base path when the root is passed in as a folder.
  root->setId(basePath_);
  return root;
}

void HXCloudWebDAVSession::checkServer(std::function<void(const HXCloudErrorPtr& error)> completion) {
  // Depth 0 asks about the base folder alone, without its contents.
  send("PROPFIND", basePath_, {{"Depth", "0"}, {"Content-Type", "application/xml; charset=utf-8"}}, bytes(kPropfindBody),
       [completion](const Reply& reply) {
         // Only 207 shows that a WebDAV server answered the question. A plain web server might
         // send 200, which is reported as a connection error, because error() is meant for failed
         // replies.
         if (reply.status == 207) completion(nullptr);
         else completion(reply.ok() ? HXCloudError::make(HXCloudError::ErrorCode::connection) : reply.error());
       });
}

void HXCloudWebDAVSession::isAuthorized(AuthorizedCompletion completion) {
  // False covers any error, a lost connection included, so it does not by itself mean that the
  // credentials were refused.
  checkServer([completion](const HXCloudErrorPtr& error) { completion(error == nullptr); });
}

void HXCloudWebDAVSession::removeAuthorization(RemoveAuthorizationCompletion completion) {
  // The password goes before the saved account: if it cannot be removed, the account stays listed
  // and the removal can be tried again.
  if (!removePassword(*webDAVAccount_)) {
    completion(cloudAccount(), NSError("com.halvorix.HXCloud", 3, "The account's password could not be removed."));
    return;
  }
  HXCloudUserDefaults::removeCloudAccount(cloudAccount().get());
  completion(cloudAccount(), std::nullopt);
}

void HXCloudWebDAVSession::loadFolders(const HXCloudFilePtr& folder) {
  std::string path = folderPath(folder);
  auto self = std::static_pointer_cast<HXCloudWebDAVSession>(shared_from_this());
  // Depth 1 returns the folder and its direct children, not the whole tree below it.
  send("PROPFIND", path, {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}}, bytes(kPropfindBody),
       [self, folder, path](const Reply& reply) {
         // Looked up when the answer arrives; if the delegate has gone by then, the result is
         // dropped.
         auto delegate = self->cloudSessionDelegate();
         if (!delegate) return;
         if (reply.status != 207) {
           delegate->cloudSessionLoadFoldersFailedWithError(
               self, reply.ok() ? HXCloudError::make(HXCloudError::ErrorCode::fileUpload) : reply.error());
           return;
         }
         auto entries = SKWebDAV::readMultistatus(reply.body);
         if (!entries) {
           delegate->cloudSessionLoadFoldersFailedWithError(self, HXCloudError::make(HXCloudError::ErrorCode::fileUpload));
           return;
         }
         std::vector<HXCloudFilePtr> folders;
         for (const auto& entry : *entries) {
           // Servers may name a folder with or without the final slash. Adding it here makes the
           // href comparable with `path`, which folderPath already ended in one.
           std::string href = withSlash(hrefPath(entry.href));
           if (href == path) continue;  // the folder asked for answers about itself too
           // Only folders are listed; files in the answer are passed over.
           if (!entry.collection) continue;
           auto record = HXCloudFile::make(lastName(href), true, false);
           // The decoded absolute path serves as the id, which folderPath accepts when this folder
           // is opened or chosen as a target.
           record->setId(href);
           record->setPath(href);
           folders.push_back(record);
         }
         delegate->cloudSessionDidLoadFolders(self, folders, folder);
       });
}

void HXCloudWebDAVSession::upload(const HXCloudFilePtr& file, const HXCloudFilePtr& parent, bool overwriteExistingFile) {
  auto self = std::static_pointer_cast<HXCloudWebDAVSession>(shared_from_this());
  auto failed = [self, file](const HXCloudErrorPtr& error) {
    if (auto delegate = self->cloudSessionDelegate()) delegate->cloudSessionUploadFailedForFile(self, file, error);
  };
  // A name is one path segment: anything else would write somewhere the user did not choose.
  if (file->name().empty() || file->name().find('/') != std::string::npos || file->name() == "." || file->name() == "..") {
    failed(HXCloudError::make(HXCloudError::ErrorCode::fileUpload));
    return;
  }
  // Plain joining works because folderPath ends in a slash: "/dav/Docs/" and "a.pdf" give
  // "/dav/Docs/a.pdf".
  std::string path = folderPath(parent) + file->name();
  if (file->isFolder()) {
    // The overwrite flag plays no part for folders: an existing one makes the server answer 405,
    // which the delegate receives as a file conflict.
    send("MKCOL", withSlash(path), {}, {}, [self, file, path, failed](const Reply& reply) {
      if (!reply.ok()) return failed(reply.error());
      auto made = HXCloudFile::make(file->name(), true, false);
      made->setId(withSlash(path));
      made->setPath(withSlash(path));
      if (auto delegate = self->cloudSessionDelegate()) delegate->cloudSessionDidUploadFile(self, made);
    });
    return;
  }
  SKHTTPHeaderFields headers{{"Content-Type", file->mimeType().value_or("application/octet-stream")}};
  // Makes the server refuse the PUT with 412 if anything exists at the path. Leaving the test to
  // the server avoids a gap between looking and writing in which another client could create the
  // file.
  if (!overwriteExistingFile) headers["If-None-Match"] = "*";
  PlistData body = file->fileData() ? *file->fileData() : PlistData();
  // Must be read before the body is moved into the request, which leaves it without its contents.
  auto size = static_cast<std::int64_t>(body.size());
  send("PUT", path, headers, std::move(body), [self, file, path, size, failed](const Reply& reply) {
    if (!reply.ok()) return failed(reply.error());
    // Progress is reported once, after success, with sent and total equal; there are no steps in
    // between.
    if (auto progress = self->cloudSessionProgressDelegate()) progress->cloudSessionCurrentUploadedBytes(self, size, size);
    auto stored = HXCloudFile::make(file->name(), false, false);
    stored->setId(path);
    stored->setPath(path);
    // The file's local version is recorded, since Reply carries no version from the server.
    stored->setVersion(file->localVersion());
    // Lets the receiver tie the stored copy to the document it came from.
    stored->setFileIdentifier(file->fileIdentifier());
    if (auto delegate = self->cloudSessionDelegate()) delegate->cloudSessionDidUploadFile(self, stored);
  });
}

// Renames by a MOVE inside `parent`, taking the old name from the upload status and not from the
// file's current name. If the server has no such copy and a PDF can be made, the document is
// uploaded under the new name instead.
void HXCloudWebDAVSession::rename(const HXCloudFilePtr& file, const std::string& newFileName, const HXCloudFilePtr& parent,
                                  bool overwriteExistingFile, CreatePDFBlock createPDFBlock) {
  auto self = std::static_pointer_cast<HXCloudWebDAVSession>(shared_from_this());
  auto failed = [self, file](const HXCloudErrorPtr& error) {
    if (auto delegate = self->cloudSessionDelegate()) delegate->cloudSessionRenameFailedForFile(self, file, error);
  };
  if (newFileName.empty() || newFileName.find('/') != std::string::npos) {
    failed(HXCloudError::make(HXCloudError::ErrorCode::renameFailed));
    return;
  }
  std::string folder = folderPath(parent);
  std::string to = folder + newFileName;
  // Destination needs a whole URL in encoded form, so it is encoded here, while send encodes the
  // source path. With "Overwrite: F" a taken name makes the server answer 412, which ends as
  // renameFailed below like other refusals.
  send("MOVE", folder + file->getNameFromUploadStatus(),
       {{"Destination", origin_ + URL::percentEncodePath(to)}, {"Overwrite", overwriteExistingFile ? "T" : "F"}}, {},
       [self, file, newFileName, to, parent, overwriteExistingFile, createPDFBlock, failed](const Reply& reply) {
         if (reply.ok()) {
           auto renamed = HXCloudFile::make(newFileName, false, false);
           renamed->setId(to);
           // A rename leaves the contents alone, so the version known from the upload status
           // carries over.
           renamed->setVersion(file->getVersionFromUploadStatus());
           if (auto delegate = self->cloudSessionDelegate()) delegate->cloudSessionDidRenameFile(self, renamed);
           return;
         }
         // Only 404 leads to a fresh upload; after another refusal the old copy may still exist,
         // and uploading could leave two.
         if (reply.status != 404 || !createPDFBlock) return failed(HXCloudError::make(HXCloudError::ErrorCode::renameFailed));
         // The copy is gone: send a fresh one under the new name.
         auto pdf = createPDFBlock();
         // A missing path becomes a failed result too, so the one check below covers both it and
         // an unreadable file.
         auto data = pdf ? NSFileManager::contentsAtPath(*pdf) : Result<PlistData>(NSError("com.halvorix.HXCloud", 1, "no PDF"));
         if (!data.ok()) return failed(HXCloudError::make(HXCloudError::ErrorCode::renameFailed));
         auto replacement = HXCloudFile::make(newFileName, false, false);
         replacement->setFileData(std::move(*data));
         replacement->setMimeType(std::string("application/pdf"));
         replacement->setFileIdentifier(file->fileIdentifier());
         // From here the outcome reaches the delegate through the upload calls, not the rename
         // ones.
         self->upload(replacement, parent, overwriteExistingFile);
       });
}

void HXCloudWebDAVSession::move(const std::vector<HXCloudFilePtr>& files, const HXCloudFilePtr& from, const HXCloudFilePtr& to) {
  auto self = std::static_pointer_cast<HXCloudWebDAVSession>(shared_from_this());
  // Shared by the replies of all the MOVE requests, which may arrive in any order and on different
  // threads.
  struct Tally {
    std::mutex mutex;  // guards everything below
    std::vector<HXCloudFilePtr> moved, notMoved;
    std::size_t left = 0;
  };
  auto tally = std::make_shared<Tally>();
  // Set to the full number before the first request: a reply can arrive while the loop is still
  // sending, and a count raised step by step could reach zero too early.
  tally->left = files.size();
  auto finish = [self, tally] {
    if (auto delegate = self->cloudSessionDelegate()) delegate->cloudSessionDidMoveFiles(self, tally->moved, tally->notMoved);
  };
  // Without files no reply would ever come to trigger the report, so it is made at once with two
  // empty lists.
  if (files.empty()) return finish();
  std::string source = folderPath(from), target = folderPath(to);
  for (const auto& file : files) {
    std::string name = file->getNameFromUploadStatus();
    // Each file is its own request and succeeds or fails alone. Of three files with one name
    // already taken at the target, two end in `moved` and one in `notMoved`.
    send("MOVE", source + name, {{"Destination", origin_ + URL::percentEncodePath(target + name)}, {"Overwrite", "F"}}, {},
         [tally, file, finish](const Reply& reply) {
           bool last = false;
           {
             std::lock_guard lock(tally->mutex);
             (reply.ok() ? tally->moved : tally->notMoved).push_back(file);
             // Counting down and testing under the lock lets exactly one reply see zero: with
             // three files the count goes 2, 1, 0.
             last = --tally->left == 0;
           }
           // Called after the lock is released, so delegate code does not run under it. The lists
           // can be read without it because no reply is left to change them.
           if (last) finish();
         });
  }
}

// Fetches the settings file from the base folder, then checks that the upload folder it names
// exists. The completion gets the file and no error when both succeed, the file with missingFolder
// when it names no usable folder or the folder is not confirmed, and no file when the download or
// the connection fails.
void HXCloudWebDAVSession::downloadSettingsFile(SettingsFileCompletion completion) {
  auto self = std::static_pointer_cast<HXCloudWebDAVSession>(shared_from_this());
  send("GET", basePath_ + kHXCloudSettingsFileName, {}, {}, [self, completion](const Reply& reply) {
    if (!reply.ok()) return completion(nullptr, reply.error());
    auto file = HXCloudFile::make(kHXCloudSettingsFileName, false, false);
    file->setFileData(reply.body);
    auto parsed = PlistValue::fromJSONString(std::string(reply.body.begin(), reply.body.end()), false);
    // Text that is not JSON, or whose top level is not a dictionary, leaves this null and is
    // treated like settings without a folder.
    const PlistDictionary* info = parsed.ok() ? parsed->asDictionary() : nullptr;
    auto folder = info ? initUploadFolderFromDictionary(*info) : nullptr;
    if (!folder) return completion(file, HXCloudError::make(HXCloudError::ErrorCode::missingFolder));
    self->send("PROPFIND", self->folderPath(folder), {{"Depth", "0"}}, bytes(kPropfindBody),
               [file, completion](const Reply& found) {
                 // Only 207 confirms the folder. Other HTTP answers, even a 401, count as a
                 // missing folder, while a lost connection says nothing about it and is passed on
                 // as its own error.
                 if (found.status == 207) completion(file, nullptr);
                 else if (found.transportError) completion(nullptr, found.transportError);
                 else completion(file, HXCloudError::make(HXCloudError::ErrorCode::missingFolder));
               });
  });
}
