// HXCloud/core/HXCloudTaskManager.h — the framework's single entry for work on the app's
// documents in the cloud: automatic upload of a document's PDF, rename and move of its uploaded
// copies, and manual uploads from the share screen.
//
// Each request becomes one HXCloudTask, registered in pendingTasks (changed only by blocks on the
// serial queue "com.HXCloudTaskManager.SerialQueue", in submission order) until it reports an
// answer or has handed off all its work. Every request returns the task's immediate answer at once
// without waiting for network work, and may be called from any thread. The manager owns the
// shared upload operation queue (UploadOperations).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXCloud/core/HXCloudTask.h"
#include "HXCloud/core/UploadOperation.h"
#include "platform/base/URL.h"

class HXCloudTaskManager : public HXCloudTaskDelegate, public std::enable_shared_from_this<HXCloudTaskManager> {
 public:
  // The one manager of the process, made on first use (thread-safe) and kept for the whole run.
  static std::shared_ptr<HXCloudTaskManager> sharedInstance();
  // A manager of its own (tests); its tasks still use the shared manager's upload queue.
  static std::shared_ptr<HXCloudTaskManager> make();

  UploadOperations& uploadOperations() { return uploadOperations_; }
  // A copy of the registered tasks, read on the serial queue.
  std::vector<HXCloudTaskPtr> pendingTasks() const;
  const DispatchQueuePtr& serialQueue() const { return serialQueue_; }

  // Uploads the PDF at the file URL `pdfPath` under its last path component.
  PlistArray upload(const URL& pdfPath, const std::optional<PlistArray>& uploadStatus, bool overwriteExistingFile,
                    const PlistValue& fileIdentifier, const std::optional<std::vector<HXCloudAccountPtr>>& toCloudAccounts,
                    bool compareLocalHash);
  // Uploads the file at `pdfPath` under `filename`. The file is read whole first; a file that
  // cannot be read gives every eligible account with an upload folder a "file_upload" status.
  PlistArray upload(const std::string& filename, const URL& pdfPath, const std::optional<PlistArray>& uploadStatus,
                    bool overwriteExistingFile, const PlistValue& fileIdentifier,
                    const std::optional<std::vector<HXCloudAccountPtr>>& toCloudAccounts, bool compareLocalHash);
  // Manual upload (HXCloudTask::manualUpload); returns the bytes handed to sessions.
  long long manualUpload(const std::vector<HXCloudFilePtr>& files, bool overwriteExistingFile,
                         const HXCloudAccountPtr& account,
                         const std::shared_ptr<HXCloudSessionDelegate>& cloudSessionDelegate,
                         const std::shared_ptr<HXCloudProgressDelegate>& progressDelegate);
  // Renames the document's remote copies to `newFilename`; `createPDFBlock` writes a fresh PDF
  // when a copy is gone.
  PlistArray rename(const std::string& newFilename, const std::optional<PlistArray>& uploadStatus,
                    bool overwriteExistingFile, const PlistValue& fileIdentifier,
                    const std::optional<std::vector<HXCloudAccountPtr>>& toCloudAccounts,
                    HXCloudSession::CreatePDFBlock createPDFBlock);
  // Moves the remote copies described by `cloudFiles` from `fromFolder` to `toFolder` on one account.
  PlistArray move(const std::vector<HXCloudFilePtr>& cloudFiles, const HXCloudFilePtr& fromFolder,
                  const HXCloudFilePtr& toFolder, const HXCloudAccountPtr& account);

  // Queues the removal of every occurrence of `task` from pendingTasks; returns at once.
  void taskDidFinish(const HXCloudTaskPtr& task) override;

  HXCloudTaskManager();

 private:
  HXCloudTaskPtr registerTask();

  UploadOperations uploadOperations_;
  DispatchQueuePtr serialQueue_;
  std::vector<HXCloudTaskPtr> pendingTasks_;  // owned by serialQueue_
};
