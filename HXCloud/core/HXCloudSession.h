// HXCloud/core/HXCloudSession.h — the one interface through which the framework talks to every
// cloud service, and the two delegate interfaces through which a session answers.
//
// A session is a short-lived object bound to one account: whoever needs an operation makes a new
// session for the account (HXCloudSessionFactory::initCloudSession), sets its delegates, calls one
// operation and waits for the answer. Sessions are never shared or cached.
//
// Threads and answers, for every operation below:
// - The operation returns at once; its outcome comes later.
// - It answers EXACTLY ONCE, through the delegate method or completion named for it, on the
//   thread where the service's client answers (a session may move to the main queue; callers
//   make no assumption about the thread and move to their own queue themselves).
// - The delegate is read when the answer is given: the delegate set last before the answer
//   receives it. A delegate that is gone (never set or released) is skipped.
// - The known exceptions: the OneNote session never answers a rename or a move. Callers that wait
//   for an answer keep a time limit of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudAccount.h"
#include "HXCloud/core/HXCloudError.h"
#include "HXCloud/core/HXCloudFile.h"

class HXCloudSession;
using HXCloudSessionPtr = std::shared_ptr<HXCloudSession>;

// Hears the results of a session's operations. Methods an object does not care about keep their
// empty bodies. A session calls only the methods of the operation it runs; records it passes are
// new objects made from the service's answer, except the request records of failures and moves.
class HXCloudSessionDelegate {
 public:
  virtual ~HXCloudSessionDelegate() = default;
  // loadFolders: the folders directly inside `parent` (the folder that was asked for).
  virtual void cloudSessionDidLoadFolders(const HXCloudSessionPtr& /*session*/, const std::vector<HXCloudFilePtr>& /*folders*/,
                                          const HXCloudFilePtr& /*parent*/) {}
  virtual void cloudSessionLoadFoldersFailedWithError(const HXCloudSessionPtr& /*session*/, const HXCloudErrorPtr& /*error*/) {}
  // upload: the stored copy (its name at the service, its version, the request's fileIdentifier).
  virtual void cloudSessionDidUploadFile(const HXCloudSessionPtr& /*session*/, const HXCloudFilePtr& /*file*/) {}
  // upload: the request record and the error.
  virtual void cloudSessionUploadFailedForFile(const HXCloudSessionPtr& /*session*/, const HXCloudFilePtr& /*file*/,
                                               const HXCloudErrorPtr& /*error*/) {}
  virtual void cloudSessionDidRenameFile(const HXCloudSessionPtr& /*session*/, const HXCloudFilePtr& /*file*/) {}
  virtual void cloudSessionRenameFailedForFile(const HXCloudSessionPtr& /*session*/, const HXCloudFilePtr& /*file*/,
                                               const HXCloudErrorPtr& /*error*/) {}
  // move: the request's records that were moved and those that were not.
  virtual void cloudSessionDidMoveFiles(const HXCloudSessionPtr& /*session*/, const std::vector<HXCloudFilePtr>& /*moved*/,
                                        const std::vector<HXCloudFilePtr>& /*notMoved*/) {}
};

// Hears the byte progress of uploads (only manual uploads set it).
class HXCloudProgressDelegate {
 public:
  virtual ~HXCloudProgressDelegate() = default;
  // `currentUploadedBytes`: bytes sent since the previous call of this upload; `expectedTotalBytes`:
  // the size of the upload.
  virtual void cloudSessionCurrentUploadedBytes(const HXCloudSessionPtr& /*session*/, std::int64_t /*currentUploadedBytes*/,
                                                std::int64_t /*expectedTotalBytes*/) {}
};

class HXCloudSession : public std::enable_shared_from_this<HXCloudSession> {
 public:
  using AuthorizedCompletion = std::function<void(bool authorized)>;
  using RemoveAuthorizationCompletion = std::function<void(const HXCloudAccountPtr& account,
                                                           const std::optional<NSError>& error)>;
  using SettingsFileCompletion = std::function<void(const HXCloudFilePtr& file, const HXCloudErrorPtr& error)>;
  // Writes a fresh PDF of the document and returns its path, or nullopt.
  using CreatePDFBlock = std::function<std::optional<std::string>()>;

  // A session bound to `account` (never rebound), both delegates unset.
  explicit HXCloudSession(HXCloudAccountPtr account) : cloudAccount_(std::move(account)) {}
  virtual ~HXCloudSession() = default;
  HXCloudSession(const HXCloudSession&) = delete;
  HXCloudSession& operator=(const HXCloudSession&) = delete;

  const HXCloudAccountPtr& cloudAccount() const { return cloudAccount_; }
  // Held weakly; thread-safe to set while an answer is on its way.
  std::shared_ptr<HXCloudSessionDelegate> cloudSessionDelegate() const;
  void setCloudSessionDelegate(const std::shared_ptr<HXCloudSessionDelegate>& delegate);
  std::shared_ptr<HXCloudProgressDelegate> cloudSessionProgressDelegate() const;
  void setCloudSessionProgressDelegate(const std::shared_ptr<HXCloudProgressDelegate>& delegate);

  // A new record of the top of the account's storage: named displayNameForCloudService of the
  // account's service, isFolder and isRootFolder true, id the service's top identifier.
  virtual HXCloudFilePtr rootFolder() const = 0;
  // Whether the stored authorization still works: the completion, once, with the answer.
  virtual void isAuthorized(AuthorizedCompletion completion) = 0;
  // Signs the account out; on success deletes it from the saved accounts; then the completion,
  // once, with the account and the sign-out's error, if any.
  virtual void removeAuthorization(RemoveAuthorizationCompletion completion) = 0;
  // Answers cloudSessionDidLoadFolders (with `folder` as parent) or
  // cloudSessionLoadFoldersFailedWithError.
  virtual void loadFolders(const HXCloudFilePtr& folder) = 0;
  // A folder record creates the folder in `parent`; a file record sends fileData under name into
  // `parent` (the top when null), first looking for an identical remote copy when it carries a
  // localVersion or fileUploadStatus. Progress calls, then cloudSessionDidUploadFile or
  // cloudSessionUploadFailedForFile.
  virtual void upload(const HXCloudFilePtr& file, const HXCloudFilePtr& parent, bool overwriteExistingFile) = 0;
  // Renames the copy the record names (name = stored "documentId") in `parent` to `newFileName`;
  // when the copy is gone, uploads the PDF `createPDFBlock` writes under the new name.
  // cloudSessionDidRenameFile / cloudSessionRenameFailedForFile (or the upload pair).
  virtual void rename(const HXCloudFilePtr& file, const std::string& newFileName, const HXCloudFilePtr& parent,
                      bool overwriteExistingFile, CreatePDFBlock createPDFBlock) = 0;
  // Moves each record's remote copy into `to`; one cloudSessionDidMoveFiles after all are handled.
  virtual void move(const std::vector<HXCloudFilePtr>& files, const HXCloudFilePtr& from, const HXCloudFilePtr& to) = 0;
  // Reads the settings file: the completion, once, with its record (bytes in fileData) or null,
  // and an error or null ("missing_folder" when the folder it names is gone).
  virtual void downloadSettingsFile(SettingsFileCompletion completion) = 0;

 private:
  HXCloudAccountPtr cloudAccount_;
  mutable std::mutex delegateMutex_;  // guards the two delegates
  std::weak_ptr<HXCloudSessionDelegate> cloudSessionDelegate_;
  std::weak_ptr<HXCloudProgressDelegate> cloudSessionProgressDelegate_;
};
