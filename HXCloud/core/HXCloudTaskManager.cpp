/*
 * Turns each cloud request into a fresh task, registers it, forwards the caller's arguments and
 * hands back the task's own result unchanged. Registration, removal and snapshots all go through
 * one serial queue, which stands in for a lock on the task list. The list holds tasks strongly
 * while a task knows the manager only weakly, so the two form no ownership cycle. Removal is
 * driven by the task calling back through the delegate method, not by the request methods
 * returning.
 */
#include "HXCloud/core/HXCloudTaskManager.h"

#include <algorithm>

#include "platform/foundation/NSFileManager.h"

HXCloudTaskManager::HXCloudTaskManager() : serialQueue_(DispatchQueue::makeSerial("com.HXCloudTaskManager.SerialQueue")) {}

std::shared_ptr<HXCloudTaskManager> HXCloudTaskManager::sharedInstance() {
  static const std::shared_ptr<HXCloudTaskManager> shared = std::make_shared<HXCloudTaskManager>();
  return shared;
}

std::shared_ptr<HXCloudTaskManager> HXCloudTaskManager::make() { return std::make_shared<HXCloudTaskManager>(); }

std::vector<HXCloudTaskPtr> HXCloudTaskManager::pendingTasks() const {
  std::vector<HXCloudTaskPtr> copy;
  // Waits for the blocks queued earlier, so a task registered just before the call is included.
  // Calling this from a block on the serial queue would deadlock.
  serialQueue_->sync([&] { copy = pendingTasks_; });
  return copy;
}

HXCloudTaskPtr HXCloudTaskManager::registerTask() {
  auto task = HXCloudTask::make();
  // Needs a manager already owned by a shared_ptr; on one built directly on the stack,
  // shared_from_this() throws std::bad_weak_ptr.
  task->setCloudTaskDelegate(shared_from_this());
  auto self = shared_from_this();
  // Queued before the task is given any work, so the append runs ahead of the removal even when
  // the task finishes immediately. In the other order the removal would find nothing and the task
  // would stay listed.
  serialQueue_->async([self, task] { self->pendingTasks_.push_back(task); });
  return task;
}

PlistArray HXCloudTaskManager::upload(const URL& pdfPath, const std::optional<PlistArray>& uploadStatus,
                                      bool overwriteExistingFile, const PlistValue& fileIdentifier,
                                      const std::optional<std::vector<HXCloudAccountPtr>>& toCloudAccounts,
                                      bool compareLocalHash) {
  return upload(pdfPath.lastPathComponent(), pdfPath, uploadStatus, overwriteExistingFile, fileIdentifier,
                toCloudAccounts, compareLocalHash);
}

PlistArray HXCloudTaskManager::upload(const std::string& filename, const URL& pdfPath,
                                      const std::optional<PlistArray>& uploadStatus, bool overwriteExistingFile,
                                      const PlistValue& fileIdentifier,
                                      const std::optional<std::vector<HXCloudAccountPtr>>& toCloudAccounts,
                                      bool compareLocalHash) {
  // Stays null for a URL that is not a file URL or a failed read, and the task takes null as
  // having no data. A readable file of zero bytes still gives a non-null pointer.
  HXCloudDataPtr data;
  if (pdfPath.isFileURL()) {
    auto contents = NSFileManager::contentsAtPath(pdfPath.path());
    if (contents.ok()) data = std::make_shared<const PlistData>(std::move(contents).value());
  }
  auto task = registerTask();
  return task->upload(filename, data, uploadStatus, overwriteExistingFile, fileIdentifier, toCloudAccounts,
                      compareLocalHash);
}

long long HXCloudTaskManager::manualUpload(const std::vector<HXCloudFilePtr>& files, bool overwriteExistingFile,
                                           const HXCloudAccountPtr& account,
                                           const std::shared_ptr<HXCloudSessionDelegate>& cloudSessionDelegate,
                                           const std::shared_ptr<HXCloudProgressDelegate>& progressDelegate) {
  auto task = registerTask();
  return task->manualUpload(files, overwriteExistingFile, account, cloudSessionDelegate, progressDelegate);
}

PlistArray HXCloudTaskManager::rename(const std::string& newFilename, const std::optional<PlistArray>& uploadStatus,
                                      bool overwriteExistingFile, const PlistValue& fileIdentifier,
                                      const std::optional<std::vector<HXCloudAccountPtr>>& toCloudAccounts,
                                      HXCloudSession::CreatePDFBlock createPDFBlock) {
  auto task = registerTask();
  return task->rename(newFilename, uploadStatus, overwriteExistingFile, std::move(createPDFBlock), fileIdentifier,
                      toCloudAccounts);
}

PlistArray HXCloudTaskManager::move(const std::vector<HXCloudFilePtr>& cloudFiles, const HXCloudFilePtr& fromFolder,
                                    const HXCloudFilePtr& toFolder, const HXCloudAccountPtr& account) {
  auto task = registerTask();
  return task->move(cloudFiles, fromFolder, toFolder, account);
}

void HXCloudTaskManager::taskDidFinish(const HXCloudTaskPtr& task) {
  auto self = shared_from_this();
  // A task may report more than once, for example per answer; later removals find no match and
  // change nothing. The captured pointer keeps the task alive until the block has run.
  serialQueue_->async([self, task] { std::erase(self->pendingTasks_, task); });
}
