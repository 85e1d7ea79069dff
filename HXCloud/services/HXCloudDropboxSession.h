// HXCloud/services/HXCloudDropboxSession.h — the cloud session of a Dropbox account, on the
// Dropbox HTTP API v2 (HXCloudDropboxClient) with the access token the sign-in keeps in the
// keychain for the account.
//
// Every item is addressed by its path: a folder's `path` (its display path, "" for the top)
// followed by "/" and a name. Names are checked before they are joined (HXCloudIsSafeRemoteName):
// a name that is not one safe path component fails its operation and sends nothing.
//
// What each operation sends, and how it answers (always exactly once, on the client's answer
// queue unless said otherwise):
// - isAuthorized: users/get_current_account; true when it succeeds.
// - removeAuthorization: forgets the stored token and the saved account, on the caller's thread;
//   errors of domain "com.halvorix.HXCloud": 2 no token stored, 3 the token could not be removed.
// - loadFolders: files/list_folder of the folder's path, then files/list_folder/continue while
//   more entries follow; the folders of every page in order. A folder without a path fails.
// - upload: a folder record: files/create_folder_v2. A first upload: files/upload (add, or
//   overwrite with overwriteExistingFile and for the settings file). Otherwise first one listing
//   of the parent (its first page) for the remote copy, then the upload decision of
//   HXCloudPlanAfterSearch. Content over the client's single-request limit (150 MB) goes up in an
//   upload session (start, append_v2, finish) in pieces of the client's piece size (64 MiB); the
//   content is read piece by piece from fileData or fileDataPath, never copied whole.
// - rename: finds the copy, moves it to the new name with files/move_v2 (with overwrite, after
//   deleting another item of that name: never the copy itself); a copy that is gone, or changed
//   with overwrite, is sent again from createPDFBlock's PDF under the old name and then moved.
// - move: one files/move_batch_v2, then files/move_batch/check_v2 every 3 seconds on a timer
//   while it runs, at most kHXDropboxMaxMoveChecks checks and kHXDropboxMaxMoveSeconds in all
//   (less when the callers' time for a move is shorter), after which every file counts as not
//   moved. The report comes on the global background queue.
// - downloadSettingsFile: files/download of "/.skanvosettings", then files/get_metadata of the
//   "uploadFolderPath" it names.
//
// A refused or expired token (401) and a refused access (403) give "authentication" from every
// operation, so the account shows that it needs a new sign-in.
#pragma once

#include <memory>
#include <optional>

#include "HXCloud/core/HXCloudSession.h"
#include "HXCloud/services/HXCloudDropboxClient.h"
#include "HXCloud/services/HXCloudSessionCommon.h"
#include "platform/base/Error.h"

inline constexpr double kHXDropboxMoveCheckSeconds = 3;
inline constexpr int kHXDropboxMaxMoveChecks = 20;
inline constexpr double kHXDropboxMaxMoveSeconds = 90;
inline constexpr const char* kHXCloudFrameworkErrorDomain = "com.halvorix.HXCloud";

class HXCloudDropboxSession : public HXCloudSession {
  struct Private {
    explicit Private() = default;
  };

 public:
  // init(cloudAccount:): a session on the token stored for the account (keychain item of the
  // account's key()); nullptr when none is stored; an error when the keychain cannot be read.
  static Result<HXCloudSessionPtr> makeWithCloudAccount(const HXCloudAccountPtr& account);
  // A session on `client` (tests give one for a fake service).
  HXCloudDropboxSession(Private, HXCloudAccountPtr account, std::shared_ptr<HXCloudDropboxClient> client);
  static std::shared_ptr<HXCloudDropboxSession> make(HXCloudAccountPtr account,
                                                     std::shared_ptr<HXCloudDropboxClient> client);

  HXCloudFilePtr rootFolder() const override;
  void isAuthorized(AuthorizedCompletion completion) override;
  void removeAuthorization(RemoveAuthorizationCompletion completion) override;
  void loadFolders(const HXCloudFilePtr& folder) override;
  void upload(const HXCloudFilePtr& file, const HXCloudFilePtr& parent, bool overwriteExistingFile) override;
  void rename(const HXCloudFilePtr& file, const std::string& newFileName, const HXCloudFilePtr& parent,
              bool overwriteExistingFile, CreatePDFBlock createPDFBlock) override;
  void move(const std::vector<HXCloudFilePtr>& files, const HXCloudFilePtr& from, const HXCloudFilePtr& to) override;
  void downloadSettingsFile(SettingsFileCompletion completion) override;

  // The remote copy of `file` in `parent`: the item found and the error (file_conflict when found
  // only by name with `checkFileVersion`), or neither.
  using FindCompletion = std::function<void(const std::optional<HXDropboxMetadata>& item, const HXCloudErrorPtr& error)>;
  void findFile(const HXCloudFilePtr& file, const HXCloudFilePtr& parent, bool checkFileVersion, FindCompletion completion);

 private:
  struct ChunkedUpload;
  using SuccessHandler = std::function<void(const HXCloudFilePtr& record)>;

  std::shared_ptr<HXCloudDropboxSession> self();
  // _upload: sends the content of `file` to the parent under getNameFromUploadStatus().
  void send(const HXCloudFilePtr& file, const HXCloudFilePtr& parent, const char* mode, SuccessHandler onSuccess);
  void sendInPieces(const HXCloudFilePtr& file, const std::string& path, const char* mode, NSURLSessionUploadBody body,
                    SuccessHandler onSuccess);
  void finishSend(const HXCloudFilePtr& file, const std::optional<nlohmann::json>& result,
                  const std::optional<HXCloudDropboxClient::Failure>& failure, const SuccessHandler& onSuccess);
  void reportProgress(std::int64_t cumulative, std::int64_t total);
  void loadFoldersPage(const std::optional<nlohmann::json>& result, const std::optional<HXCloudDropboxClient::Failure>& failure,
                       std::shared_ptr<std::vector<HXCloudFilePtr>> folders, const HXCloudFilePtr& parent);
  // The move of a rename: `current` to `target`.
  void moveForRename(const HXCloudFilePtr& file, const std::string& current, const std::string& target);
  void pollMoveStatus(const std::string& jobId, std::vector<HXCloudFilePtr> files, int checks, double startedAt);
  void completeMove(const nlohmann::json& entries, const std::vector<HXCloudFilePtr>& files);
  void reportMove(std::vector<HXCloudFilePtr> moved, std::vector<HXCloudFilePtr> notMoved);

  void failUpload(const HXCloudFilePtr& file, HXCloudError::ErrorCode code);
  void failRename(const HXCloudFilePtr& file, HXCloudError::ErrorCode code);

  std::shared_ptr<HXCloudDropboxClient> client_;
  HXCloudUploadProgress previousUploadAmount_;  // the one running upload's progress reports only
};

// Registers the Dropbox session with HXCloudSessionFactory (done once as the framework loads),
// inside an HXCloudTimedSession, so that every operation reports exactly once.
void HXCloudRegisterDropboxSession();
