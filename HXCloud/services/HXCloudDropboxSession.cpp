/*
 * Carries out the app's cloud operations against Dropbox: it builds JSON calls, sends them through
 * client_, and turns the answers into HXCloudFile records, error codes and delegate or completion
 * calls. An upload may first search the parent folder and then goes out whole or in pieces, both
 * ways ending in finishSend; a rename searches first and ends in moveForRename. A batch move may
 * turn into a job that is polled until it finishes or time runs out. Callbacks hold the session
 * through `keep`, so it lives until the answer arrives, which requires it to be owned by a
 * shared_ptr, as make() arranges. The helpers at the top answer a missing or mistyped JSON member
 * with null or empty, and the code tables below them choose one error code per kind of operation.
 */
#include "HXCloud/services/HXCloudDropboxSession.h"

#include <algorithm>
#include <system_error>

#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudOAuth2.h"
#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudTimedCall.h"
#include "HXCloud/services/HXCloudTimedSession.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "platform/base/Log.h"
#include "platform/dispatch/DispatchClock.h"

using json = nlohmann::json;
using Code = HXCloudError::ErrorCode;
using Failure = HXCloudDropboxClient::Failure;
using Kind = HXDropboxCallError::Kind;

namespace {

// The write mode goes out with a single-request upload and with the commit of an upload session.
// "add" is used where no remote copy is meant to be replaced, "overwrite" where replacing one has
// been decided.
constexpr const char* kModeAdd = "add";
constexpr const char* kModeOverwrite = "overwrite";
constexpr const char* kSettingsPath = "/.skanvosettings";

HXCloudErrorPtr makeError(Code code) { return HXCloudError::make(code); }

// --- Paths ---------------------------------------------------------------------------------

// The folder prefix a name is joined to: "/" for no folder, no path or the top ("" or "/"), else
// the folder's path followed by one "/".
std::string folderPrefix(const HXCloudFilePtr& folder) {
  // Callers append a bare name to the result, so it has to end in exactly one added slash:
  // "/Scans" and "/Scans/" both give "/Scans/", and the name "a.pdf" then makes "/Scans/a.pdf".
  if (!folder || !folder->path() || folder->path()->empty()) return "/";
  std::string path = *folder->path();
  if (path.back() != '/') path += '/';
  return path;
}

// The path a folder is listed by: the service names its top "" (it refuses "/") and takes no
// trailing "/".
std::string listingPath(const HXCloudFilePtr& folder) {
  if (!folder || !folder->path()) return "";
  // Works on a copy, so the folder's own path stays as it is. "/Scans/" becomes "/Scans" and "/"
  // becomes "", which is the top.
  std::string path = *folder->path();
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string lowered(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // the bytes of non-ASCII names would be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// --- Answers -------------------------------------------------------------------------------

const std::string* stringIn(const json& object, const char* key) {
  // The returned pointer refers into `object` and must not outlive it, so never pass a temporary.
  // A missing key and a value that is not a string both give null, which spares callers a type
  // exception.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The service writes a union value either as a bare string or as an object with a ".tag", so both
// "in_progress" and {".tag": "in_progress"} give "in_progress". Anything else gives "", which
// callers treat as no known tag.
std::string tagOf(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  const std::string* tag = stringIn(value, ".tag");
  return tag ? *tag : "";
}

// An item description. Results of uploads and folder creation carry no ".tag": `kind` says what
// they describe.
std::optional<HXDropboxMetadata> metadataOf(const json& value, HXDropboxMetadata::Tag kind) {
  // The name is the one required member; path, id and hash are copied when present and otherwise
  // stay unset. An unfamiliar tag gives nothing, rather than being taken for a file.
  if (!value.is_object()) return std::nullopt;
  HXDropboxMetadata metadata;
  std::string tag = tagOf(value);
  if (tag == "file") metadata.tag = HXDropboxMetadata::Tag::file;
  else if (tag == "folder") metadata.tag = HXDropboxMetadata::Tag::folder;
  else if (tag == "deleted") metadata.tag = HXDropboxMetadata::Tag::deleted;
  else if (tag.empty()) metadata.tag = kind;
  else return std::nullopt;
  const std::string* name = stringIn(value, "name");
  if (!name) return std::nullopt;
  metadata.name = *name;
  if (auto* p = stringIn(value, "path_display")) metadata.pathDisplay = *p;
  if (auto* id = stringIn(value, "id")) metadata.identifier = *id;
  if (auto* hash = stringIn(value, "content_hash")) metadata.contentHash = *hash;
  return metadata;
}

// Null stands for no answer, an unusable description or one that gives no record, so callers need
// just one check before they report success.
HXCloudFilePtr recordOf(const std::optional<json>& value, HXDropboxMetadata::Tag kind) {
  if (!value) return nullptr;
  auto metadata = metadataOf(*value, kind);
  return metadata ? HXCloudFile::initWithMetadata(*metadata) : nullptr;
}

// An unlisted tag leaves `failure` at its default. A conflict carries a second union inside it:
// {".tag": "conflict", "conflict": {".tag": "file_ancestor"}} gives the failure conflict with the
// detail fileAncestor, and an absent or unfamiliar detail gives other.
HXDropboxWriteError writeErrorOf(const json& value) {
  HXDropboxWriteError error;
  std::string tag = tagOf(value);
  using F = HXDropboxWriteFailure;
  if (tag == "malformed_path") error.failure = F::malformedPath;
  else if (tag == "conflict") {
    error.failure = F::conflict;
    std::string what = value.is_object() && value.contains("conflict") ? tagOf(value["conflict"]) : "";
    error.conflict = what == "file"            ? HXDropboxWriteConflict::file
                     : what == "folder"        ? HXDropboxWriteConflict::folder
                     : what == "file_ancestor" ? HXDropboxWriteConflict::fileAncestor
                                               : HXDropboxWriteConflict::other;
  } else if (tag == "no_write_permission") error.failure = F::noWritePermission;
  else if (tag == "insufficient_space") error.failure = F::insufficientSpace;
  else if (tag == "disallowed_name") error.failure = F::disallowedName;
  else if (tag == "team_folder") error.failure = F::teamFolder;
  else if (tag == "too_many_write_operations") error.failure = F::tooManyWriteOperations;
  return error;
}

// Returns a copy, with JSON null for a missing member. tagOf and metadataOf accept null and answer
// "" and nothing, so nested lookups can be chained without a check at each level.
json memberOf(const json& value, const char* key) {
  return value.is_object() && value.contains(key) ? value[key] : json();
}

// UploadError ("path" with a "reason") and UploadSessionFinishError ("path" with the WriteError
// itself).
HXDropboxUploadError uploadErrorOf(const json& value) {
  HXDropboxUploadError error;
  std::string tag = tagOf(value);
  if (tag == "path") {
    error.kind = HXDropboxUploadError::Kind::path;
    json path = memberOf(value, "path");
    // The three places are tried in order: a "reason" beside the tag, a "reason" inside "path",
    // then "path" itself. With {".tag": "path", "path": {".tag": "insufficient_space"}} neither
    // reason exists, so the last one is read and gives insufficientSpace.
    error.path = writeErrorOf(value.contains("reason") ? value["reason"] : path.contains("reason") ? path["reason"] : path);
  } else if (tag == "properties_error") {
    error.kind = HXDropboxUploadError::Kind::propertiesError;
  }
  return error;
}

// The write error is filled in just for "from_write" and "to", where the service nests one under a
// member named like the tag. An unlisted tag keeps the default kind.
HXDropboxRelocationError relocationErrorOf(const json& value) {
  HXDropboxRelocationError error;
  using K = HXDropboxRelocationError::Kind;
  std::string tag = tagOf(value);
  if (tag == "from_lookup") error.kind = K::fromLookup;
  else if (tag == "from_write") {
    error.kind = K::fromWrite;
    error.write = writeErrorOf(memberOf(value, "from_write"));
  } else if (tag == "to") {
    error.kind = K::to;
    error.write = writeErrorOf(memberOf(value, "to"));
  } else if (tag == "insufficient_quota") error.kind = K::insufficientQuota;
  else if (tag == "internal_error") error.kind = K::internalError;
  return error;
}

// The folder-creation column.
Code folderCreationCode(const Failure& failure) {
  // Repacks the failure as a HXDropboxCallError so that the shared table in HXCloudError chooses
  // the code. The write error is attached just for a route error tagged "path"; a name already
  // taken arrives there as a conflict.
  HXDropboxCallError call;
  call.kind = failure.kind;
  if (failure.kind == Kind::routeError && tagOf(failure.routeError) == "path")
    call.routeWriteError = writeErrorOf(memberOf(failure.routeError, "path"));
  return HXCloudError::errorCodeFromCallError(call);
}

// The upload column.
Code uploadCode(const Failure& failure) {
  // Kinds without a case of their own, a rate limit among them, end as fileUpload. A route error
  // is decoded further, because its code depends on what the service refused.
  switch (failure.kind) {
    case Kind::internalServerError:
    case Kind::httpError: return Code::connection;
    case Kind::authError:
    case Kind::accessError: return Code::authentication;
    case Kind::routeError: return HXCloudError::handleRouteUploadError(uploadErrorOf(failure.routeError));
    default: return Code::fileUpload;
  }
}

// The rename-move column.
Code renameMoveCode(const Failure& failure) {
  // Differs from the upload column in giving a rate limit its own code and in reading route errors
  // as relocation errors, which tell the source side from the target side.
  switch (failure.kind) {
    case Kind::internalServerError:
    case Kind::httpError: return Code::connection;
    case Kind::rateLimit: return Code::storageQuotaReached;
    case Kind::authError:
    case Kind::accessError: return Code::authentication;
    case Kind::routeError: return HXCloudError::handleRouteRelocationError(relocationErrorOf(failure.routeError));
    default: return Code::fileUpload;
  }
}

// Listings, deletes, downloads and lookups: `otherwise`, except that a refused token is said as
// such, so that the account is shown as needing a new sign-in.
Code otherCode(const Failure& failure, Code otherwise) {
  return failure.kind == Kind::authError || failure.kind == Kind::accessError ? Code::authentication : otherwise;
}

// The bytes to send of `file`: its fileData, else its fileDataPath; none when it has neither or
// the file cannot be read.
std::optional<NSURLSessionUploadBody> contentOf(const HXCloudFile& file) {
  NSURLSessionUploadBody body;
  // Bytes in memory win over a path even when they are empty, because the pointer is tested and
  // not the size. A caller that wants the path to be used must clear fileData first, as rename
  // does.
  if (file.fileData()) {
    body.data = file.fileData();
    body.length = file.fileData()->size();
    return body;
  }
  if (!file.fileDataPath()) return std::nullopt;
  std::error_code ec;
  // The error_code overload turns a missing or unreadable file into "no content" instead of an
  // exception. Only the size is taken here; the body carries the path onward.
  auto size = std::filesystem::file_size(*file.fileDataPath(), ec);
  if (ec) return std::nullopt;
  body.file = *file.fileDataPath();
  body.length = size;
  return body;
}

}  // namespace

// --- Construction --------------------------------------------------------------------------

Result<HXCloudSessionPtr> HXCloudDropboxSession::makeWithCloudAccount(const HXCloudAccountPtr& account) {
  // Three outcomes are kept apart: an error when the tokens could not be loaded, a null session
  // when there is no account or nothing is stored for it, and otherwise a session. Callers must
  // therefore test both the Result and the pointer in it.
  if (!account) return HXCloudSessionPtr();
  auto tokens = HXCloudLoadTokens(account->key());
  if (!tokens.ok()) return tokens.error();
  if (!*tokens) return HXCloudSessionPtr();
  return HXCloudSessionPtr(make(account, std::make_shared<HXCloudDropboxClient>((*tokens)->accessToken)));
}

// make() is the way to build one: it passes Private and puts the object under a shared_ptr,
// without which self() would fail.
HXCloudDropboxSession::HXCloudDropboxSession(Private, HXCloudAccountPtr account, std::shared_ptr<HXCloudDropboxClient> client)
    : HXCloudSession(std::move(account)), client_(std::move(client)) {}

std::shared_ptr<HXCloudDropboxSession> HXCloudDropboxSession::make(HXCloudAccountPtr account,
                                                                   std::shared_ptr<HXCloudDropboxClient> client) {
  return std::make_shared<HXCloudDropboxSession>(Private{}, std::move(account), std::move(client));
}

std::shared_ptr<HXCloudDropboxSession> HXCloudDropboxSession::self() {
  // The static cast holds because this object is a HXCloudDropboxSession. shared_from_this needs
  // an existing shared_ptr owner, so self() must not be called from the constructor or the
  // destructor.
  return std::static_pointer_cast<HXCloudDropboxSession>(shared_from_this());
}

HXCloudFilePtr HXCloudDropboxSession::rootFolder() const {
  auto root = HXCloudFile::make(displayNameForCloudService(HXCloudService::dropbox), true, true);
  // A path is set explicitly because loadFolders answers a folder without one with a failure
  // instead of a listing.
  root->setPath(std::string());
  root->setId(std::string());
  return root;
}

// --- Sign-in check and unlinking -----------------------------------------------------------

void HXCloudDropboxSession::isAuthorized(AuthorizedCompletion completion) {
  auto keep = self();
  client_->rpc("users/get_current_account", json(nullptr),
               [keep, completion = std::move(completion)](const std::optional<json>&, const std::optional<Failure>& failure) {
                 // The account data in the answer is ignored; the call succeeding is the whole
                 // test. Any failure answers false, so a lost connection looks the same here as a
                 // refused token.
                 if (completion) completion(!failure);
               });
}

void HXCloudDropboxSession::removeAuthorization(RemoveAuthorizationCompletion completion) {
  const auto& account = cloudAccount();
  // Answers inside the caller's call, unlike the operations that wait for the service. The lambda
  // captures by reference, which holds only because it is never stored.
  auto answer = [&](std::optional<NSError> error) {
    if (completion) completion(account, error);
  };
  auto stored = HXCloudLoadTokens(account->key());
  // Code 2 tells that no tokens could be loaded for the account, code 3 below that they could not
  // be deleted.
  if (!stored.ok() || !*stored) return answer(NSError(kHXCloudFrameworkErrorDomain, 2, ""));
  auto cleared = HXCloudDeleteTokens(account->key());
  if (!cleared.ok() || !*cleared) return answer(NSError(kHXCloudFrameworkErrorDomain, 3, ""));
  // The account is removed after its tokens are gone. When the deletion fails, the account stays
  // listed and the unlinking can be tried again.
  HXCloudUserDefaults::removeCloudAccount(account.get());
  answer(std::nullopt);
}

// --- Folder listing ------------------------------------------------------------------------

void HXCloudDropboxSession::loadFolders(const HXCloudFilePtr& folder) {
  auto keep = self();
  if (!folder || !folder->path()) {
    // Nothing to list by; said at once so the picker never waits.
    DispatchQueue::global(DispatchQoS::Utility)->async([keep] {
      if (auto delegate = keep->cloudSessionDelegate())
        delegate->cloudSessionLoadFoldersFailedWithError(keep, makeError(Code::fileUpload));
    });
    return;
  }
  // One vector is shared by the callbacks of all pages, so the folders add up until the last page
  // is in.
  auto folders = std::make_shared<std::vector<HXCloudFilePtr>>();
  client_->rpc("files/list_folder", json{{"path", *folder->path()}, {"recursive", false}},
               [keep, folders, folder](const std::optional<json>& result, const std::optional<Failure>& failure) {
                 keep->loadFoldersPage(result, failure, folders, folder);
               });
}

void HXCloudDropboxSession::loadFoldersPage(const std::optional<json>& result, const std::optional<Failure>& failure,
                                            std::shared_ptr<std::vector<HXCloudFilePtr>> folders,
                                            const HXCloudFilePtr& parent) {
  auto keep = self();
  // A failure on a later page also ends here, and the folders gathered so far are dropped: the
  // delegate hears either a complete list or an error.
  auto fail = [&](Code code) {
    if (auto delegate = cloudSessionDelegate()) delegate->cloudSessionLoadFoldersFailedWithError(keep, makeError(code));
  };
  if (failure) return fail(otherCode(*failure, Code::fileUpload));
  if (!result || !result->is_object() || !(*result)["entries"].is_array()) return fail(Code::connection);
  for (const auto& entry : (*result)["entries"]) {
    // An entry without a tag counts as a file, so it can't slip into the list of folders.
    auto record = recordOf(entry, HXDropboxMetadata::Tag::file);
    if (record && record->isFolder()) folders->push_back(record);
  }
  const json& more = (*result)["has_more"];
  const std::string* cursor = stringIn(*result, "cursor");
  if (more.is_boolean() && more.get<bool>()) {
    // More entries are announced but there is nothing to ask for them with. This is reported as a
    // failure, since delivering the list now would pass a partial one off as complete.
    if (!cursor) return fail(Code::connection);
    // Each continuation comes back to this same method with the same vector. Two pages with 3 and
    // 2 folders thus make one delegate call with 5.
    client_->rpc("files/list_folder/continue", json{{"cursor", *cursor}},
                 [keep, folders, parent](const std::optional<json>& next, const std::optional<Failure>& nextFailure) {
                   keep->loadFoldersPage(next, nextFailure, folders, parent);
                 });
    return;
  }
  if (auto delegate = cloudSessionDelegate()) delegate->cloudSessionDidLoadFolders(keep, *folders, parent);
}

// --- Finding the remote copy ---------------------------------------------------------------

void HXCloudDropboxSession::findFile(const HXCloudFilePtr& file, const HXCloudFilePtr& parent, bool checkFileVersion,
                                     FindCompletion completion) {
  auto keep = self();
  // Hash and name are taken before the call goes out, so a change to `file` while the listing is
  // under way does not affect the search.
  auto wantedHash = HXCloudWantedHash(*file);
  std::string wantedName = file->name();
  client_->rpc("files/list_folder", json{{"path", listingPath(parent)}, {"recursive", false}},
               [keep, wantedHash, wantedName, checkFileVersion, completion = std::move(completion)](
                   const std::optional<json>& result, const std::optional<Failure>& failure) {
                 // The completion can get an error alone (the listing failed), neither item nor
                 // error (no copy found), an item alone (found), or an item together with
                 // fileConflict. Callers must look at both arguments.
                 if (failure) return completion(std::nullopt, makeError(otherCode(*failure, Code::fileUpload)));
                 if (!result || !result->is_object() || !(*result)["entries"].is_array())
                   return completion(std::nullopt, nullptr);
                 // Only the first page is read: one listing per upload or rename.
                 std::vector<HXDropboxMetadata> items;
                 // Candidates and items are filled in step, since the match comes back as an index
                 // into the first and is used on the second. An entry that is skipped must be
                 // skipped in both.
                 std::vector<HXCloudRemoteCandidate> candidates;
                 for (const auto& entry : (*result)["entries"]) {
                   auto item = metadataOf(entry, HXDropboxMetadata::Tag::file);
                   if (!item) continue;
                   // The candidate copies from the item, so it has to be added before the item is
                   // moved into `items` on the next line.
                   candidates.push_back({item->name, item->contentHash, item->tag == HXDropboxMetadata::Tag::file});
                   items.push_back(std::move(*item));
                 }
                 auto match = HXCloudFindRemoteCopy(candidates, wantedHash, wantedName, checkFileVersion);
                 if (!match.index) return completion(std::nullopt, nullptr);
                 completion(items[*match.index], match.conflict ? makeError(Code::fileConflict) : nullptr);
               });
}

// --- Upload --------------------------------------------------------------------------------

void HXCloudDropboxSession::failUpload(const HXCloudFilePtr& file, Code code) {
  // The delegate is asked for at the moment of the answer, not when the operation starts. Without
  // one the failure goes unreported.
  if (auto delegate = cloudSessionDelegate()) delegate->cloudSessionUploadFailedForFile(self(), file, makeError(code));
}

void HXCloudDropboxSession::failRename(const HXCloudFilePtr& file, Code code) {
  if (auto delegate = cloudSessionDelegate()) delegate->cloudSessionRenameFailedForFile(self(), file, makeError(code));
}

void HXCloudDropboxSession::reportProgress(std::int64_t cumulative, std::int64_t total) {
  // The client counts bytes from the start, the delegate receives the increase since the last
  // report: cumulative values of 100 and then 250 are meant to arrive as 100 and 150. That needs
  // `cumulative` to run on across the pieces of one file.
  std::int64_t sent = previousUploadAmount_.delta(cumulative);
  if (auto progress = cloudSessionProgressDelegate()) progress->cloudSessionCurrentUploadedBytes(self(), sent, total);
}

void HXCloudDropboxSession::upload(const HXCloudFilePtr& file, const HXCloudFilePtr& parent, bool overwriteExistingFile) {
  auto keep = self();
  auto failSoon = [keep, file](Code code) {
    // Never inside the caller's call: sessions answer from their client's queue.
    keep->client_->answerQueue()->async([keep, file, code] { keep->failUpload(file, code); });
  };
  // The plan decides whether the remote folder must be looked at first. Creating a folder and
  // sending a new file skip the search; searchFirst leaves the switch and goes on to findFile
  // below.
  switch (HXCloudPlanUpload(*file)) {
    case HXCloudUploadPlan::createFolder: {
      // The name is checked before it is joined to the folder path, so that it stays a single
      // component there.
      if (!HXCloudIsSafeRemoteName(file->name())) return failSoon(Code::fileUpload);
      client_->rpc("files/create_folder_v2", json{{"path", folderPrefix(parent) + file->name()}},
                   [keep, file](const std::optional<json>& result, const std::optional<Failure>& failure) {
                     if (failure) return keep->failUpload(file, folderCreationCode(*failure));
                     // The new folder is described under "metadata" in the answer and without a
                     // tag, hence the folder kind as fallback. A success without a usable
                     // description is reported as a failed upload.
                     auto record = result ? recordOf(memberOf(*result, "metadata"), HXDropboxMetadata::Tag::folder) : nullptr;
                     if (!record) return keep->failUpload(file, Code::fileUpload);
                     if (auto delegate = keep->cloudSessionDelegate()) delegate->cloudSessionDidUploadFile(keep, record);
                   });
      return;
    }
    case HXCloudUploadPlan::sendNew:
      // The null handler makes finishSend tell the delegate about the upload; a rename passes its
      // own handler instead.
      send(file, parent, HXCloudFirstUploadReplaces(*file, overwriteExistingFile) ? kModeOverwrite : kModeAdd, nullptr);
      return;
    case HXCloudUploadPlan::searchFirst:
      break;
  }
  findFile(file, parent, true,
           [keep, file, parent, overwriteExistingFile](const std::optional<HXDropboxMetadata>& item, const HXCloudErrorPtr& error) {
             // The search result, the kind of error, whether the file has a local version and the
             // overwrite choice together select one of four ways on. In the fail case the error
             // from the search is handed over unchanged.
             switch (HXCloudPlanAfterSearch(item.has_value(), error, file->localVersion().has_value(), overwriteExistingFile)) {
               case HXCloudAfterSearch::fail:
                 if (auto delegate = keep->cloudSessionDelegate()) delegate->cloudSessionUploadFailedForFile(keep, file, error);
                 return;
               case HXCloudAfterSearch::sendNew: return keep->send(file, parent, kModeAdd, nullptr);
               case HXCloudAfterSearch::replaceFound: return keep->send(file, parent, kModeOverwrite, nullptr);
               case HXCloudAfterSearch::skip: {
                 // The service already holds this very content: nothing is sent.
                 if (auto content = contentOf(*file)) {
                   // Nothing travels, so the full size is reported as sent in one step and
                   // progress still reaches its end. If the local content cannot be read, just
                   // this report is left out; the upload still counts as done.
                   if (auto progress = keep->cloudSessionProgressDelegate()) {
                     auto size = static_cast<std::int64_t>(content->length);
                     progress->cloudSessionCurrentUploadedBytes(keep, size, size);
                   }
                 }
                 auto record = HXCloudFile::initWithMetadata(*item);
                 if (!record) return keep->failUpload(file, Code::fileUpload);
                 // The record is built from the service's description, so the local file's
                 // identifier is copied over to let the receiver match the two.
                 record->setFileIdentifier(file->fileIdentifier());
                 if (auto delegate = keep->cloudSessionDelegate()) delegate->cloudSessionDidUploadFile(keep, record);
                 return;
               }
             }
           });
}

void HXCloudDropboxSession::send(const HXCloudFilePtr& file, const HXCloudFilePtr& parent, const char* mode,
                                 SuccessHandler onSuccess) {
  auto keep = self();
  auto content = contentOf(*file);
  // The name comes from the upload status, the same source that rename and move use for the remote
  // name, so later operations look for the file under the name it was sent with.
  std::string name = file->getNameFromUploadStatus();
  if (!content || !HXCloudIsSafeRemoteName(name)) {
    client_->answerQueue()->async([keep, file] { keep->failUpload(file, Code::fileUpload); });
    return;
  }
  const std::string path = folderPrefix(parent) + name;
  // Content of exactly the limit still fits a single request; one byte more goes through an upload
  // session.
  if (content->length > client_->limits().singleRequest) {
    sendInPieces(file, path, mode, std::move(*content), std::move(onSuccess));
    return;
  }
  // The length is read before the content is moved into the call, because a moved-from body should
  // not be relied on afterwards.
  auto total = static_cast<std::int64_t>(content->length);
  client_->upload(
      "files/upload", json{{"path", path}, {"mode", mode}}, std::move(*content),
      [keep, total](std::int64_t sent, std::int64_t) { keep->reportProgress(sent, total); },
      [keep, file, onSuccess = std::move(onSuccess)](const std::optional<json>& result, const std::optional<Failure>& failure) {
        keep->finishSend(file, result, failure, onSuccess);
      });
}

void HXCloudDropboxSession::finishSend(const HXCloudFilePtr& file, const std::optional<json>& result,
                                       const std::optional<Failure>& failure, const SuccessHandler& onSuccess) {
  // Both the single request and the last piece end here, so a failure, an unusable answer and
  // success are handled alike for small and large files.
  if (failure) return failUpload(file, uploadCode(*failure));
  auto record = recordOf(result, HXDropboxMetadata::Tag::file);
  if (!record) return failUpload(file, Code::fileUpload);
  record->setFileIdentifier(file->fileIdentifier());
  // A given handler takes the place of the delegate call. Rename depends on this: its upload under
  // the old name is just a step, and the delegate should hear of the rename and not of a finished
  // upload.
  if (onSuccess) return onSuccess(record);
  if (auto delegate = cloudSessionDelegate()) delegate->cloudSessionDidUploadFile(self(), record);
}

// An upload session: the first piece opens it, the middle ones are appended at their offsets,
// the last one goes with the commit.
struct HXCloudDropboxSession::ChunkedUpload : std::enable_shared_from_this<ChunkedUpload> {
  // A strong reference that keeps the session alive during the transfer. The session holds no
  // reference back, so both are released once the last callback is gone.
  std::shared_ptr<HXCloudDropboxSession> session;
  HXCloudFilePtr file;
  std::string path;
  std::string mode;
  NSURLSessionUploadBody content;
  SuccessHandler onSuccess;
  // Empty until the first answer brings the id; the later pieces need it, so they cannot be sent
  // side by side with the first.
  std::string sessionId;
  // Counts the bytes the service has accepted. It moves on only after a successful answer, and
  // zero also means that the upload session is not open yet.
  std::uint64_t offset = 0;

  NSURLSessionUploadBody piece(std::uint64_t length) const {
    NSURLSessionUploadBody body = content;
    // Adds to the body's own offset instead of replacing it, so a body that starts partway into
    // its source would still be cut correctly.
    body.offset = content.offset + offset;
    body.length = length;
    return body;
  }

  void step() {
    auto me = shared_from_this();
    std::uint64_t rest = content.length - offset;
    // At least one byte per piece: with a limit of zero the offset would never advance and the
    // upload would never end.
    const std::uint64_t pieceSize = std::max<std::uint64_t>(session->client_->limits().piece, 1);
    std::uint64_t length = std::min<std::uint64_t>(rest, pieceSize);
    // The first piece always opens the session, even if it holds everything. With pieces of 4, a
    // length of 10 goes as start 4, append 4 and finish 2, and a length of 8 as start 4 and finish
    // 4. A length of 3 goes as start 3 and an empty finish.
    bool last = offset > 0 && rest <= pieceSize;
    std::string route;
    json arguments;
    if (offset == 0) {
      route = "files/upload_session/start";
      arguments = json{{"close", false}};
    } else if (!last) {
      route = "files/upload_session/append_v2";
      arguments = json{{"cursor", {{"session_id", sessionId}, {"offset", offset}}}, {"close", false}};
    } else {
      route = "files/upload_session/finish";
      arguments = json{{"cursor", {{"session_id", sessionId}, {"offset", offset}}},
                       {"commit", {{"path", path}, {"mode", mode}}}};
    }
    // Each request counts its own bytes from zero, so the piece's start is added before reporting:
    // 2 bytes into the piece at offset 8 are reported as 10 of the total.
    const std::uint64_t at = offset;
    const auto total = static_cast<std::int64_t>(content.length);
    session->client_->upload(
        route, arguments, piece(length),
        [me, at, total](std::int64_t sent, std::int64_t) { me->session->reportProgress(static_cast<std::int64_t>(at) + sent, total); },
        [me, last, length](const std::optional<json>& result, const std::optional<Failure>& failure) {
          // The last answer is handed on before the failure check because finishSend handles both
          // outcomes and holds the success handler.
          if (last) return me->session->finishSend(me->file, result, failure, me->onSuccess);
          if (failure) return me->session->failUpload(me->file, uploadCode(*failure));
          // An offset still at zero marks the answer to the opening request, the one that carries
          // the session id. This has to be tested before the offset moves on.
          if (me->offset == 0) {
            const std::string* id = result ? stringIn(*result, "session_id") : nullptr;
            if (!id) return me->session->failUpload(me->file, Code::fileUpload);
            me->sessionId = *id;
          }
          // The next offset must equal what the service has received, so it grows by the length
          // just accepted, and the next piece is sent only then.
          me->offset += length;
          me->step();
        });
  }
};

void HXCloudDropboxSession::sendInPieces(const HXCloudFilePtr& file, const std::string& path, const char* mode,
                                         NSURLSessionUploadBody body, SuccessHandler onSuccess) {
  // Nothing else keeps this object: the callbacks of the running request hold it, and each answer
  // either starts the next request or lets it go. It must be owned by a shared_ptr before step()
  // runs.
  auto upload = std::make_shared<ChunkedUpload>();
  upload->session = self();
  upload->file = file;
  upload->path = path;
  upload->mode = mode;
  upload->content = std::move(body);
  upload->onSuccess = std::move(onSuccess);
  upload->step();
}

// --- Rename --------------------------------------------------------------------------------

void HXCloudDropboxSession::rename(const HXCloudFilePtr& file, const std::string& newFileName, const HXCloudFilePtr& parent,
                                   bool overwriteExistingFile, CreatePDFBlock createPDFBlock) {
  auto keep = self();
  const std::string oldName = file->getNameFromUploadStatus();
  // Both names are checked because both become part of a path that is moved, and the new one
  // possibly of a path that is deleted. The failure is queued, so the delegate is not called from
  // within rename itself.
  if (!HXCloudIsSafeRemoteName(newFileName) || !HXCloudIsSafeRemoteName(oldName)) {
    client_->answerQueue()->async([keep, file] { keep->failRename(file, Code::fileUpload); });
    return;
  }
  // Both paths share the same folder: renaming "a.pdf" to "b.pdf" in "/Scans" gives "/Scans/a.pdf"
  // as current and "/Scans/b.pdf" as target.
  const std::string current = folderPrefix(parent) + oldName;
  const std::string target = folderPrefix(parent) + newFileName;
  findFile(file, parent, true,
           [keep, file, parent, newFileName, current, target, overwriteExistingFile, createPDFBlock = std::move(createPDFBlock)](
               const std::optional<HXDropboxMetadata>& item, const HXCloudErrorPtr& error) {
             // Three ways lead on from the search: give up with the search's error, move the found
             // copy, or send a fresh PDF under the old name and move that.
             auto plan = HXCloudPlanRename(item.has_value(), error, overwriteExistingFile);
             if (plan == HXCloudRenamePlan::fail) {
               if (auto delegate = keep->cloudSessionDelegate()) delegate->cloudSessionRenameFailedForFile(keep, file, error);
               return;
             }
             if (plan == HXCloudRenamePlan::renameInPlace) {
               // Without permission to overwrite, the new name is not searched for and nothing is
               // deleted; the move goes out directly and a refusal by the service is reported as
               // the rename's failure.
               if (!overwriteExistingFile) return keep->moveForRename(file, current, target);
               // A stand-alone record with just the new name, used to ask whether that name is
               // taken. The version check is off, since what matters here is the name and not the
               // content.
               auto probe = HXCloudFile::make(newFileName, false, false);
               // Copied because `item` belongs to the first search and may be gone when the second
               // answer arrives.
               const std::optional<std::string> copyId = item->identifier;
               keep->findFile(probe, parent, false,
                              [keep, file, current, target, copyId](const std::optional<HXDropboxMetadata>& clash,
                                                                    const HXCloudErrorPtr& clashError) {
                                if (clashError) {
                                  if (auto delegate = keep->cloudSessionDelegate())
                                    delegate->cloudSessionRenameFailedForFile(keep, file, clashError);
                                  return;
                                }
                                // The service's own spelling of the path is preferred; the target
                                // path serves when the entry has none.
                                std::string clashPath = clash && clash->pathDisplay ? *clash->pathDisplay : target;
                                // The probe may find the very copy being renamed (a new name that
                                // differs only in letter case): it is never deleted.
                                bool itself = clash && ((copyId && clash->identifier == copyId) ||
                                                        lowered(clashPath) == lowered(current));
                                if (!clash || itself) return keep->moveForRename(file, current, target);
                                // The file in the way is deleted first so that the target is free
                                // for the move. The move waits for a successful delete; if that
                                // fails, the rename stops and the copy keeps its old name.
                                keep->client_->rpc("files/delete_v2", json{{"path", clashPath}},
                                                   [keep, file, current, target](const std::optional<json>&,
                                                                                 const std::optional<Failure>& failure) {
                                                     if (failure) return keep->failRename(file, Code::renameFailed);
                                                     keep->moveForRename(file, current, target);
                                                   });
                              });
               return;
             }
             // The copy is gone, or changed and may be replaced: a fresh PDF goes up under the old
             // name, streamed from its file, and is then moved to the new one.
             auto pdf = HXCloudFreshPDF(createPDFBlock);
             if (!pdf.ok()) return keep->failRename(file, Code::fileUpload);
             // The bytes in memory are cleared because contentOf prefers them to a path; otherwise
             // the old content would go up instead of the fresh PDF. This changes the caller's
             // file object as well.
             file->setFileData(HXCloudDataPtr());
             file->setFileDataPath(*pdf);
             // A copy that is gone is added anew, one that is still there is overwritten. The
             // handler ignores the uploaded record, because moveForRename reports the record that
             // comes back from the move.
             keep->send(file, parent, plan == HXCloudRenamePlan::sendAgain ? kModeAdd : kModeOverwrite,
                        [keep, file, current, target](const HXCloudFilePtr&) { keep->moveForRename(file, current, target); });
           });
}

void HXCloudDropboxSession::moveForRename(const HXCloudFilePtr& file, const std::string& current, const std::string& target) {
  auto keep = self();
  client_->rpc("files/move_v2", json{{"from_path", current}, {"to_path", target}},
               [keep, file](const std::optional<json>& result, const std::optional<Failure>& failure) {
                 // When a fresh PDF was sent before this step, a failed move leaves it on the
                 // service under the old name.
                 if (failure) return keep->failRename(file, renameMoveCode(*failure));
                 auto record = result ? recordOf(memberOf(*result, "metadata"), HXDropboxMetadata::Tag::file) : nullptr;
                 if (!record) return keep->failRename(file, Code::fileUpload);
                 if (auto delegate = keep->cloudSessionDelegate()) delegate->cloudSessionDidRenameFile(keep, record);
               });
}

// --- Move ----------------------------------------------------------------------------------

void HXCloudDropboxSession::reportMove(std::vector<HXCloudFilePtr> moved, std::vector<HXCloudFilePtr> notMoved) {
  auto keep = self();
  // The report is queued even when nothing was sent, so the delegate is never called from inside
  // move().
  DispatchQueue::global(DispatchQoS::Background)->async([keep, moved = std::move(moved), notMoved = std::move(notMoved)] {
    if (auto delegate = keep->cloudSessionDelegate()) delegate->cloudSessionDidMoveFiles(keep, moved, notMoved);
  });
}

void HXCloudDropboxSession::move(const std::vector<HXCloudFilePtr>& files, const HXCloudFilePtr& from, const HXCloudFilePtr& to) {
  json entries = json::array();
  for (const auto& file : files) {
    std::string name = file->getNameFromUploadStatus();
    // A name that is not one path component is never sent; its file counts as not moved.
    if (!HXCloudIsSafeRemoteName(name)) continue;
    // The name stays the same and just the folder changes: moving "a.pdf" from "/In" to "/Done"
    // sends "/In/a.pdf" and "/Done/a.pdf".
    entries.push_back({{"from_path", folderPrefix(from) + name}, {"to_path", folderPrefix(to) + name}});
  }
  // Reached when no file is given or no name can be sent. It answers without a call, and the files
  // count as not moved.
  if (entries.empty()) return reportMove({}, files);
  auto keep = self();
  // Taken before the request, so the time the first answer needs counts towards the limit on
  // polling.
  double startedAt = DispatchClock::shared()->now();
  client_->rpc("files/move_batch_v2", json{{"entries", entries}},
               [keep, files, startedAt](const std::optional<json>& result, const std::optional<Failure>& failure) {
                 if (failure || !result) return keep->reportMove({}, files);
                 std::string tag = tagOf(*result);
                 // A batch either finishes at once or is handed over as a job to be asked about.
                 // An answer of any other kind counts every file as not moved.
                 if (tag == "async_job_id") {
                   const std::string* job = stringIn(*result, "async_job_id");
                   if (!job) return keep->reportMove({}, files);
                   return keep->pollMoveStatus(*job, files, 0, startedAt);
                 }
                 if (tag == "complete") return keep->completeMove(memberOf(*result, "entries"), files);
                 keep->reportMove({}, files);
               });
}

void HXCloudDropboxSession::pollMoveStatus(const std::string& jobId, std::vector<HXCloudFilePtr> files, int checks,
                                           double startedAt) {
  auto keep = self();
  // The start time is passed along unchanged and the count grows by one per round, so both limits
  // cover the whole job and not a single check.
  client_->rpc("files/move_batch/check_v2", json{{"async_job_id", jobId}},
               [keep, jobId, files, checks, startedAt](const std::optional<json>& result, const std::optional<Failure>& failure) {
                 if (failure || !result) return keep->reportMove({}, files);
                 std::string tag = tagOf(*result);
                 if (tag == "complete") return keep->completeMove(memberOf(*result, "entries"), files);
                 // The job is checked again only while it says it is running. A failed check or an
                 // unfamiliar state ends the polling with all files as not moved.
                 if (tag != "in_progress") return keep->reportMove({}, files);
                 double elapsed = DispatchClock::shared()->now() - startedAt;
                 // Within the time the callers wait for a move, so that this report is the one heard.
                 double bound = std::min(kHXDropboxMaxMoveSeconds, HXCloudTimeLimits::operationSeconds() - kHXDropboxMoveCheckSeconds);
                 // Stops when the checks are used up or the next one would fall beyond the bound.
                 // With a limit of 3 checks, the answer at count 2 is the last. With a gap of 2
                 // seconds and a bound of 20, polling goes on at 18 seconds elapsed and stops at
                 // 18.5.
                 if (checks + 1 >= kHXDropboxMaxMoveChecks || elapsed + kHXDropboxMoveCheckSeconds > bound) {
                   SK_LOG_WARN("a Dropbox batch move was still running after {} checks; its files count as not moved", checks + 1);
                   return keep->reportMove({}, files);
                 }
                 // A timer, not a sleeping thread, spaces the checks.
                 DispatchQueue::global(DispatchQoS::Background)->asyncAfter(kHXDropboxMoveCheckSeconds, [keep, jobId, files, checks, startedAt] {
                   keep->pollMoveStatus(jobId, files, checks + 1, startedAt);
                 });
               });
}

void HXCloudDropboxSession::completeMove(const json& entries, const std::vector<HXCloudFilePtr>& files) {
  // Starts from nothing moved and adds the files that the answer confirms. If `entries` is not an
  // array, every file ends up as not moved.
  std::vector<HXCloudFilePtr> moved;
  if (entries.is_array()) {
    for (const auto& file : files) {
      std::string name = file->getNameFromUploadStatus();
      auto version = file->getVersionFromUploadStatus();
      for (const auto& entry : entries) {
        // A batch can succeed in part, so each entry is judged by its own tag. Files are matched
        // by name and content, not by their position in the answer.
        if (tagOf(entry) != "success") continue;
        auto item = metadataOf(memberOf(entry, "success"), HXDropboxMetadata::Tag::file);
        if (!item || item->tag != HXDropboxMetadata::Tag::file || item->name != name) continue;
        // Two missing fingerprints count as equal; otherwise the local version and the remote hash
        // are left to the comparison. A file whose name matches but whose content differs is not
        // confirmed as moved.
        bool sameVersion = (!version && !item->contentHash) || HXCloudSameFingerprint(version, item->contentHash);
        if (sameVersion) moved.push_back(file);
      }
    }
  }
  // Worked out before `moved` is given away in the next call.
  auto notMoved = HXCloudFilesNotIn(files, moved);
  reportMove(std::move(moved), std::move(notMoved));
}

// --- Settings file -------------------------------------------------------------------------

void HXCloudDropboxSession::downloadSettingsFile(SettingsFileCompletion completion) {
  auto keep = self();
  client_->download(
      "files/download", json{{"path", kSettingsPath}},
      [keep, completion = std::move(completion)](const std::optional<json>& metadata, const std::optional<PlistData>& content,
                                                 const std::optional<Failure>& failure) {
        // Without a receiver nothing more is done, and the folder lookup below is not sent either.
        if (!completion) return;
        if (failure) return completion(nullptr, makeError(otherCode(*failure, Code::fileUpload)));
        auto record = recordOf(metadata, HXDropboxMetadata::Tag::file);
        // A missing or unusable description or missing content gives no record at all. From here
        // on the record is handed over even alongside missingFolder, so the receiver can still use
        // the settings when the folder they name is not there.
        if (!record || !content) return completion(nullptr, makeError(Code::missingFolder));
        record->setFileData(*content);
        auto folderPath = HXCloudSettingsFolderReference(*content, kHXUploadFolderPath);
        if (!folderPath) return completion(record, makeError(Code::missingFolder));
        // The settings only name the upload folder, so the service is asked whether it exists. The
        // answer's data is not needed, and any failure of this lookup is reported as
        // missingFolder.
        keep->client_->rpc("files/get_metadata", json{{"path", *folderPath}},
                           [keep, record, completion](const std::optional<json>&, const std::optional<Failure>& lookup) {
                             completion(record, lookup ? makeError(Code::missingFolder) : nullptr);
                           });
      });
}

// --- Registration --------------------------------------------------------------------------

void HXCloudRegisterDropboxSession() {
  HXCloudSessionFactory::registerFallibleSessionMaker(
      HXCloudService::dropbox, [](const HXCloudAccountPtr& account) -> Result<HXCloudSessionPtr> {
        auto made = HXCloudDropboxSession::makeWithCloudAccount(account);
        // A load error and a missing session are passed on unchanged, since there is nothing to
        // wrap in either case; the factory's caller can still tell them apart.
        if (!made || !*made) return made;
        return HXCloudTimedSession::wrap(*made, account, &HXCloudDropboxSession::makeWithCloudAccount);
      });
}

namespace {
// The framework brings its services with it: the session is there as soon as the library is.
const bool kRegistered = [] {
  HXCloudRegisterDropboxSession();
  return true;
}();
}  // namespace
