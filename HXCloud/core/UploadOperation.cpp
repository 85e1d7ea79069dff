/*
 * Drives one session upload at a time through an operation that stays executing until an answer or
 * the time limit ends it. start() sets everything up and calls the session; the session then calls
 * back into the operation as its delegate. The two upload answers go ahead only if claimAnswer()
 * lets them, are forwarded to the outer delegate and lead to finish().
 */
#include "HXCloud/core/UploadOperation.h"

NSOperationQueue& UploadOperations::uploadQueue() {
  std::call_once(once_, [this] {
    uploadQueue_ = std::make_unique<NSOperationQueue>("Upload Task Queue", DispatchQoS::Background);
    uploadQueue_->setMaxConcurrentOperationCount(MAX_CONCURRENT_UPLOADS);
  });
  return *uploadQueue_;
}

UploadOperation::UploadOperation(HXCloudSessionPtr session, std::shared_ptr<HXCloudSessionDelegate> sessionDelegate,
                                 HXCloudFilePtr cloudFile, HXCloudFilePtr parentFolder, bool overwriteExistingFile,
                                 double timeLimitSeconds)
    : session_(std::move(session)),
      sessionDelegate_(std::move(sessionDelegate)),
      cloudFile_(std::move(cloudFile)),
      parentFolder_(std::move(parentFolder)),
      overwriteExistingFile_(overwriteExistingFile),
      timeLimitSeconds_(timeLimitSeconds) {}

void UploadOperation::start() {
  setExecuting(true);
  // The operation must already be held by a shared_ptr when it starts, because shared_from_this()
  // needs an owner. Session and time limit are both handed this one shared object.
  auto self = std::static_pointer_cast<UploadOperation>(NSOperation::shared_from_this());
  // Delegate and time limit are in place before upload() is called, so an answer that comes before
  // upload() returns still finds its receiver.
  session_->setCloudSessionDelegate(std::static_pointer_cast<HXCloudSessionDelegate>(self));
  armTimeLimit(std::static_pointer_cast<HXCloudTimedCall>(self), timeLimitSeconds_);
  session_->upload(cloudFile_, parentFolder_, overwriteExistingFile_);
}

void UploadOperation::cloudSessionDidUploadFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file) {
  if (!claimAnswer()) return;
  sessionDelegate_->cloudSessionDidUploadFile(session, file);
  finish();
}

void UploadOperation::cloudSessionUploadFailedForFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file,
                                                      const HXCloudErrorPtr& error) {
  if (!claimAnswer()) return;
  sessionDelegate_->cloudSessionUploadFailedForFile(session, file, error);
  finish();
}

// No answer supplies a session or file here, so the failure is reported with those kept since
// construction.
void UploadOperation::timeLimitPassed() {
  sessionDelegate_->cloudSessionUploadFailedForFile(session_, cloudFile_,
                                                    HXCloudError::make(HXCloudError::ErrorCode::connection));
  finish();
}

void UploadOperation::finish() {
  setExecuting(false);
  setFinished(true);
}
