// platform/document/UIDocument.h — the platform's document model: a document object bound to one
// file URL, opened, changed, saved and closed, with its contents as a tree of file wrappers.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/URL.h"
#include "platform/document/NSFileWrapper.h"

// Document state flags as the platform numbers them; Normal (0) is an open document.
enum UIDocumentState : unsigned {
  UIDocumentStateNormal = 0,
  UIDocumentStateClosed = 1 << 0,
  UIDocumentStateInConflict = 1 << 1,
  UIDocumentStateSavingError = 1 << 2,
  UIDocumentStateEditingDisabled = 1 << 3,
  UIDocumentStateProgressAvailable = 1 << 4,
};

enum class UIDocumentSaveOperation { ForCreating, ForOverwriting };
enum class UIDocumentChangeKind { Done, Undone, Redone, Cleared };

inline constexpr const char* kUIDocumentErrorDomain = "UIDocumentErrorDomain";

// A document. Objects are made with std::make_shared (the autosave timer holds a weak
// reference). Open, save and close run as blocks on the main queue, where the subclass's
// contentsForType / loadFromContentsOfType are called and where every completion arrives; they
// may be requested from any thread. Because they all run on the one main queue, two closes (or a
// save and a close) of one file never overlap. Reading the package is a coordinated read of the
// file URL, writing a coordinated write (NSFileCoordinator), so other processes see whole saves.
//
// Any change recorded with updateChangeCount(Done) while the document is open schedules an
// autosave kAutosaveDelaySeconds later; closing saves unsaved changes first.
class UIDocument : public std::enable_shared_from_this<UIDocument> {
 public:
  using CompletionHandler = std::function<void(bool success)>;

  static constexpr double kAutosaveDelaySeconds = 15.0;

  // A closed document for the package or file at `url` (which need not exist yet).
  explicit UIDocument(URL url);
  virtual ~UIDocument();
  UIDocument(const UIDocument&) = delete;
  UIDocument& operator=(const UIDocument&) = delete;

  const URL& fileURL() const { return fileURL_; }
  // The document's type name: the extension of its file URL.
  std::string fileType() const { return fileURL_.pathExtension(); }
  // A combination of UIDocumentState flags; Closed until an open or a creating save succeeds.
  // Readable from any thread.
  unsigned documentState() const { return state_.load(); }
  // True when changes were recorded since the last successful save or load.
  bool hasUnsavedChanges() const { return changeCount_ != 0; }
  // The error of the last failed open, save or close; nullopt after a success.
  const std::optional<NSError>& lastError() const { return lastError_; }

  // Records a change (Done/Redone add one, Undone takes one away, Cleared forgets all).
  void updateChangeCount(UIDocumentChangeKind change);

  // Reads the item at fileURL() and hands it to loadFromContentsOfType. Completion with YES when
  // the document is open afterwards (an open document answers YES at once); with NO when the
  // item is missing or unreadable or the subclass refuses the contents (see lastError()).
  void openWithCompletionHandler(CompletionHandler completion);

  // Asks contentsForType for the contents and writes them to `url`. ForCreating requires that
  // nothing exists at `url` yet and writes the item complete or not at all; on success the
  // document is open and bound to `url`. ForOverwriting writes the changes into the existing
  // item (or the whole item when there is none yet). Completion with the success flag.
  void saveToURLForSaveOperationCompletionHandler(const URL& url, UIDocumentSaveOperation operation,
                                                  CompletionHandler completion);
  // Saves to fileURL() for overwriting. Completion with the success flag; may be empty.
  void saveWithCompletionHandler(CompletionHandler completion);
  // Saves for overwriting when there are unsaved changes; YES at once otherwise.
  void autosaveWithCompletionHandler(CompletionHandler completion);
  // Drops every unsaved change and reads the item at `url` again, as an open does; the document
  // is then open and bound to `url`. Completion with NO when the item cannot be read or the
  // subclass refuses it (see lastError()); the contents are then those the subclass kept, and
  // the unsaved changes are dropped all the same.
  void revertToContentsOfURLCompletionHandler(const URL& url, CompletionHandler completion);
  // Saves unsaved changes, then marks the document closed. A closed document answers YES at
  // once. Completion with NO when the save failed (the document is closed all the same).
  void closeWithCompletionHandler(CompletionHandler completion);

  // The contents to save: a file wrapper tree (a single regular-file wrapper for a flat file).
  // The base class has none and fails.
  virtual Result<NSFileWrapperPtr> contentsForType(const std::string& typeName);
  // Takes the contents read from disk. The base class accepts them and keeps nothing.
  virtual Result<void> loadFromContentsOfType(const NSFileWrapperPtr& contents, const std::string& typeName);
  // Writes `contents` to `url` (called on the main queue inside the coordinated write). The base
  // class writes a new item whole (NSFileWrapper::writeNewItemAtURL) and an existing folder by
  // its changes (NSFileWrapper::writeChangesToFolderAtURL).
  virtual Result<void> writeContentsToURLForSaveOperation(const NSFileWrapperPtr& contents, const URL& url,
                                                          UIDocumentSaveOperation operation);
  // Told of every failed open, save or close, on the main queue. The base class logs it: a failed
  // open or revert at info level (its completion answers the caller), others as errors.
  virtual void handleError(const NSError& error);

 private:
  void performOpen(const CompletionHandler& completion);
  bool readAndLoad(const URL& url);
  bool performSave(const URL& url, UIDocumentSaveOperation operation);
  void scheduleAutosave();
  // `answeredToCaller`: the failure also reaches the caller through its completion.
  void fail(const NSError& error, bool answeredToCaller = false);
  static void finish(const CompletionHandler& completion, bool success);

  // Changed on the main queue only; the state may be read from any thread.
  URL fileURL_;
  std::atomic<unsigned> state_{UIDocumentStateClosed};
  long changeCount_ = 0;
  bool autosaveScheduled_ = false;
  std::optional<NSError> lastError_;
  bool failureAnswered_ = false;  // the last failure also reached its caller (see handleError)
};
