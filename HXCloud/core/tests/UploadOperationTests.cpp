/*
 * Runs upload operations on a queue against a scripted service and checks when, where and how
 * often the delegate is answered. The recorder notes each answer under its mutex and then signals
 * a semaphore, which the first test waits on before it reads the lists. The service can hold an
 * answer back, which keeps an operation executing while the test sends it answers of other kinds.
 */
#include <gtest/gtest.h>

#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/UploadOperation.h"
#include "HXCloud/testing/HXCloudScriptedService.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"

namespace {

// Records the answers and whether the operation was still unfinished when each arrived.
class Recorder : public HXCloudSessionDelegate {
 public:
  void cloudSessionDidUploadFile(const HXCloudSessionPtr&, const HXCloudFilePtr& file) override {
    std::lock_guard lock(mutex);
    answers.push_back(file->name());
    // Sampled inside the callback, because afterwards the operation would be finished in any case.
    finishedAtAnswer.push_back(operation && operation->isFinished());
    onMain.push_back(DispatchQueue::isMainThread());
    done.signal();
  }
  std::mutex mutex;
  std::vector<std::string> answers;
  std::vector<bool> finishedAtAnswer;
  std::vector<bool> onMain;
  std::shared_ptr<UploadOperation> operation;
  DispatchSemaphore done{0};
};

}  // namespace

TEST(UploadOperation, ForwardsTheUploadAnswerBeforeFinishingAndIgnoresOthers) {
  HXCloudScriptedService service;
  auto account = std::make_shared<HXCloudAccount>("u", "a@x.org", HXCloudService::dropbox);
  auto session = HXCloudSessionFactory::initCloudSession(account);
  auto recorder = std::make_shared<Recorder>();
  auto file = HXCloudFile::make("Doc.pdf", false, false);
  file->setFileData(PlistData{1, 2, 3});
  auto operation = std::make_shared<UploadOperation>(session, recorder, file, nullptr, false, 30);
  // Set before the operation is queued: without it the recorder would note false for every answer,
  // and the check of the order would pass without testing anything.
  recorder->operation = operation;
  NSOperationQueue queue("upload-test");
  queue.addOperation(operation);
  ASSERT_TRUE(recorder->done.wait(5));
  // The answer comes before the operation finishes, so the semaphore alone does not show that the
  // queue is empty.
  EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5));
  EXPECT_EQ(recorder->answers, std::vector<std::string>{"Doc.pdf"});
  EXPECT_EQ(recorder->finishedAtAnswer, std::vector<bool>{false});
  EXPECT_EQ(recorder->onMain, std::vector<bool>{false});  // from a worker thread

  // A session answer that is not an upload answer leaves the operation executing.
  auto waiting = std::make_shared<UploadOperation>(session, recorder, file, nullptr, false, 30);
  HXCloudScriptedService::Answer hold;
  hold.outcome = HXCloudScriptedService::Outcome::hold;
  service.setDefaultAnswer(hold);
  queue.addOperation(waiting);
  // The first upload was call 1, so two calls mean that this one has reached the service and is
  // held there.
  ASSERT_TRUE(service.waitForCalls(2, 5));
  waiting->cloudSessionDidRenameFile(session, file);
  waiting->cloudSessionDidMoveFiles(session, {file}, {});
  EXPECT_TRUE(waiting->isExecuting());
  EXPECT_FALSE(waiting->isFinished());
  service.releaseHeld();
  EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5));
  // One answer from each upload: the rename and move answers were not passed on.
  EXPECT_EQ(recorder->answers.size(), 2u);
}

TEST(UploadOperations, OneQueueOfFour) {
  UploadOperations operations;
  auto& queue = operations.uploadQueue();
  EXPECT_EQ(&queue, &operations.uploadQueue());
  EXPECT_EQ(queue.name(), "Upload Task Queue");
  EXPECT_EQ(queue.maxConcurrentOperationCount(), 4);
}
