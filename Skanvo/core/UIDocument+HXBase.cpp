/*
 * Turns the asynchronous operations of a document into calls that return a Result. Each public
 * function passes runAndWait a small starter, which is queued on the main queue. The completion
 * records its result in a shared Outcome and signals; the waiter then reads the Outcome and picks
 * the value or error to return.
 */
#include "Skanvo/core/UIDocument+HXBase.h"

#include <functional>
#include <mutex>
#include <optional>

#include "platform/dispatch/Dispatch.h"

namespace UIDocument_HXBase {

namespace {

// Shared with the completion, which may run after the waiter gave up.
struct Outcome {
  // Guards the three fields below, since the completion and the waiter may be on different
  // threads.
  std::mutex mutex;
  bool done = false;
  bool success = false;
  std::optional<NSError> error;
};

Result<void> runAndWait(const std::shared_ptr<UIDocument>& document, const char* what, double timeoutSeconds,
                        std::function<void(UIDocument&, UIDocument::CompletionHandler)> start) {
  // The main queue runs one block at a time: a block that waited here would hold back the very
  // block it waits for.
  if (DispatchQueue::main()->isCurrent())
    return NSError(kUIDocumentHXBaseErrorDomain, UIDocumentHXBaseWouldDeadlockError,
                   std::string("Cannot wait for the document to ") + what + " inside a main-queue block");
  auto outcome = std::make_shared<Outcome>();
  auto signal = std::make_shared<DispatchSemaphore>(0);
  // Everything is captured by value, through shared pointers, because this block and the
  // completion can outlive the call after a timeout. Capturing a local by reference here would
  // leave it dangling.
  DispatchQueue::main()->async([document, outcome, signal, start = std::move(start)] {
    start(*document, [document, outcome, signal](bool success) {
      {
        std::lock_guard lock(outcome->mutex);
        outcome->done = true;
        outcome->success = success;
        if (!success) outcome->error = document->lastError();
      }
      // Signalled after the lock is released, so the woken waiter does not run straight into a
      // held mutex.
      signal->signal();
    });
  });
  // The main thread must keep its run loop going, or the queued block would never start; blocking
  // on the semaphore is only for other threads.
  bool finished = DispatchQueue::isMainThread()
                      ? MainRunLoop::runUntil([&] {
                          std::lock_guard lock(outcome->mutex);
                          return outcome->done;
                        }, timeoutSeconds)
                      : signal->wait(timeoutSeconds);
  // Giving up cancels nothing: a late completion still writes to the Outcome, which nobody reads
  // any more.
  if (!finished)
    return NSError(kUIDocumentHXBaseErrorDomain, UIDocumentHXBaseTimedOutError,
                   std::string("The document did not ") + what + " within " + std::to_string(static_cast<long>(timeoutSeconds)) +
                       " seconds: " + document->fileURL().path());
  std::lock_guard lock(outcome->mutex);
  if (outcome->success) return {};
  // The document's own error comes first; the general one below serves when the document left
  // none.
  if (outcome->error) return *outcome->error;
  return NSError(kUIDocumentHXBaseErrorDomain, UIDocumentHXBaseFailedError,
                 std::string("The document could not ") + what + ": " + document->fileURL().path());
}

}  // namespace

Result<void> open(const std::shared_ptr<UIDocument>& document, double timeoutSeconds) {
  return runAndWait(document, "open", timeoutSeconds,
                    [](UIDocument& d, UIDocument::CompletionHandler done) { d.openWithCompletionHandler(std::move(done)); });
}

Result<void> saveForCreating(const std::shared_ptr<UIDocument>& document, double timeoutSeconds) {
  return runAndWait(document, "save", timeoutSeconds, [](UIDocument& d, UIDocument::CompletionHandler done) {
    d.saveToURLForSaveOperationCompletionHandler(d.fileURL(), UIDocumentSaveOperation::ForCreating, std::move(done));
  });
}

Result<void> save(const std::shared_ptr<UIDocument>& document, double timeoutSeconds) {
  return runAndWait(document, "save", timeoutSeconds, [](UIDocument& d, UIDocument::CompletionHandler done) {
    d.saveToURLForSaveOperationCompletionHandler(d.fileURL(), UIDocumentSaveOperation::ForOverwriting, std::move(done));
  });
}

Result<void> close(const std::shared_ptr<UIDocument>& document, double timeoutSeconds) {
  return runAndWait(document, "close", timeoutSeconds,
                    [](UIDocument& d, UIDocument::CompletionHandler done) { d.closeWithCompletionHandler(std::move(done)); });
}

}  // namespace UIDocument_HXBase

