/*
 * Moves a document between disk and memory: it opens, reverts, saves, autosaves and closes content
 * held as a tree of file wrappers. The public open, revert, save, autosave and close calls queue a
 * block on the main queue and report through a completion handler, so they take effect in queue
 * order after the caller returns. Reads meet in readAndLoad and writes in performSave, which share
 * the change count, the state flags and the last error. Content passes through contentsForType and
 * loadFromContentsOfType, whose versions here supply nothing and accept anything.
 */
#include "platform/document/UIDocument.h"

#include <sys/stat.h>

#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSFileCoordinator.h"

namespace {
enum : long { kUIDocumentNoContents = 1 };

// Uses lstat, so a dangling symbolic link counts as existing. An lstat failure for another reason,
// such as a folder that may not be searched, reads as absent.
bool itemExists(const URL& url) {
  struct stat st {};
  return ::lstat(url.path().c_str(), &st) == 0;
}
}  // namespace

UIDocument::UIDocument(URL url) : fileURL_(std::move(url)) {}

UIDocument::~UIDocument() = default;

void UIDocument::finish(const CompletionHandler& completion, bool success) {
  if (completion) completion(success);
}

// Both fields are set before handleError runs, because it picks the log level from
// failureAnswered_. The error then stays until a later load or save succeeds.
void UIDocument::fail(const NSError& error, bool answeredToCaller) {
  lastError_ = error;
  failureAnswered_ = answeredToCaller;
  handleError(error);
}

void UIDocument::handleError(const NSError& error) {
  // A failed open answers its caller (NO and lastError()), who shows it to the user; logged as an
  // error too, every list that met a damaged package repeated it. A save may have no one to
  // answer (an autosave), so its failure stays an error.
  SK_LOG_AT(failureAnswered_ ? spdlog::level::info : spdlog::level::err, "document {}: {} ({} {})",
            fileURL_.lastPathComponent(), error.message, error.domain, error.code);
}

void UIDocument::updateChangeCount(UIDocumentChangeKind change) {
  switch (change) {
    case UIDocumentChangeKind::Done:
    case UIDocumentChangeKind::Redone:
      ++changeCount_;
      break;
    // The count may go below zero: two edits, a save (count 0) and one undo give -1, which differs
    // from the saved file and so still schedules an autosave.
    case UIDocumentChangeKind::Undone:
      --changeCount_;
      break;
    case UIDocumentChangeKind::Cleared:
      changeCount_ = 0;
      break;
  }
  if (changeCount_ != 0 && !(state_ & UIDocumentStateClosed)) scheduleAutosave();
}

void UIDocument::scheduleAutosave() {
  // Changes made while a timer is pending share it, so the delay runs from the first of them and
  // steady editing cannot postpone the save.
  if (autosaveScheduled_) return;
  std::weak_ptr<UIDocument> weak = weak_from_this();
  if (weak.expired()) return;  // not owned by a shared_ptr: no timer can reach it safely
  autosaveScheduled_ = true;
  DispatchQueue::main()->asyncAfter(kAutosaveDelaySeconds, [weak] {
    if (auto self = weak.lock()) {
      // Cleared before the autosave starts, so a change made from then on can set a new timer.
      self->autosaveScheduled_ = false;
      if (!(self->state_ & UIDocumentStateClosed)) self->autosaveWithCompletionHandler(nullptr);
    }
  });
}

Result<NSFileWrapperPtr> UIDocument::contentsForType(const std::string& typeName) {
  return NSError(kUIDocumentErrorDomain, kUIDocumentNoContents, "The document has no contents of type " + typeName);
}

Result<void> UIDocument::loadFromContentsOfType(const NSFileWrapperPtr&, const std::string&) { return {}; }

Result<void> UIDocument::writeContentsToURLForSaveOperation(const NSFileWrapperPtr& contents, const URL& url,
                                                            UIDocumentSaveOperation operation) {
  // Only folder content over an existing item takes the incremental path at the end; creation, a
  // missing target and flat content write the item whole.
  if (operation == UIDocumentSaveOperation::ForCreating || !itemExists(url) || !contents->isDirectory()) {
    if (operation == UIDocumentSaveOperation::ForOverwriting && itemExists(url)) {
      // A flat file is replaced whole, atomically.
      URL staged = url.URLByDeletingLastPathComponent().URLByAppendingPathComponent(
          SKFileIO::stagedNameFor(url.lastPathComponent()));
      // The staged name is a sibling of the target, which keeps the rename within one folder and
      // therefore atomic.
      if (auto r = contents->writeNewItemAtURL(staged); !r) return r;
      if (auto r = SKFileIO::renameReplacing(staged.path(), url.path()); !r) {
        (void)SKFileIO::unlinkIfPresent(staged.path());
        return r;
      }
      // writeNewItemAtURL left the wrapper reading from the staged path, which the rename has just
      // removed; without this call, later reads would look there.
      contents->didSaveToPath(url.path());
      return {};
    }
    return contents->writeNewItemAtURL(url);
  }
  return contents->writeChangesToFolderAtURL(url);
}

void UIDocument::openWithCompletionHandler(CompletionHandler completion) {
  // The captured pointer keeps the document alive until the block has run. shared_from_this throws
  // when no shared_ptr owns the document.
  auto self = shared_from_this();
  DispatchQueue::main()->async([self, completion = std::move(completion)] { self->performOpen(completion); });
}

void UIDocument::performOpen(const CompletionHandler& completion) {
  // A document already open answers success without reading again, so its unsaved changes survive.
  if (!(state_ & UIDocumentStateClosed)) return finish(completion, true);
  if (!readAndLoad(fileURL_)) return finish(completion, false);
  state_ = UIDocumentStateNormal;
  finish(completion, true);
}

bool UIDocument::readAndLoad(const URL& url) {
  Result<NSFileWrapperPtr> contents = NSError(kUIDocumentErrorDomain, kUIDocumentNoContents, "not read");
  NSFileCoordinator coordinator;
  auto coordinated = coordinator.coordinateReadingItemAtURL(
      url, [&](const URL& target) { contents = NSFileWrapper::wrapperWithContentsOfURL(target); });
  if (!coordinated) contents = coordinated.error();
  if (!contents) {
    fail(contents.error(), true);
    return false;
  }
  if (auto loaded = loadFromContentsOfType(*contents, url.pathExtension()); !loaded) {
    fail(loaded.error(), true);
    return false;
  }
  lastError_.reset();
  changeCount_ = 0;
  return true;
}

void UIDocument::revertToContentsOfURLCompletionHandler(const URL& url, CompletionHandler completion) {
  auto self = shared_from_this();
  DispatchQueue::main()->async([self, url, completion = std::move(completion)] {
    // Whatever the read gives, the changes it was asked to drop never reach a later save.
    const bool loaded = self->readAndLoad(url);
    self->changeCount_ = 0;
    if (loaded) {
      // Set only after a successful load: later saves then go to this URL, while a failed revert
      // keeps the old location and state.
      self->fileURL_ = url;
      self->state_ = UIDocumentStateNormal;
    }
    finish(completion, loaded);
  });
}

bool UIDocument::performSave(const URL& url, UIDocumentSaveOperation operation) {
  // Checked before the contents are built; a refused creation leaves the state flags as they were.
  if (operation == UIDocumentSaveOperation::ForCreating && itemExists(url)) {
    fail(NSError(kSKCocoaErrorDomain, NSFileWriteFileExistsError,
                 "Could not create \"" + url.path() + "\": it already exists"));
    return false;
  }
  auto contents = contentsForType(url.pathExtension());
  if (!contents) {
    fail(contents.error());
    state_ |= UIDocumentStateSavingError;
    return false;
  }
  Result<void> written;
  NSFileCoordinator coordinator;
  auto coordinated = coordinator.coordinateWritingItemAtURL(
      url, [&](const URL& target) { written = writeContentsToURLForSaveOperation(*contents, target, operation); });
  // The result starts out as success, so a coordination failure must replace it or an unwritten
  // document would count as saved.
  if (!coordinated) written = coordinated.error();
  if (!written) {
    fail(written.error());
    state_ |= UIDocumentStateSavingError;
    return false;
  }
  // Reached only after a successful write. After a failure the URL and count stay unchanged, so a
  // count of 3 is still 3 and the next autosave tries again.
  lastError_.reset();
  fileURL_ = url;
  changeCount_ = 0;
  state_ &= ~static_cast<unsigned>(UIDocumentStateSavingError);
  // Creation replaces all the flags, which also opens a closed document; overwriting clears just
  // the error flag.
  if (operation == UIDocumentSaveOperation::ForCreating) state_ = UIDocumentStateNormal;
  return true;
}

void UIDocument::saveToURLForSaveOperationCompletionHandler(const URL& url, UIDocumentSaveOperation operation,
                                                            CompletionHandler completion) {
  auto self = shared_from_this();
  DispatchQueue::main()->async([self, url, operation, completion = std::move(completion)] {
    finish(completion, self->performSave(url, operation));
  });
}

void UIDocument::saveWithCompletionHandler(CompletionHandler completion) {
  saveToURLForSaveOperationCompletionHandler(fileURL_, UIDocumentSaveOperation::ForOverwriting, std::move(completion));
}

void UIDocument::autosaveWithCompletionHandler(CompletionHandler completion) {
  auto self = shared_from_this();
  DispatchQueue::main()->async([self, completion = std::move(completion)] {
    // Tested when the block runs, not when it was queued, so a save that ran ahead of it turns
    // this one into a plain success.
    if (!self->hasUnsavedChanges()) return finish(completion, true);
    finish(completion, self->performSave(self->fileURL_, UIDocumentSaveOperation::ForOverwriting));
  });
}

void UIDocument::closeWithCompletionHandler(CompletionHandler completion) {
  auto self = shared_from_this();
  DispatchQueue::main()->async([self, completion = std::move(completion)] {
    if (self->state_ & UIDocumentStateClosed) return finish(completion, true);
    bool saved = true;
    if (self->hasUnsavedChanges()) saved = self->performSave(self->fileURL_, UIDocumentSaveOperation::ForOverwriting);
    // The document closes even when the last save failed; the completion's false is then how the
    // caller learns of it.
    self->state_ = UIDocumentStateClosed;
    finish(completion, saved);
  });
}
