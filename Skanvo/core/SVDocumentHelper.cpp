/*
 * Keeps, in memory and in the user defaults, what became of a file's uploads per cloud account,
 * and runs document closes one after another per URL. Readers take a value under the registry lock
 * and work on it unlocked. Changes are closures run on the status queue: applyEdit makes one in
 * memory and stores it, saveUploadStatusToFile hands the stored ones to a worker as a numbered
 * batch, and writeRegistryEdits replays them on the stored registry. That result comes back into
 * memory at the following save. Closes use their own serial queue and share no state with the
 * registry.
 */
#include "Skanvo/core/SVDocumentHelper.h"

#include <chrono>
#include <thread>

#include "platform/base/Log.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

// A missing key and a value that is not a string both give an empty string, so callers need no
// separate check for malformed dictionaries.
std::string textOf(const PlistDictionary& d, const char* key) {
  auto it = d.find(key);
  if (it == d.end()) return {};
  const std::string* s = it->second.asString();
  return s ? *s : std::string();
}

std::string fileNameOf(const URL& url) { return url.lastPathComponent(); }

// Trailing slashes are cut before the last component is taken: "/docs/a.x//" is trimmed to
// "/docs/a.x" and gives "a.x". An empty path, or one made of slashes alone, comes back unchanged.
std::string fileNameOfPath(const std::string& path) {
  auto slash = path.find_last_not_of('/');
  if (slash == std::string::npos) return path;
  std::string trimmed = path.substr(0, slash + 1);
  auto start = trimmed.rfind('/');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

// A file's set with account identifiers (e-mail addresses) masked, for the log.
PlistValue maskedSet(const PlistValue& set) {
  const PlistDictionary* entries = set.asDictionary();
  if (!entries) return set;
  PlistDictionary out;
  // The account key itself begins with the account identifier, so masking the accountId field is
  // not enough; the entry is also filed under a new key built from the account type.
  for (const auto& [key, value] : *entries) {
    const PlistDictionary* status = value.asDictionary();
    if (!status) continue;
    PlistDictionary copy = *status;
    if (copy.count("accountId")) copy["accountId"] = "***";
    out["***_" + textOf(*status, "accountType")] = std::move(copy);
  }
  return out;
}

}  // namespace

// The language makes the initialisation of a local static happen once even when several threads
// arrive together. The static pointer keeps the helper alive until the program's exit, which suits
// the queued blocks that capture a bare this.
SVDocumentHelperPtr SVDocumentHelper::sharedHelper() {
  static SVDocumentHelperPtr shared = std::make_shared<SVDocumentHelper>();
  return shared;
}

SVDocumentHelper::SVDocumentHelper()
    : closeQueue_(DispatchQueue::makeSerial("SVDocumentHelper.close.serial.queue")),
      statusQueue_(DispatchQueue::makeSerial("SVDocumentHelper.uploadStatus.serial.queue")) {
  // No lock is taken here because no other thread can hold the object yet. The loaded registry is
  // not an edit, so it does not enter unsavedEdits_ and is not replayed by a save.
  if (auto stored = NSUserDefaults::standardUserDefaults()->dictionaryForKey(kSVUploadStatusDefaultsKey)) {
    uploadStatus_ = std::move(*stored);
  }
}

// ---------------------------------------------------------------------------------------------
// Reading

PlistValue SVDocumentHelper::fileSet(const std::string& fileName) const {
  // The lock covers just the lookup and the making of the return value. Callers then walk the set
  // without holding up writers. An unknown file gives a null value, which asDictionary turns into
  // the callers' "no set" case.
  std::lock_guard<std::mutex> lock(registryMutex_);
  auto it = uploadStatus_.find(fileName);
  return it == uploadStatus_.end() ? PlistValue() : it->second;
}

// A set whose last account was removed still exists, so it gives an empty array here, not nullopt.
std::optional<PlistArray> SVDocumentHelper::uploadStatusInfoListForFileName(const std::string& fileName) const {
  PlistValue set = fileSet(fileName);
  const PlistDictionary* entries = set.asDictionary();
  if (!entries) return std::nullopt;
  PlistArray list;
  for (const auto& [key, status] : *entries) list.push_back(status);
  return list;
}

std::optional<PlistArray> SVDocumentHelper::uploadStatusInfoListForDocument(const UIDocument& document) const {
  return uploadStatusInfoListForFileName(fileNameOf(document.fileURL()));
}

std::optional<PlistArray> SVDocumentHelper::uploadStatusInfoListForFileUrl(const URL& url) const {
  return uploadStatusInfoListForFileName(fileNameOf(url));
}

std::optional<PlistArray> SVDocumentHelper::uploadStatusInfoListForFileUrl(const std::string& path) const {
  return uploadStatusInfoListForFileName(fileNameOfPath(path));
}

std::optional<PlistDictionary> SVDocumentHelper::uploadStatusInfoForFileNameCloudAccount(
    const std::string& fileName, const HXCloudAccount& account) const {
  PlistValue set = fileSet(fileName);
  const PlistDictionary* status = set[accountKeyWithAccount(account)].asDictionary();
  if (!status) return std::nullopt;
  return *status;
}

// Folds the file's sets of fields into one code in a single pass, so the result depends on
// account-key order. A file_upload error followed by a pending account gives 5, while the same two
// in the other order give 2, because pending returns at once. A success followed by an error gives
// the error's code. When no status belongs to an enabled account the summary is still returned,
// with code 0.
std::optional<PlistDictionary> SVDocumentHelper::uploadStatusWithErrorInfoForEnabledAccountsForFileName(
    const std::vector<HXCloudAccountPtr>& accounts, const std::string& fileName) const {
  PlistValue set = fileSet(fileName);  // one read: a stable snapshot
  const PlistDictionary* entries = set.asDictionary();
  if (!entries) return std::nullopt;
  int code = SVUploadStatusNone;
  std::string chosen;
  std::optional<PlistDictionary> errorInfo;
  for (const auto& [key, value] : *entries) {
    const PlistDictionary* status = value.asDictionary();
    if (!status) continue;
    // Statuses of accounts that are no longer enabled stay in the registry, so they are filtered
    // out here before they can influence the code.
    if (!isAccountWithNameAccountTypeInEnabledAccounts(textOf(*status, "accountId"), textOf(*status, "accountType"),
                                                       accounts)) {
      continue;
    }
    std::string state = textOf(*status, "status");
    if (state == "pending") {
      // With an error already chosen, a pending status does not return; it goes on to the error
      // check below and is skipped there if it carries no error text.
      if (code != 4 && code != 5) return PlistDictionary{{"uploadStatus", SVUploadStatusPending}};
    } else if (state == "successful") {
      // Success is recorded only while no error has been chosen, so it cannot lower a 4 or 5 back
      // to 1.
      if (code == 0 || code == 1) {
        code = SVUploadStatusSuccessful;
        continue;
      }
    }
    std::string error = textOf(*status, "error");
    if (error.empty() && state != "error") continue;
    // The three variables must change together: code is what callers get, chosen is the rank that
    // later errors are compared with, and errorInfo is the dictionary that belongs to both.
    auto choose = [&](int newCode, const std::string& newChosen) {
      code = newCode;
      chosen = newChosen;
      errorInfo = *status;
    };
    // Rank is decided by the name in chosen, not by the number, since two names share code 4. For
    // example, file_upload (5) then missing_folder (4) ends at 4, and a file_conflict after that
    // changes nothing. The quota and rename errors replace without a comparison, so authentication
    // followed by storage_quota_reached ends at 5, and a missing_folder after that takes it back
    // to 4.
    if (error == "authentication") {
      choose(4, error);
    } else if (error == "missing_folder") {
      if (chosen != "authentication") choose(4, error);
    } else if (error == "file_upload") {
      if (chosen != "authentication" && chosen != "missing_folder") choose(5, error);
    } else if (error == "file_conflict") {
      if (chosen != "authentication" && chosen != "missing_folder" && chosen != "file_upload") choose(5, error);
    } else if (error == "rename_failed" || error == "storage_quota_reached" || error == "monthly_quota_reached") {
      choose(5, error);
    } else {
      // Unknown codes, and a failed upload that carries no code, are other errors.
      choose(5, "file_upload");
    }
  }
  PlistDictionary summary{{"uploadStatus", code}};
  if (errorInfo) summary["errorInfo"] = *errorInfo;
  return summary;
}

// Reduces the summary to its number. A file without a set and a file whose accounts are all
// filtered out both give 0, so callers cannot tell them apart here.
int SVDocumentHelper::uploadStatusForEnabledAccountsForFileName(const std::vector<HXCloudAccountPtr>& accounts,
                                                                const std::string& fileName) const {
  auto summary = uploadStatusWithErrorInfoForEnabledAccountsForFileName(accounts, fileName);
  if (!summary) return 0;
  long code = (*summary)["uploadStatus"].asInteger().value_or(0);
  return code >= 1 && code <= 5 ? static_cast<int>(code) : 0;
}

int SVDocumentHelper::uploadStatusForEnabledAccountsForDocument(const std::vector<HXCloudAccountPtr>& accounts,
                                                                const UIDocument& document) const {
  return uploadStatusForEnabledAccountsForFileName(accounts, fileNameOf(document.fileURL()));
}

int SVDocumentHelper::uploadStatusForEnabledAccountsForFileURL(const std::vector<HXCloudAccountPtr>& accounts,
                                                               const URL& url) const {
  return uploadStatusForEnabledAccountsForFileName(accounts, fileNameOf(url));
}

// errorInfo is present only when an error was chosen, so a summary of none, successful or pending
// gives nullopt.
std::optional<PlistDictionary> SVDocumentHelper::uploadStatusErrorForEnabledAccountsForFileName(
    const std::vector<HXCloudAccountPtr>& accounts, const std::string& fileName) const {
  auto summary = uploadStatusWithErrorInfoForEnabledAccountsForFileName(accounts, fileName);
  if (!summary) return std::nullopt;
  auto it = summary->find("errorInfo");
  if (it == summary->end() || !it->second.asDictionary()) return std::nullopt;
  return *it->second.asDictionary();
}

// Both parts must match exactly, as the same e-mail may be used with several account types. Null
// pointers in the list are passed over, and an empty list matches nothing.
bool SVDocumentHelper::isAccountWithNameAccountTypeInEnabledAccounts(const std::string& accountId,
                                                                     const std::string& accountType,
                                                                     const std::vector<HXCloudAccountPtr>& accounts) {
  for (const auto& account : accounts) {
    if (account && account->email() == accountId && account->accountType() == accountType) return true;
  }
  return false;
}

// Must build the same form as accountKeyWithAccount: entries are stored under this key and looked
// up or removed by account under the other. If the two differed, an account's statuses would no
// longer be found.
std::string SVDocumentHelper::accountKeyWithUploadStatus(const PlistDictionary& status) {
  return textOf(status, "accountId") + "_" + textOf(status, "accountType");
}

std::string SVDocumentHelper::accountKeyWithAccount(const HXCloudAccount& account) {
  return account.email() + "_" + account.accountType();
}

void SVDocumentHelper::logUploadStatus(const std::optional<std::string>& fileName) const {
  PlistValue entry;
  if (fileName) {
    // fileSet takes registryMutex_ itself, so this branch must not hold it: the mutex is not
    // recursive.
    entry = maskedSet(fileSet(*fileName));
  } else {
    std::lock_guard<std::mutex> lock(registryMutex_);
    PlistDictionary all;
    for (const auto& [name, set] : uploadStatus_) all[name] = maskedSet(set);
    entry = std::move(all);
  }
  SK_LOG_INFO("upload status -- {}", entry.toJSONString());
}

// ---------------------------------------------------------------------------------------------
// Changing

void SVDocumentHelper::applyEdit(RegistryEdit edit) {
  {
    // The edit runs here at once and again later on other copies of the registry, on a worker
    // thread included. It must therefore capture its data by value, leave the helper alone and
    // work only on the registry it is given.
    std::lock_guard<std::mutex> lock(registryMutex_);
    edit(uploadStatus_);
  }
  // Appending needs no lock because the status queue is serial and is the only place that touches
  // this list. The order of the list is the order of replay.
  unsavedEdits_.push_back(std::move(edit));
}

void SVDocumentHelper::setUploadStatusForFilenameUploadStatusCompletionHandler(const std::string& fileName,
                                                                               const PlistArray& statuses,
                                                                               std::function<void()> completion) {
  // This returns before anything is queued, so the completion is dropped along with the request.
  if (statuses.empty()) return;
  statusQueue_->async([this, fileName, statuses, completion = std::move(completion)] {
    applyEdit([fileName, statuses](PlistDictionary& registry) {
      PlistDictionary set;
      // The existing set is looked up when the edit runs, not when it is queued. On replay the
      // merge thus starts from what the defaults hold at that moment, including accounts recorded
      // by other runs.
      if (auto it = registry.find(fileName); it != registry.end() && it->second.asDictionary()) {
        set = *it->second.asDictionary();
      }
      for (const auto& value : statuses) {
        const PlistDictionary* status = value.asDictionary();
        if (!status) continue;
        std::string key = accountKeyWithUploadStatus(*status);
        PlistDictionary merged;
        if (auto old = set.find(key); old != set.end() && old->second.asDictionary()) merged = *old->second.asDictionary();
        // Fields missing from the new status keep their old value: {status: pending, size: 5}
        // updated with {status: successful} becomes {status: successful, size: 5}. To clear a
        // field, a caller has to send it with an empty value.
        for (const auto& [field, v] : *status) merged[field] = v;
        set[key] = std::move(merged);
      }
      registry[fileName] = std::move(set);
    });
    if (completion) completion();
  });
}

void SVDocumentHelper::setUploadStatusForDocumentUploadStatusCompletionHandler(const UIDocument& document,
                                                                               const PlistArray& statuses,
                                                                               std::function<void()> completion) {
  setUploadStatusForFilenameUploadStatusCompletionHandler(fileNameOf(document.fileURL()), statuses, std::move(completion));
}

void SVDocumentHelper::setUploadStatusForFileURLUploadStatusCompletionHandler(const URL& url, const PlistArray& statuses,
                                                                              std::function<void()> completion) {
  setUploadStatusForFilenameUploadStatusCompletionHandler(fileNameOf(url), statuses, std::move(completion));
}

void SVDocumentHelper::removeUploadStatusForFileNameStatusToDelete(const std::string& fileName,
                                                                   const PlistDictionary& status) {
  // The key is worked out on the calling thread, so the block carries a short string instead of
  // the whole dictionary.
  std::string key = accountKeyWithUploadStatus(status);
  statusQueue_->async([this, fileName, key] {
    applyEdit([fileName, key](PlistDictionary& registry) {
      auto it = registry.find(fileName);
      if (it == registry.end() || !it->second.asDictionary()) return;
      PlistDictionary set = *it->second.asDictionary();
      set.erase(key);
      it->second = std::move(set);
    });
  });
}

void SVDocumentHelper::removeAllUploadStatusForFileName(const std::optional<std::string>& fileName) {
  if (!fileName) return;
  statusQueue_->async([this, name = *fileName] {
    applyEdit([name](PlistDictionary& registry) { registry.erase(name); });
  });
}

void SVDocumentHelper::removeUploadStatusForAccountCompletionHandler(const HXCloudAccount& account,
                                                                     std::function<void()> completion) {
  // Taken now because account is a reference that may no longer be valid when the block runs.
  std::string key = accountKeyWithAccount(account);
  statusQueue_->async([this, key, completion = std::move(completion)] {
    applyEdit([key](PlistDictionary& registry) {
      for (auto& [name, value] : registry) {
        const PlistDictionary* set = value.asDictionary();
        if (!set || !set->count(key)) continue;
        PlistDictionary copy = *set;
        copy.erase(key);
        value = std::move(copy);
      }
    });
    // Queued after the edit, so the completion sees the change in memory. It says nothing about
    // the defaults, which change only through a save.
    if (completion) DispatchQueue::main()->async(completion);
  });
}

void SVDocumentHelper::updateKeyWithNewKeyCompletionHandler(const std::string& oldName, const std::string& newName,
                                                            std::function<void()> completion) {
  statusQueue_->async([this, oldName, newName, completion = std::move(completion)] {
    if (oldName != newName) {
      applyEdit([oldName, newName](PlistDictionary& registry) {
        // A set already filed under newName is replaced, not merged. If oldName has no set, as may
        // happen on replay against the stored registry, newName is left as it was.
        if (auto it = registry.find(oldName); it != registry.end()) {
          PlistValue set = std::move(it->second);
          registry.erase(it);
          registry[newName] = std::move(set);
        }
      });
    }
    if (completion) DispatchQueue::main()->async(completion);
  });
}

// Hands over the unsaved edits as one numbered batch and returns; the disk work happens in
// writeRegistryEdits. With two saves, the first write leaves its result in merged, and the second
// save is the one that brings it into memory.
void SVDocumentHelper::saveUploadStatusToFile() {
  statusQueue_->async([this] {
    std::uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(registryWrites_->mutex);
      // Take in what the last write found in the file (other runs' records with this run's saved
      // edits), with this run's edits not yet written replayed over it.
      if (registryWrites_->merged) {
        PlistDictionary view = std::move(*registryWrites_->merged);
        registryWrites_->merged.reset();
        for (const auto& batch : registryWrites_->unwritten)
          for (const auto& edit : batch.second) edit(view);
        for (const auto& edit : unsavedEdits_) edit(view);
        // Lock order is the writes mutex first, then registryMutex_. Code that needs both must
        // keep to it or risk a deadlock. The view is finished beforehand, so readers wait just for
        // the move.
        std::lock_guard<std::mutex> registryLock(registryMutex_);
        uploadStatus_ = std::move(view);
      }
      generation = ++registryWrites_->saveGeneration;
      // A save without edits still adds an empty batch. Its generation then gets written like the
      // others, which waitUntilUploadStatusSaved depends on, and the write refreshes merged.
      registryWrites_->unwritten.emplace_back(generation, std::move(unsavedEdits_));
      unsavedEdits_.clear();
    }
    // The block holds the shared write state and not this, so it can finish after the helper has
    // been destroyed.
    DispatchQueue::global(DispatchQoS::Default)->async(
        [writes = registryWrites_, generation] { writeRegistryEdits(*writes, generation); });
  });
}

// Must not be called on the status queue, for instance from a setUploadStatus completion: the sync
// would wait for the block it is running in.
bool SVDocumentHelper::waitUntilUploadStatusSaved(double timeoutSeconds) {
  statusQueue_->sync([] {});  // the saves asked for so far have counted their generation
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(registryWrites_->mutex);
      // Tested before the deadline, so a timeout of 0 still gives a true answer when nothing is
      // outstanding.
      if (registryWrites_->writtenGeneration >= registryWrites_->saveGeneration) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void SVDocumentHelper::writeRegistryEdits(RegistryWrites& writes, std::uint64_t generation) {
  std::lock_guard<std::mutex> lock(writes.mutex);
  // The global queue may start blocks in a different order than they were queued. If saves 1, 2
  // and 3 are waiting and block 3 runs first, it writes all three batches and sets
  // writtenGeneration to 3; blocks 1 and 2 then stop here.
  if (generation <= writes.writtenGeneration) return;  // an earlier block wrote these edits already
  // Every batch handed over so far goes in this write, oldest first, whichever block runs first.
  std::vector<RegistryEdit> edits;
  std::uint64_t upTo = writes.writtenGeneration;
  for (auto& [batchGeneration, batch] : writes.unwritten) {
    for (auto& edit : batch) edits.push_back(std::move(edit));
    upTo = batchGeneration;
  }
  writes.unwritten.clear();
  // The edits are replayed on the value stored at this moment, not on this run's copy. A default
  // that is absent or not a dictionary starts as an empty registry. The writes mutex stays locked
  // throughout, so two writes of this process cannot interleave.
  PlistValue stored = NSUserDefaults::standardUserDefaults()->updateObjectForKey(
      kSVUploadStatusDefaultsKey, [edits = std::move(edits)](const PlistValue& current) {
        PlistDictionary registry = current.asDictionary() ? *current.asDictionary() : PlistDictionary{};
        for (const auto& edit : edits) edit(registry);
        return PlistValue(std::move(registry));
      });
  if (const PlistDictionary* merged = stored.asDictionary()) writes.merged = *merged;
  // Set after the update has returned, because a waiter takes this number as proof that the
  // batches are stored.
  writes.writtenGeneration = upTo;
}

// ---------------------------------------------------------------------------------------------
// Closing

// The next close is started from the finished close's completion, so closes of a file keep
// their order without any thread waiting for a turn.
void SVDocumentHelper::startNextClose(const DispatchQueuePtr& closeQueue, const std::shared_ptr<CloseLines>& lines,
                                      const URL& url) {
  auto it = lines->find(url);
  // A request that finds a close running just stays in the line; the running close calls this
  // method again when it is done.
  if (it == lines->end() || it->second.running) return;
  if (it->second.waiting.empty()) {
    // Dropping the drained line keeps the map from growing with every URL that was ever closed.
    lines->erase(it);
    return;
  }
  auto close = std::move(it->second.waiting.front());
  it->second.waiting.pop_front();
  it->second.running = true;
  // Each path of the close below has to call this. Without it running stays true and later closes
  // of the URL do not start. It goes back to the close queue because lines has no lock of its own.
  auto finished = [closeQueue, lines, url] {
    closeQueue->async([closeQueue, lines, url] {
      if (auto line = lines->find(url); line != lines->end()) line->second.running = false;
      startNextClose(closeQueue, lines, url);
    });
  };
  // The platform close completes on the main queue, so the close is started away from it.
  DispatchQueue::global(DispatchQoS::Background)->async([close = std::move(close), finished] {
    // The state is read when the close gets its turn. If a document was queued twice, the second
    // request finds it closed by the first and reports true without closing again.
    if (close.document->documentState() & UIDocumentStateClosed) {
      if (close.completion) close.completion(true);
      finished();
      return;
    }
    close.document->closeWithCompletionHandler([completion = close.completion, finished](bool success) {
      // The completion comes before finished, so the next close of this URL starts after the
      // caller's completion has returned.
      if (completion) completion(success);
      finished();
    });
  });
}

void SVDocumentHelper::closeDocumentWithCompletionHandler(const std::shared_ptr<UIDocument>& document,
                                                          std::function<void(bool success)> completion) {
  if (!document) return;
  closeQueue_->async([closeQueue = closeQueue_, lines = closingLines_, document, completion = std::move(completion)] {
    // The URL is read once, when this block runs, and passed along by value. The same line is
    // therefore found again at the end, even if the document's URL changes meanwhile.
    URL url = document->fileURL();
    (*lines)[url].waiting.push_back({document, completion});
    startNextClose(closeQueue, lines, url);
  });
}
