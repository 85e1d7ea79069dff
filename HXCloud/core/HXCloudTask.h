// HXCloud/core/HXCloudTask.h — one request of the task manager over one document: an automatic
// upload or a rename over a set of accounts, a move of uploaded copies on one account, or a manual
// upload of picked files to one account.
//
// Each request operation runs on the caller's thread: it decides per account whether the work may
// run, returns the immediate answer (pending or error statuses, HXCloudUploadStatus.h) and queues
// the work on the global background queue; automatic uploads then wait in the shared "Upload
// Task Queue". Answers are recorded one at a time in barrier blocks on the task's concurrent queue
// "com.HXCloud.ThreadSafeQueue" (the answering thread waits for the block). When every job of an
// upload or rename run has ended, the record is posted on the main queue.
//
// Every job ends exactly once: with the session's answer, or with a "connection" failure when the
// session does not answer within its time limit (HXCloudTimedCall.h), or without an answer where
// no request could be made. Late answers are ignored. A task tells its delegate (the manager)
// when it has an answer and when a request has handed off all its work, so that nothing stays
// registered.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudAccount.h"
#include "HXCloud/core/HXCloudSession.h"
#include "platform/base/PlistValue.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/SKReachability.h"

class HXCloudTask;
using HXCloudTaskPtr = std::shared_ptr<HXCloudTask>;

class HXCloudTaskDelegate {
 public:
  virtual ~HXCloudTaskDelegate() = default;
  // The task recorded an answer, reported a move result, or handed off all its work. Called on
  // the answering thread or the main queue, never inside the task's own queue, so it may read the
  // task; must return at once.
  virtual void taskDidFinish(const HXCloudTaskPtr& task) = 0;
};

class HXCloudTask : public HXCloudSessionDelegate, public std::enable_shared_from_this<HXCloudTask> {
 public:
  // Tasks are always owned by a shared_ptr (their jobs keep them alive).
  static HXCloudTaskPtr make();
  HXCloudTask();

  std::shared_ptr<HXCloudTaskDelegate> cloudTaskDelegate() const { return cloudTaskDelegate_.lock(); }
  void setCloudTaskDelegate(const std::shared_ptr<HXCloudTaskDelegate>& delegate) { cloudTaskDelegate_ = delegate; }

  // Whether the network is reached over Wi-Fi, the cellular network only, or not at all
  // (SKReachability), read anew at every call.
  static ReachabilityStatus currentReachabilityStatus();
  // Eligible: automatic upload on and, when Wi-Fi only, reachable over Wi-Fi now.
  static bool isEligible(const HXCloudAccount& account);

  // Upload run: for each eligible account (`toCloudAccounts`, or every saved account when
  // nullopt), a "missing_folder" error status without an upload folder, a "file_upload" one
  // without `data`, else a pending status and an upload job. Returns the statuses in account
  // order.
  PlistArray upload(const std::string& filename, const HXCloudDataPtr& data, const std::optional<PlistArray>& uploadStatus,
                    bool overwriteExistingFile, const PlistValue& fileIdentifier,
                    const std::optional<std::vector<HXCloudAccountPtr>>& toCloudAccounts, bool compareLocalHash);
  // Rename run: as the upload run, with "file_upload" when there is no stored list, else a pending
  // rename status and a rename job.
  PlistArray rename(const std::string& newFilename, const std::optional<PlistArray>& uploadStatus,
                    bool overwriteExistingFile, HXCloudSession::CreatePDFBlock createPDFBlock,
                    const PlistValue& fileIdentifier, const std::optional<std::vector<HXCloudAccountPtr>>& toCloudAccounts);
  // Move on one account: the move entries {"fileIdentifier", "uploadStatus": pending move status}
  // of the records with a stored status and a file identifier; records with only a file
  // identifier are uploaded alone, each as a run of its own. Empty when the account is not
  // eligible; one "authentication" error status when no session can be made.
  PlistArray move(const std::vector<HXCloudFilePtr>& cloudFiles, const HXCloudFilePtr& fromFolder,
                  const HXCloudFilePtr& toFolder, const HXCloudAccountPtr& account);
  // Manual upload: each record with fileData and uploadFolder is fingerprinted and handed to a new
  // session of the account whose delegates are the caller's; returns the bytes handed off.
  // Records without either, and records whose account gives no session, reach no delegate. A
  // session that does not answer within the upload time limit is reported to the caller's
  // delegate as a "connection" failure.
  long long manualUpload(const std::vector<HXCloudFilePtr>& files, bool overwriteExistingFile,
                         const HXCloudAccountPtr& account,
                         const std::shared_ptr<HXCloudSessionDelegate>& cloudSessionDelegate,
                         const std::shared_ptr<HXCloudProgressDelegate>& progressDelegate);

  // Records the session's answer for its account (a success with `file`, or `error`).
  void handleResponse(const HXCloudSessionPtr& session, const HXCloudFilePtr& file, const HXCloudErrorPtr& error);
  // Posts the status record once it holds answers, then empties it. Runs on the main queue.
  void sendUploadStatusNotification();
  // Every saved account of every service, in saved order.
  static std::vector<HXCloudAccountPtr> cloudAccounts();
  // The task error status: "accountId", "accountType", "needsRenameUpdate" (true exactly for
  // "rename_failed"), "error", "status" "error", "needsUpdate" true.
  static PlistDictionary getErrorStatus(const HXCloudAccount& account, HXCloudError::ErrorCode code);

  // Session answers.
  void cloudSessionDidUploadFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file) override;
  void cloudSessionUploadFailedForFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file,
                                       const HXCloudErrorPtr& error) override;
  void cloudSessionDidRenameFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file) override;
  void cloudSessionRenameFailedForFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file,
                                       const HXCloudErrorPtr& error) override;
  // Builds the move result entries (moved first, then not moved; records without a file
  // identifier left out), posts them on the calling thread and tells the delegate.
  void cloudSessionDidMoveFiles(const HXCloudSessionPtr& session, const std::vector<HXCloudFilePtr>& moved,
                                const std::vector<HXCloudFilePtr>& notMoved) override;

  // Snapshots for tests and callers (read on the task's queue).
  int dispatchGroupCount() const;
  PlistDictionary fileUploadStatusInfo() const;
  std::optional<PlistArray> pendingUploadStatusList() const;

  // Move result with an explicit error for the records not moved ("file_upload" from a session,
  // "connection" after the time limit).
  void reportMoveResult(const std::vector<HXCloudFilePtr>& moved, const std::vector<HXCloudFilePtr>& notMoved,
                        HXCloudError::ErrorCode notMovedError);

 private:
  struct RunSettings;
  using Job = void (HXCloudTask::*)(const HXCloudAccountPtr&, const std::shared_ptr<const RunSettings>&);
  // The loop both runs share: per eligible account a "missing_folder" status without an upload
  // folder, a "file_upload" one without work (`haveWork` false), else a pending status (with
  // `pendingFlag` true) and a job.
  PlistArray startRun(const std::optional<std::vector<HXCloudAccountPtr>>& toCloudAccounts,
                      const std::optional<PlistArray>& uploadStatus, const PlistValue& fileIdentifier, bool haveWork,
                      const char* pendingFlag, const RunSettings& settings, Job job);
  void startJob(std::function<void()> job);
  void endJobWithoutAnswer();
  // Records one answer and tells the delegate, then ends the answer's job.
  void recordAnswer(const PlistDictionary& uploadStatus, const HXCloudAccount& cloudAccount);
  // The barrier part of recordAnswer: true when the answer ends a job still counted, whose group
  // entry the caller must leave.
  bool updateFileUploadStatus(const PlistDictionary& uploadStatus, const HXCloudAccount& cloudAccount);
  void finishRunWhenJobsEnd(bool startedJobs, const PlistValue& fileIdentifier);
  void tellDelegate();
  void uploadJob(const HXCloudAccountPtr& account, const std::shared_ptr<const RunSettings>& run);
  void renameJob(const HXCloudAccountPtr& account, const std::shared_ptr<const RunSettings>& run);

  std::weak_ptr<HXCloudTaskDelegate> cloudTaskDelegate_;
  DispatchGroup taskDispatchGroup_;
  DispatchQueuePtr threadSafeQueue_;
  // Changed only in barrier blocks on threadSafeQueue_:
  int dispatchGroupCount_ = 0;
  PlistDictionary fileUploadStatusInfo_;
  std::optional<PlistArray> existingFileUploadStatus_;
  std::optional<PlistArray> pendingUploadStatusList_;
};
