// HXCloud/core/UploadOperation.h — the automatic uploads' shared operation queue, and the
// asynchronous operation that drives one session upload on it.
#pragma once

#include <memory>
#include <mutex>

#include "HXCloud/core/HXCloudSession.h"
#include "HXCloud/core/HXCloudTimedCall.h"
#include "platform/dispatch/NSOperationQueue.h"

// Holder of the queue "Upload Task Queue": at most MAX_CONCURRENT_UPLOADS (4) uploads execute at
// once, for all automatic uploads of the app together, started in the order they were added.
class UploadOperations {
 public:
  static constexpr long MAX_CONCURRENT_UPLOADS = 4;
  // The queue, made on first use (thread-safe) and the same object ever after.
  NSOperationQueue& uploadQueue();

 private:
  std::once_flag once_;
  std::unique_ptr<NSOperationQueue> uploadQueue_;
};

// One upload: executing from start() until the session's upload answer (or the upload time
// limit), then finished. It is the session's delegate while it runs and forwards the upload
// answer — on the answering thread, before it marks itself finished, so the answer is recorded
// before the next waiting upload starts. Other answers (folders, rename, move) are ignored and
// leave it executing. Past the time limit it reports a "connection" failure for its file to
// `sessionDelegate` and finishes; a late answer is ignored.
class UploadOperation : public NSOperation, public HXCloudSessionDelegate, public HXCloudTimedCall {
 public:
  UploadOperation(HXCloudSessionPtr session, std::shared_ptr<HXCloudSessionDelegate> sessionDelegate,
                  HXCloudFilePtr cloudFile, HXCloudFilePtr parentFolder, bool overwriteExistingFile,
                  double timeLimitSeconds = HXCloudTimeLimits::uploadSeconds());

  bool isAsynchronous() const override { return true; }
  void start() override;

  void cloudSessionDidUploadFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file) override;
  void cloudSessionUploadFailedForFile(const HXCloudSessionPtr& session, const HXCloudFilePtr& file,
                                       const HXCloudErrorPtr& error) override;

  const HXCloudSessionPtr& session() const { return session_; }
  const HXCloudFilePtr& cloudFile() const { return cloudFile_; }

 protected:
  void timeLimitPassed() override;

 private:
  void finish();
  HXCloudSessionPtr session_;
  std::shared_ptr<HXCloudSessionDelegate> sessionDelegate_;
  HXCloudFilePtr cloudFile_;
  HXCloudFilePtr parentFolder_;
  bool overwriteExistingFile_;
  double timeLimitSeconds_;
};
