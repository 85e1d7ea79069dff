// Skanvo/core/SVDocumentHelper.h — the upload-status registry (the last status the cloud
// framework reported per document file and cloud account, kept in the user default
// "uploadStatus" and summarised into one cloud-icon code per document), and document closes
// serialised per file.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "HXCloud/core/HXCloudAccount.h"
#include "platform/base/PlistValue.h"
#include "platform/base/URL.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/document/UIDocument.h"

// The user default holding the registry: file name → (account key → upload-status dictionary).
inline constexpr const char* kSVUploadStatusDefaultsKey = "uploadStatus";

// Summary codes of a document's uploads.
enum SVUploadStatusCode : int {
  SVUploadStatusNone = 0,
  SVUploadStatusSuccessful = 1,
  SVUploadStatusPending = 2,
  SVUploadStatusAuthenticationOrFolder = 4,  // authentication failed or upload folder missing
  SVUploadStatusOtherError = 5,
};

class SVDocumentHelper;
using SVDocumentHelperPtr = std::shared_ptr<SVDocumentHelper>;

// Threads: reads answer at once on any thread; changes are queued on the serial queue
// "SVDocumentHelper.uploadStatus.serial.queue" and return at once. The registry has one lock
// (registryMutex_); per-file sets are replaced, never edited in place, so a set handed out by a
// read stays stable.
//
// Order of accounts: a file's set is kept sorted by account key ("<accountId>_<accountType>",
// byte order), and every read that lists or summarises the set visits it in that order.
class SVDocumentHelper {
 public:
  // The shared helper, made on first use from the standard user defaults.
  static SVDocumentHelperPtr sharedHelper();
  // A helper whose registry starts from the default "uploadStatus" of the standard user defaults
  // (a mutable copy), or empty when there is none. sharedHelper() is the one the app uses; any
  // other helper must outlive the work it queued.
  SVDocumentHelper();

  // ---- reading ----

  // All status dictionaries of the file, in account-key order; nullopt when it has none.
  std::optional<PlistArray> uploadStatusInfoListForFileName(const std::string& fileName) const;
  // The same for the last path component of the document's file URL / of the URL / of the path.
  std::optional<PlistArray> uploadStatusInfoListForDocument(const UIDocument& document) const;
  std::optional<PlistArray> uploadStatusInfoListForFileUrl(const URL& url) const;
  std::optional<PlistArray> uploadStatusInfoListForFileUrl(const std::string& path) const;
  // The status dictionary of `account` for the file, or nullopt.
  std::optional<PlistDictionary> uploadStatusInfoForFileNameCloudAccount(const std::string& fileName,
                                                                          const HXCloudAccount& account) const;
  // The summary {"uploadStatus": code} or {"uploadStatus": code, "errorInfo": status dictionary},
  // counting only statuses of `accounts`; nullopt when the file has no status. Pending answers 2
  // unless an error was met before it; successful gives 1; errors rank "authentication" (4) over
  // "missing_folder" (4) over "file_upload" (5) over "file_conflict" (5); "rename_failed",
  // "storage_quota_reached", "monthly_quota_reached" (5) and any other code (5, counted as
  // "file_upload") always replace the error chosen so far. A status "error" without an error code
  // counts as such another error (5), never as success.
  std::optional<PlistDictionary> uploadStatusWithErrorInfoForEnabledAccountsForFileName(
      const std::vector<HXCloudAccountPtr>& accounts, const std::string& fileName) const;
  // The summary code; 0 when there is no summary or its code lies outside 1…5.
  int uploadStatusForEnabledAccountsForFileName(const std::vector<HXCloudAccountPtr>& accounts,
                                                const std::string& fileName) const;
  int uploadStatusForEnabledAccountsForDocument(const std::vector<HXCloudAccountPtr>& accounts,
                                                const UIDocument& document) const;
  int uploadStatusForEnabledAccountsForFileURL(const std::vector<HXCloudAccountPtr>& accounts, const URL& url) const;
  // The summary's "errorInfo", or nullopt.
  std::optional<PlistDictionary> uploadStatusErrorForEnabledAccountsForFileName(
      const std::vector<HXCloudAccountPtr>& accounts, const std::string& fileName) const;
  // True when an account of `accounts` has exactly that e-mail and type.
  static bool isAccountWithNameAccountTypeInEnabledAccounts(const std::string& accountId,
                                                            const std::string& accountType,
                                                            const std::vector<HXCloudAccountPtr>& accounts);
  // "<accountId>_<accountType>" of a status dictionary / "<email>_<accountType>" of an account.
  static std::string accountKeyWithUploadStatus(const PlistDictionary& status);
  static std::string accountKeyWithAccount(const HXCloudAccount& account);
  // Logs "upload status -- …" with the file's entry, or the whole registry when nullopt. Account
  // identifiers (e-mail addresses) are masked in the log line.
  void logUploadStatus(const std::optional<std::string>& fileName) const;

  // ---- changing (queued on the status queue) ----

  // Merges each status into the file's set under its account key (fields of the new dictionary
  // over a copy of the old entry) and replaces the set. `completion` runs on the status queue
  // after the change; an empty array changes nothing and never calls it.
  void setUploadStatusForFilenameUploadStatusCompletionHandler(const std::string& fileName, const PlistArray& statuses,
                                                               std::function<void()> completion);
  void setUploadStatusForDocumentUploadStatusCompletionHandler(const UIDocument& document, const PlistArray& statuses,
                                                               std::function<void()> completion);
  void setUploadStatusForFileURLUploadStatusCompletionHandler(const URL& url, const PlistArray& statuses,
                                                              std::function<void()> completion);
  // Removes the entry under the status's account key from the file's set, when there is a set.
  void removeUploadStatusForFileNameStatusToDelete(const std::string& fileName, const PlistDictionary& status);
  // Removes the file's whole set; nullopt does nothing.
  void removeAllUploadStatusForFileName(const std::optional<std::string>& fileName);
  // Removes the account's entry from every set (emptied sets stay, empty). `completion` runs on
  // the main queue.
  void removeUploadStatusForAccountCompletionHandler(const HXCloudAccount& account, std::function<void()> completion);
  // Moves the set of `oldName` to `newName` when the names differ and the old one has a set.
  // `completion` runs on the main queue, also when nothing moved.
  void updateKeyWithNewKeyCompletionHandler(const std::string& oldName, const std::string& newName,
                                            std::function<void()> completion);
  // Saves to the default "uploadStatus" every change queued before this call, on the global
  // default-priority queue. Other runs of the program keep records in the same default, so a save
  // never writes back this run's copy of the registry: under the defaults file's lock it replays
  // this run's changes since its last save, in order, onto the registry as stored then
  // (NSUserDefaults::updateObjectForKey), so records other runs saved meanwhile stay. Saves are
  // written in the order they were asked for. The next save also takes the stored registry in,
  // with this run's unsaved changes over it, so this run comes to see the others' records.
  void saveUploadStatusToFile();
  // Waits (real time) until every save asked for before this call is written; false when
  // `timeoutSeconds` ran out first. For a process about to end: the writes run on worker threads
  // that do not outlive it.
  bool waitUntilUploadStatusSaved(double timeoutSeconds);

  // ---- closing ----

  // Closes `document`, one close at a time per file URL, in the order the closes were asked for:
  // a close starts (on the global background queue, never the main queue) when the previous close
  // of the same URL has finished; no thread waits meanwhile. A document that is already closed
  // answers YES at once, on that background queue; otherwise the completion gets the platform
  // close's success flag on the main queue. `completion` may be empty.
  void closeDocumentWithCompletionHandler(const std::shared_ptr<UIDocument>& document,
                                          std::function<void(bool success)> completion);

  // The status queue (tests wait on it with a sync block).
  const DispatchQueuePtr& uploadStatusQueue() const { return statusQueue_; }

 private:
  PlistValue fileSet(const std::string& fileName) const;
  // One change of the registry, kept so that a save can make it again on the stored registry.
  using RegistryEdit = std::function<void(PlistDictionary& registry)>;
  // Makes `edit` on the registry here and keeps it for the next save (on the status queue).
  void applyEdit(RegistryEdit edit);
  // The registry's saves, shared with the write blocks, which may run after the helper is gone.
  struct RegistryWrites {
    std::mutex mutex;  // guards everything below and orders the writes
    std::uint64_t saveGeneration = 0;
    std::uint64_t writtenGeneration = 0;
    // The edits of each save not yet written, oldest first, by save generation.
    std::vector<std::pair<std::uint64_t, std::vector<RegistryEdit>>> unwritten;
    // The registry as the last write left it in the defaults, until the next save takes it in.
    std::optional<PlistDictionary> merged;
  };
  static void writeRegistryEdits(RegistryWrites& writes, std::uint64_t generation);

  DispatchQueuePtr closeQueue_;
  DispatchQueuePtr statusQueue_;

  mutable std::mutex registryMutex_;  // the registry lock: guards uploadStatus_
  PlistDictionary uploadStatus_;
  std::vector<RegistryEdit> unsavedEdits_;  // since the last save; touched on the status queue only

  std::shared_ptr<RegistryWrites> registryWrites_ = std::make_shared<RegistryWrites>();

  // The closes of each file URL still to run, oldest first, and whether one is running. Shared
  // with the close blocks, which may finish after the helper is gone; touched on the close queue
  // only.
  struct CloseLine {
    struct Close {
      std::shared_ptr<UIDocument> document;
      std::function<void(bool success)> completion;
    };
    std::deque<Close> waiting;
    bool running = false;
  };
  using CloseLines = std::unordered_map<URL, CloseLine>;
  std::shared_ptr<CloseLines> closingLines_ = std::make_shared<CloseLines>();
  // Starts the oldest waiting close of `url` unless one is running (on the close queue).
  static void startNextClose(const DispatchQueuePtr& closeQueue, const std::shared_ptr<CloseLines>& lines,
                             const URL& url);
};
