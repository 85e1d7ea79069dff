/*
 * Uploads, renames and moves documents at the linked accounts and turns the sessions' answers into
 * status records. An upload or rename returns at once with a pending or failed entry per eligible
 * account, while background jobs fetch the real outcomes. Answers meet in recordAnswer, which
 * stores them, tells the delegate and leaves the dispatch group; once the group is empty, the
 * collected record is posted from the main queue. Moves and manual uploads bypass the group and
 * report through call objects. The task's statuses and job count are written in barriers on
 * threadSafeQueue_ and read with sync.
 */
#include "HXCloud/core/HXCloudTask.h"

#include <atomic>

#include "HXCloud/core/HXCloudFileHasher.h"
#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudTaskManager.h"
#include "HXCloud/core/HXCloudTimedCall.h"
#include "HXCloud/core/HXCloudUploadStatus.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCloud/core/UploadOperation.h"
#include "platform/base/Log.h"
#include "platform/foundation/NSNotificationCenter.h"

using Code = HXCloudError::ErrorCode;

// What every job of one upload or rename run reads; shared, never changed after the run starts.
struct HXCloudTask::RunSettings {
  std::string filename;  // upload: the remote name; rename: the new name
  HXCloudDataPtr data;
  std::optional<PlistArray> uploadStatus;
  bool overwriteExistingFile = false;
  bool compareLocalHash = false;
  HXCloudSession::CreatePDFBlock createPDFBlock;
  HXCloudFilePtr uploadFolder;  // the account's, set per job
};

namespace {

// The services whose sessions never answer a rename or a move: a OneNote page is never renamed
// or moved once made.
bool sessionIgnoresRenameAndMove(HXCloudService service) { return service == HXCloudService::oneNote; }

// Stands between a session and the task for one rename: the first answer (the rename pair or the
// upload pair) is recorded, or a "connection" failure at the time limit.
class RenameCall : public HXCloudSessionDelegate, public HXCloudTimedCall, public std::enable_shared_from_this<RenameCall> {
 public:
  RenameCall(HXCloudTaskPtr task, HXCloudSessionPtr session, HXCloudFilePtr request)
      : task_(std::move(task)), session_(std::move(session)), request_(std::move(request)) {}
  // Separate from the constructor because shared_from_this needs an owning pointer. The session
  // holds its delegate weakly, so self_ is what keeps this call alive until an answer or the time
  // limit.
  void begin(double seconds) {
    self_ = shared_from_this();
    armTimeLimit(std::static_pointer_cast<HXCloudTimedCall>(self_), seconds);
  }
  void cloudSessionDidRenameFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file) override {
    answer(session, file, nullptr);
  }
  void cloudSessionRenameFailedForFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file,
                                       const HXCloudErrorPtr& error) override {
    answer(session, file, error);
  }
  // A rename of a copy that is gone becomes an upload of a new PDF, so the upload pair ends this
  // call too.
  void cloudSessionDidUploadFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file) override {
    answer(session, file, nullptr);
  }
  void cloudSessionUploadFailedForFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file,
                                       const HXCloudErrorPtr& error) override {
    answer(session, file, error);
  }

 protected:
  void timeLimitPassed() override {
    SK_LOG_WARN("A cloud rename got no answer within its time limit");
    deliver(session_, request_, HXCloudError::make(Code::connection));
  }

 private:
  void answer(const HXCloudSessionPtr& session, const HXCloudFilePtr& file, const HXCloudErrorPtr& error) {
    // A second answer, or one after the time limit, fails the claim and is dropped; the task would
    // otherwise record two outcomes for one job.
    if (claimAnswer()) deliver(session, file, error);
  }
  void deliver(const HXCloudSessionPtr& session, const HXCloudFilePtr& file, const HXCloudErrorPtr& error) {
    // Moving self_ into a local breaks the ownership cycle but keeps this object alive while its
    // own method is still running.
    auto keep = std::move(self_);  // released when this answer has been recorded
    task_->handleResponse(session, file, error);
  }
  HXCloudTaskPtr task_;
  HXCloudSessionPtr session_;
  HXCloudFilePtr request_;
  std::shared_ptr<RenameCall> self_;
};

// One move: the session's result, or every record not moved ("connection") at the time limit.
class MoveCall : public HXCloudSessionDelegate, public HXCloudTimedCall, public std::enable_shared_from_this<MoveCall> {
 public:
  MoveCall(HXCloudTaskPtr task, std::vector<HXCloudFilePtr> files) : task_(std::move(task)), files_(std::move(files)) {}
  void begin(double seconds) {
    self_ = shared_from_this();
    armTimeLimit(std::static_pointer_cast<HXCloudTimedCall>(self_), seconds);
  }
  void cloudSessionDidMoveFiles(const HXCloudSessionPtr&, const std::vector<HXCloudFilePtr>& moved,
                                const std::vector<HXCloudFilePtr>& notMoved) override {
    if (!claimAnswer()) return;
    auto keep = std::move(self_);
    task_->reportMoveResult(moved, notMoved, Code::fileUpload);
  }

 protected:
  void timeLimitPassed() override {
    SK_LOG_WARN("A cloud move got no answer within its time limit");
    auto keep = std::move(self_);
    task_->reportMoveResult({}, files_, Code::connection);
  }

 private:
  HXCloudTaskPtr task_;
  std::vector<HXCloudFilePtr> files_;
  std::shared_ptr<MoveCall> self_;
};

// One manual upload: the first upload answer goes to the caller's delegate (when it still
// exists), or a "connection" failure at the time limit.
class ManualUploadCall : public HXCloudSessionDelegate,
                         public HXCloudTimedCall,
                         public std::enable_shared_from_this<ManualUploadCall> {
 public:
  // The caller's delegate is held weakly: an upload does not prolong its life, and when it is gone
  // the answer is dropped.
  ManualUploadCall(std::weak_ptr<HXCloudSessionDelegate> caller, HXCloudSessionPtr session, HXCloudFilePtr file)
      : caller_(std::move(caller)), session_(std::move(session)), file_(std::move(file)) {}
  void begin(double seconds) {
    self_ = shared_from_this();
    armTimeLimit(std::static_pointer_cast<HXCloudTimedCall>(self_), seconds);
  }
  void cloudSessionDidUploadFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file) override {
    if (!claimAnswer()) return;
    auto keep = std::move(self_);
    if (auto caller = caller_.lock()) caller->cloudSessionDidUploadFile(session, file);
  }
  void cloudSessionUploadFailedForFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file,
                                       const HXCloudErrorPtr& error) override {
    if (!claimAnswer()) return;
    auto keep = std::move(self_);
    if (auto caller = caller_.lock()) caller->cloudSessionUploadFailedForFile(session, file, error);
  }

 protected:
  void timeLimitPassed() override {
    auto keep = std::move(self_);
    if (auto caller = caller_.lock())
      caller->cloudSessionUploadFailedForFile(session_, file_, HXCloudError::make(Code::connection));
  }

 private:
  std::weak_ptr<HXCloudSessionDelegate> caller_;
  HXCloudSessionPtr session_;
  HXCloudFilePtr file_;
  std::shared_ptr<ManualUploadCall> self_;
};

PlistDictionary pendingStatus(const HXCloudAccount& account, const char* flag) {
  return {{kHXUploadStatusAccountType, account.accountType()},
          {kHXUploadStatusAccountId, account.email()},
          {flag, true},
          {kHXUploadStatusStatus, kHXUploadStatusPending}};
}

}  // namespace

// Tasks need a shared owner from the start, since runs, jobs and delegate calls take
// shared_from_this, which throws on an object no shared_ptr owns.
HXCloudTaskPtr HXCloudTask::make() { return std::make_shared<HXCloudTask>(); }

// Concurrent, so that reads through sync may overlap, while a syncBarrier block runs alone.
// Calling sync or syncBarrier from inside such a block would wait for itself.
HXCloudTask::HXCloudTask() : threadSafeQueue_(DispatchQueue::makeConcurrent("com.HXCloud.ThreadSafeQueue")) {}

ReachabilityStatus HXCloudTask::currentReachabilityStatus() { return SKReachability::currentStatus(); }

// Decides for uploads, renames and moves alike. A Wi-Fi-only account is skipped on any other
// connection; without that setting the network state is not looked at.
bool HXCloudTask::isEligible(const HXCloudAccount& account) {
  if (!account.shouldAutoUpload()) return false;
  return !account.onlyWifiUpload() || currentReachabilityStatus() == ReachabilityStatus::reachableViaWiFi;
}

std::vector<HXCloudAccountPtr> HXCloudTask::cloudAccounts() {
  return HXCloudUserDefaults::loadAccounts({kHXCloudAllServices.begin(), kHXCloudAllServices.end()})
      .value_or(std::vector<HXCloudAccountPtr>{});
}

// The entry asks for another try in any case; only Code::renameFailed also marks the rename as
// outstanding. For Code::missingFolder, for example, kHXUploadStatusNeedsRenameUpdate is false and
// kHXUploadStatusNeedsUpdate is true.
PlistDictionary HXCloudTask::getErrorStatus(const HXCloudAccount& account, Code code) {
  return {{kHXUploadStatusAccountId, account.email()},
          {kHXUploadStatusAccountType, account.accountType()},
          {kHXUploadStatusNeedsRenameUpdate, code == Code::renameFailed},
          {kHXUploadStatusError, HXCloudError::stringForErrorCode(code)},
          {kHXUploadStatusStatus, kHXUploadStatusFailed},
          {kHXUploadStatusNeedsUpdate, true}};
}

// Must be called outside the barriers, because the delegate may read the task. It can be heard
// several times in a run: with two accounts that both answer, twice from recordAnswer and once at
// the end.
void HXCloudTask::tellDelegate() {
  if (auto delegate = cloudTaskDelegate()) delegate->taskDidFinish(shared_from_this());
}

// Counts and enters before the job is queued. A job that answered first would find a count of 0
// and not leave the group, and a group not yet entered could end the run too early.
void HXCloudTask::startJob(std::function<void()> job) {
  threadSafeQueue_->syncBarrier([this] { dispatchGroupCount_++; });
  taskDispatchGroup_.enter();
  DispatchQueue::global(DispatchQoS::Background)->async(std::move(job));
}

// Takes the place of recordAnswer for a job with nothing to report: the count and the group go
// down together, but no status is stored and the delegate is not called. A job must end through
// just one of the two.
void HXCloudTask::endJobWithoutAnswer() {
  threadSafeQueue_->syncBarrier([this] {
    taskDispatchGroup_.leave();
    dispatchGroupCount_--;
  });
}

// Called after the loop that starts the jobs, when the group has been entered for all of them;
// registered earlier, the notification could fire between two jobs. Without jobs the delegate is
// called on this thread, before the caller has the returned entries.
void HXCloudTask::finishRunWhenJobsEnd(bool startedJobs, const PlistValue& fileIdentifier) {
  if (!startedJobs) {
    // The immediate answer was the whole outcome: nothing is left to wait for.
    tellDelegate();
    return;
  }
  auto self = shared_from_this();
  taskDispatchGroup_.notify(DispatchQueue::main(), [self, fileIdentifier] {
    self->threadSafeQueue_->syncBarrier(
        [&] { self->fileUploadStatusInfo_[kHXUploadStatusFileIdentifierKey] = fileIdentifier; });
    self->sendUploadStatusNotification();
    // A run whose jobs all ended without an answer has told nobody yet.
    self->tellDelegate();
  });
}

// An ineligible account gets no entry. Of three accounts, one ineligible, one without a folder and
// one ready, the answer has two entries, missing folder and pending, and one job starts. An absent
// account list means the saved accounts, an empty one means none.
PlistArray HXCloudTask::startRun(const std::optional<std::vector<HXCloudAccountPtr>>& toCloudAccounts,
                                 const std::optional<PlistArray>& uploadStatus, const PlistValue& fileIdentifier,
                                 bool haveWork, const char* pendingFlag, const RunSettings& settings, Job job) {
  threadSafeQueue_->syncBarrier([&] { existingFileUploadStatus_ = uploadStatus; });
  auto accounts = toCloudAccounts ? *toCloudAccounts : cloudAccounts();
  PlistArray answer;
  bool started = false;
  auto self = shared_from_this();
  for (const auto& account : accounts) {
    if (!account || !isEligible(*account)) continue;
    auto folder = initUploadFolderFromDictionary(account->uploadFolderInfo());
    if (!folder) {
      answer.push_back(getErrorStatus(*account, Code::missingFolder));
    } else if (!haveWork) {
      answer.push_back(getErrorStatus(*account, Code::fileUpload));
    } else {
      answer.push_back(pendingStatus(*account, pendingFlag));
      // A copy per account, since the upload folder differs between them; the copies share the
      // document's data pointer.
      auto run = std::make_shared<RunSettings>(settings);
      run->uploadFolder = folder;
      startJob([self, account, run, job] { ((*self).*job)(account, run); });
      started = true;
    }
  }
  finishRunWhenJobsEnd(started, fileIdentifier);
  return answer;
}

PlistArray HXCloudTask::upload(const std::string& filename, const HXCloudDataPtr& data,
                               const std::optional<PlistArray>& uploadStatus, bool overwriteExistingFile,
                               const PlistValue& fileIdentifier,
                               const std::optional<std::vector<HXCloudAccountPtr>>& toCloudAccounts,
                               bool compareLocalHash) {
  RunSettings settings;
  settings.filename = filename;
  settings.data = data;
  settings.uploadStatus = uploadStatus;
  settings.overwriteExistingFile = overwriteExistingFile;
  settings.compareLocalHash = compareLocalHash;
  // Null data means no work: an eligible account with a folder then gets a failed entry and no
  // job, so uploadJob may rely on run->data. Empty but non-null data still starts jobs.
  return startRun(toCloudAccounts, uploadStatus, fileIdentifier, data != nullptr, kHXUploadStatusNeedsUpdate, settings,
                  &HXCloudTask::uploadJob);
}

// Ends through recordAnswer when no session can be made; otherwise it returns as soon as the
// operation is queued, and the group stays entered until an answer comes in.
void HXCloudTask::uploadJob(const HXCloudAccountPtr& account, const std::shared_ptr<const RunSettings>& run) {
  auto made = HXCloudSessionFactory::makeCloudSession(account);
  if (!made) SK_LOG_ERROR("no upload to a linked account: {}", made.error().message);
  auto session = made ? *made : nullptr;
  if (!session) {
    PlistDictionary status = configureUploadStatusDict(*account);
    // An unreadable keychain says nothing of the account's credentials: the upload failed, and it
    // is tried again later.
    status[kHXUploadStatusError] = HXCloudError::stringForErrorCode(made ? Code::authentication : Code::fileUpload);
    status[kHXUploadStatusStatus] = kHXUploadStatusFailed;
    status[kHXUploadStatusNeedsUpdate] = true;
    recordAnswer(status, *account);
    return;
  }
  const HXCloudAccount& sessionAccount = *session->cloudAccount();
  auto file = HXCloudFile::make(run->filename, false, false);
  file->setFileData(run->data);
  // The hash is computed for the account's service, so the session can compare it with a remote
  // copy. With neither a hash nor a stored status, the session sends the file without looking for
  // an identical copy first.
  if (run->compareLocalHash)
    file->setLocalVersion(HXCloudFileHasher::shared().hash(*run->data, sessionAccount.cloudService()));
  if (run->uploadStatus)
    if (const PlistDictionary* stored = findUploadStatus(*run->uploadStatus, account->email(), sessionAccount.accountType()))
      file->setFileUploadStatus(*stored);
  auto operation = std::make_shared<UploadOperation>(session, shared_from_this(), file, run->uploadFolder,
                                                     run->overwriteExistingFile);
  HXCloudTaskManager::sharedInstance()->uploadOperations().uploadQueue().addOperation(operation);
}

PlistArray HXCloudTask::rename(const std::string& newFilename, const std::optional<PlistArray>& uploadStatus,
                               bool overwriteExistingFile, HXCloudSession::CreatePDFBlock createPDFBlock,
                               const PlistValue& fileIdentifier,
                               const std::optional<std::vector<HXCloudAccountPtr>>& toCloudAccounts) {
  RunSettings settings;
  settings.filename = newFilename;
  settings.uploadStatus = uploadStatus;
  settings.overwriteExistingFile = overwriteExistingFile;
  settings.createPDFBlock = std::move(createPDFBlock);
  // A rename needs stored statuses to find the remote copies, so their absence counts as no work.
  // An empty array does start jobs, and they end without an answer.
  return startRun(toCloudAccounts, uploadStatus, fileIdentifier, uploadStatus.has_value(),
                  kHXUploadStatusNeedsRenameUpdate, settings, &HXCloudTask::renameJob);
}

// Renames the remote copy an earlier status recorded for this account. Without a session or such a
// copy the job ends silently instead of reporting a failure.
void HXCloudTask::renameJob(const HXCloudAccountPtr& account, const std::shared_ptr<const RunSettings>& run) {
  auto session = HXCloudSessionFactory::initCloudSession(account);
  if (!session) {
    endJobWithoutAnswer();
    return;
  }
  const HXCloudAccount& sessionAccount = *session->cloudAccount();
  const PlistDictionary* stored = nullptr;
  // The first entry of the account with a text document id wins; an entry without one does not end
  // the search. The pointer found stays valid because `run` owns the array.
  for (const auto& entry : *run->uploadStatus) {
    const PlistDictionary* status = entry.asDictionary();
    if (!status || !uploadStatusBelongsToAccount(*status, account->email(), sessionAccount.accountType())) continue;
    auto documentId = status->find(kHXUploadStatusDocumentId);
    if (documentId != status->end() && documentId->second.asString()) {
      stored = status;
      break;
    }
  }
  if (!stored) {
    endJobWithoutAnswer();
    return;
  }
  // The record carries the old name and the new one travels separately: with a stored id of
  // old.pdf and a filename of new.pdf, the session is asked to rename old.pdf to new.pdf.
  auto file = HXCloudFile::make(*stored->at(kHXUploadStatusDocumentId).asString(), false, false);
  file->setFileUploadStatus(*stored);
  if (sessionIgnoresRenameAndMove(sessionAccount.cloudService())) {
    // These sessions never answer a rename; waiting would leave the status pending for good.
    handleResponse(session, file, HXCloudError::make(Code::fileUpload));
    return;
  }
  auto call = std::make_shared<RenameCall>(shared_from_this(), session, file);
  session->setCloudSessionDelegate(call);
  // Armed before the session is asked: an answer may come during the call to rename, and it must
  // find self_ set in order to release it.
  call->begin(HXCloudTimeLimits::operationSeconds());
  session->rename(file, run->filename, run->uploadFolder, run->overwriteExistingFile, run->createPDFBlock);
}

void HXCloudTask::handleResponse(const HXCloudSessionPtr& session, const HXCloudFilePtr& file,
                                 const HXCloudErrorPtr& error) {
  const HXCloudAccount& account = *session->cloudAccount();
  PlistDictionary status = configureUploadStatusDict(account);
  if (file) {
    status[kHXUploadStatusDocumentId] = file->name();
    if (file->version()) status[kHXUploadStatusVersion] = *file->version();
    status[kHXUploadStatusNeedsUpdate] = false;
    status[kHXUploadStatusStatus] = kHXUploadStatusSuccessful;
    status[kHXUploadStatusError] = "";
  }
  if (error) {
    status[kHXUploadStatusError] = error->getErrorCode();
    status[kHXUploadStatusStatus] = kHXUploadStatusFailed;
    status[kHXUploadStatusNeedsUpdate] = true;
  }
  recordAnswer(status, account);
}

void HXCloudTask::recordAnswer(const PlistDictionary& uploadStatus, const HXCloudAccount& cloudAccount) {
  bool endsJob = false;
  threadSafeQueue_->syncBarrier([&] { endsJob = updateFileUploadStatus(uploadStatus, cloudAccount); });
  // Outside the barrier: a delegate that reads the task waits on threadSafeQueue_, which would
  // wait for this very barrier. The group is left after the delegate has heard, so the run's
  // post and last call still follow every answer's call.
  tellDelegate();
  if (endsJob) taskDispatchGroup_.leave();
}

// Runs inside recordAnswer's barrier and must not enter the queue itself. Returns whether this
// answer ends a counted job.
bool HXCloudTask::updateFileUploadStatus(const PlistDictionary& uploadStatus, const HXCloudAccount& cloudAccount) {
  PlistDictionary recorded = uploadStatus;
  if (existingFileUploadStatus_)
    if (const PlistDictionary* stored =
            findUploadStatus(*existingFileUploadStatus_, cloudAccount.email(), cloudAccount.accountType())) {
      // New values win and the rest is kept: a stored {version 3, status failed} merged with
      // {status successful} gives {version 3, status successful}.
      recorded = *stored;
      for (const auto& [key, value] : uploadStatus) recorded[key] = value;
    }
  PlistValue& list = fileUploadStatusInfo_[kHXUploadStatusResponseKey];
  if (!list.asArray()) list = PlistArray{};
  list.mutableArray()->push_back(recorded);
  // With no job counted the answer is recorded but must not leave the group, which would then be
  // left more often than entered. After two jobs have answered, a third answer finds 0 and returns
  // false.
  if (dispatchGroupCount_ == 0) return false;
  dispatchGroupCount_--;
  return true;
}

// Takes and clears the record in one barrier, so no answer is posted twice, and posts outside it,
// so an observer may read the task. Without an answer nothing is posted.
void HXCloudTask::sendUploadStatusNotification() {
  std::optional<PlistDictionary> record;
  threadSafeQueue_->syncBarrier([&] {
    auto list = fileUploadStatusInfo_.find(kHXUploadStatusResponseKey);
    if (list != fileUploadStatusInfo_.end() && list->second.asArray() && !list->second.asArray()->empty()) {
      record = fileUploadStatusInfo_;
      fileUploadStatusInfo_.clear();
    }
  });
  if (record) postUploadStatusNotification(shared_from_this(), *record);
}

void HXCloudTask::cloudSessionDidUploadFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file) {
  handleResponse(session, file, nullptr);
}
void HXCloudTask::cloudSessionUploadFailedForFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file,
                                                  const HXCloudErrorPtr& error) {
  handleResponse(session, file, error);
}
void HXCloudTask::cloudSessionDidRenameFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file) {
  handleResponse(session, file, nullptr);
}
void HXCloudTask::cloudSessionRenameFailedForFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file,
                                                  const HXCloudErrorPtr& error) {
  handleResponse(session, file, error);
}

// Returns the pending entries at once and moves in the background; the outcome follows as a
// notification from reportMoveResult. The dispatch group is not used, so dispatchGroupCount() does
// not include a move.
PlistArray HXCloudTask::move(const std::vector<HXCloudFilePtr>& cloudFiles, const HXCloudFilePtr& fromFolder,
                             const HXCloudFilePtr& toFolder, const HXCloudAccountPtr& account) {
  if (!account || !isEligible(*account)) {
    tellDelegate();
    return {};
  }
  PlistArray entries;
  for (const auto& file : cloudFiles) {
    // The stored status is the base and four keys are overwritten, so its document id stays in the
    // pending entry. A record without an identifier gets no entry, since the entries are told
    // apart by it.
    if (file->fileUploadStatus()) {
      PlistDictionary pending = *file->fileUploadStatus();
      pending[kHXUploadStatusAccountType] = account->accountType();
      pending[kHXUploadStatusAccountId] = account->email();
      pending[kHXUploadStatusNeedsUpdate] = true;
      pending[kHXUploadStatusStatus] = kHXUploadStatusPending;
      if (!file->fileIdentifier().isNull())
        entries.push_back(PlistDictionary{{kHXUploadStatusFileIdentifierKey, file->fileIdentifier()},
                                          {kHXUploadStatusKey, pending}});
    } else if (!file->fileIdentifier().isNull()) {
      // Never uploaded to this account: a run of its own, so its statuses are posted under its
      // own identifier and never mixed with the move's.
      auto upload = HXCloudTask::make();
      upload->setCloudTaskDelegate(cloudTaskDelegate());
      upload->upload(file->name(), file->fileData(), std::nullopt, false, file->fileIdentifier(),
                     std::vector<HXCloudAccountPtr>{account}, false);
    }
  }
  auto session = HXCloudSessionFactory::initCloudSession(account);
  if (!session) {
    tellDelegate();
    return {getErrorStatus(*account, Code::authentication)};
  }
  auto self = shared_from_this();
  DispatchQueue::global(DispatchQoS::Background)->async([self, session, cloudFiles, fromFolder, toFolder] {
    if (sessionIgnoresRenameAndMove(session->cloudAccount()->cloudService())) {
      // These sessions never answer a move: nothing is moved, and nothing waits for them.
      self->reportMoveResult({}, cloudFiles, Code::fileUpload);
      return;
    }
    auto call = std::make_shared<MoveCall>(self, cloudFiles);
    session->setCloudSessionDelegate(call);
    call->begin(HXCloudTimeLimits::operationSeconds());
    session->move(cloudFiles, fromFolder, toFolder);
  });
  threadSafeQueue_->syncBarrier([&] { pendingUploadStatusList_ = entries; });
  return entries;
}

void HXCloudTask::cloudSessionDidMoveFiles(const HXCloudSessionPtr&, const std::vector<HXCloudFilePtr>& moved,
                                           const std::vector<HXCloudFilePtr>& notMoved) {
  reportMoveResult(moved, notMoved, Code::fileUpload);
}

// Posts one notification for the whole move and then tells the delegate. `notMovedError` applies
// to all records in `notMoved`, for example Code::connection after the time limit.
void HXCloudTask::reportMoveResult(const std::vector<HXCloudFilePtr>& moved, const std::vector<HXCloudFilePtr>& notMoved,
                                   HXCloudError::ErrorCode notMovedError) {
  PlistArray entries;
  auto add = [&](const HXCloudFilePtr& file, bool wasMoved) {
    if (file->fileIdentifier().isNull()) return;
    PlistDictionary status{{kHXUploadStatusDocumentId, file->name()},
                           {kHXUploadStatusNeedsUpdate, !wasMoved},
                           {kHXUploadStatusStatus, wasMoved ? kHXUploadStatusSuccessful : kHXUploadStatusFailed},
                           {kHXUploadStatusError, wasMoved ? std::string() : HXCloudError::stringForErrorCode(notMovedError)}};
    // emplace adds only missing keys, the reverse of the merge in updateFileUploadStatus: a stored
    // status of failed does not replace the successful set above, while a stored version is added.
    if (file->fileUploadStatus())
      for (const auto& [key, value] : *file->fileUploadStatus()) status.emplace(key, value);
    entries.push_back(PlistDictionary{{kHXUploadStatusFileIdentifierKey, file->fileIdentifier()},
                                      {kHXUploadStatusResponseKey, status}});
  };
  for (const auto& file : moved) add(file, true);
  for (const auto& file : notMoved) add(file, false);
  NSNotificationCenter::defaultCenter().postNotificationName(HXCloudUploadStatusNotification, shared_from_this(),
                                                             {{kHXMoveStatusKey, entries}});
  tellDelegate();
}

// Returns the number of bytes to be sent: files of 100 and 250 bytes and one without data give
// 350. The delegate's taskDidFinish means the jobs have handed over their files, not that the
// files arrived.
long long HXCloudTask::manualUpload(const std::vector<HXCloudFilePtr>& files, bool overwriteExistingFile,
                                    const HXCloudAccountPtr& account,
                                    const std::shared_ptr<HXCloudSessionDelegate>& cloudSessionDelegate,
                                    const std::shared_ptr<HXCloudProgressDelegate>& progressDelegate) {
  long long total = 0;
  std::vector<HXCloudFilePtr> handed;
  for (const auto& file : files) {
    // The jobs dereference the data and pass the folder on, so a file lacking either is skipped,
    // without an answer to the session delegate.
    if (!file->fileData() || !file->uploadFolder()) continue;
    total += static_cast<long long>(file->fileData()->size());
    handed.push_back(file);
  }
  if (handed.empty()) {
    tellDelegate();
    return total;
  }
  // The task has handed off its work once every job has given its record to a session.
  auto remaining = std::make_shared<std::atomic<std::size_t>>(handed.size());
  auto self = shared_from_this();
  std::weak_ptr<HXCloudSessionDelegate> caller = cloudSessionDelegate;
  for (const auto& file : handed) {
    DispatchQueue::global(DispatchQoS::Background)->async(
        [self, file, account, caller, progressDelegate, overwriteExistingFile, remaining] {
          if (auto session = HXCloudSessionFactory::initCloudSession(account)) {
            file->setLocalVersion(HXCloudFileHasher::shared().hash(*file->fileData(), session->cloudAccount()->cloudService()));
            auto call = std::make_shared<ManualUploadCall>(caller, session, file);
            session->setCloudSessionDelegate(call);
            // The session holds the progress delegate weakly, so the caller must keep it alive for
            // as long as it wants progress.
            session->setCloudSessionProgressDelegate(progressDelegate);
            call->begin(HXCloudTimeLimits::uploadSeconds());
            session->upload(file, file->uploadFolder(), overwriteExistingFile);
          } else {
            SK_LOG_WARN("A manual upload was skipped: no session could be made for the account");
          }
          // fetch_sub returns the value before the subtraction, so the job that sees 1 is the
          // last. For three files the jobs see 3, 2 and 1; a skipped upload counts too.
          if (remaining->fetch_sub(1) == 1) self->tellDelegate();
        });
  }
  return total;
}

// Reads through sync wait for a running barrier and so see whole updates. Must not be called from
// inside a barrier block of this queue.
int HXCloudTask::dispatchGroupCount() const {
  int count = 0;
  threadSafeQueue_->sync([&] { count = dispatchGroupCount_; });
  return count;
}

PlistDictionary HXCloudTask::fileUploadStatusInfo() const {
  PlistDictionary copy;
  threadSafeQueue_->sync([&] { copy = fileUploadStatusInfo_; });
  return copy;
}

std::optional<PlistArray> HXCloudTask::pendingUploadStatusList() const {
  std::optional<PlistArray> copy;
  threadSafeQueue_->sync([&] { copy = pendingUploadStatusList_; });
  return copy;
}
