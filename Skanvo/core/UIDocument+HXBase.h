// Skanvo/core/UIDocument+HXBase.h — open, save and close that wait for their completion, for
// work that runs off the main queue (the conversion of older documents).
#pragma once

#include <memory>

#include "platform/base/Error.h"
#include "platform/document/UIDocument.h"

inline constexpr const char* kUIDocumentHXBaseErrorDomain = "com.halvorix.Skanvo.UIDocument";
enum : long {
  UIDocumentHXBaseTimedOutError = 1,       // the operation did not finish in time
  UIDocumentHXBaseWouldDeadlockError = 2,  // called inside a main-queue block
  UIDocumentHXBaseFailedError = 3,         // the operation failed without an error of its own
};

// How long a wrapper waits before it gives up (the operation may still finish later).
inline constexpr double kUIDocumentHXBaseDefaultTimeoutSeconds = 120.0;

namespace UIDocument_HXBase {

// Each starts the operation on the main queue and waits for its completion: on the main thread
// by running the main run loop, on any other thread by waiting for a signal from the completion.
// Success when the operation succeeded; otherwise the document's error (or
// UIDocumentHXBaseFailedError), UIDocumentHXBaseTimedOutError after `timeoutSeconds`, and
// UIDocumentHXBaseWouldDeadlockError at once when called from inside a main-queue block (the
// operation could never run).

// Opens the document.
Result<void> open(const std::shared_ptr<UIDocument>& document, double timeoutSeconds = kUIDocumentHXBaseDefaultTimeoutSeconds);
// Saves to the document's own URL with the creating save operation.
Result<void> saveForCreating(const std::shared_ptr<UIDocument>& document,
                             double timeoutSeconds = kUIDocumentHXBaseDefaultTimeoutSeconds);
// Saves to the document's own URL with the overwriting save operation.
Result<void> save(const std::shared_ptr<UIDocument>& document, double timeoutSeconds = kUIDocumentHXBaseDefaultTimeoutSeconds);
// Closes the document.
Result<void> close(const std::shared_ptr<UIDocument>& document, double timeoutSeconds = kUIDocumentHXBaseDefaultTimeoutSeconds);

}  // namespace UIDocument_HXBase
