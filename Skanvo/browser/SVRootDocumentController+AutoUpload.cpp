// The browser's side of automatic upload, in the order of its concerns:
//   the decision table and the pass      shouldAutoUploadIsFirstLoad, handleAutoUploads…
//   one document                         uploadDocument…, the PDF lock, the rename's PDF block
//   tiles                                updateFileRep
//   what comes back                      didReceiveUploadStatus (upload runs and moves)
//   account events                       the four other notifications, HXCloudAccountInfoDelegate
//   moving and renaming remote copies
//   the upload-error alert               the error table, retry and overwrite
//
// Statuses live in SVDocumentHelper's registry; the browser keeps none of its own. Work that
// starts here hands its requests to HXCloudTaskManager and returns; outcomes arrive later as
// "HXCloudUploadStatusNotification".
#include <filesystem>

#include "HXCloud/core/HXCloudAccountInfoViewController.h"
#include "HXCloud/core/HXCloudAccountsViewController.h"
#include "HXCloud/core/HXCloudAuthManager.h"
#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudString.h"
#include "HXCloud/core/HXCloudTaskManager.h"
#include "HXCloud/core/HXCloudUploadStatus.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCloud/core/HXCloudWebDAVAccount.h"
#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/core/SVDocumentHelper.h"
#include "Skanvo/sharing/SVDocument+Export.h"
#include "platform/base/Log.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSUUID.h"
#include "platform/uikit/UINavigationController.h"

namespace fs = std::filesystem;

namespace {

// Posted by the account settings screen when an upload folder is chosen. userInfo: "account"
// (the account's dictionary, already saved with the new folder), "fromFolder" and "toFolder"
// (upload-folder info dictionaries of the previous and the new folder, each only when there is
// one) and "moveFiles" (true when the account had an upload folder before).
constexpr const char* kSelectedUploadFolderNotification = "HXCloudSelectedUploadFolderNotification";
// How long a rename's PDF block waits for the main queue to write the PDF.
constexpr double kPDFBlockTimeout = 120;

const std::string* stringOf(const PlistDictionary& dictionary, const char* key) {
  auto it = dictionary.find(key);
  return it == dictionary.end() ? nullptr : it->second.asString();
}

const PlistDictionary* dictionaryOf(const PlistDictionary& dictionary, const char* key) {
  auto it = dictionary.find(key);
  return it == dictionary.end() ? nullptr : it->second.asDictionary();
}

bool recordBelongsToAccount(const PlistDictionary& record, const HXCloudAccount& account) {
  const auto* id = stringOf(record, kHXUploadStatusAccountId);
  const auto* type = stringOf(record, kHXUploadStatusAccountType);
  return id && type && *id == account.email() && *type == account.accountType();
}

// An account named by a notification: an account dictionary (or, in tests, nothing usable). A
// WebDAV account's dictionary makes a WebDAV account, which alone has a session.
HXCloudAccountPtr accountOf(const PlistDictionary& userInfo, const char* key = "account") {
  const auto* dictionary = dictionaryOf(userInfo, key);
  if (!dictionary) return nullptr;
  auto raw = dictionary->find(kHXCloudAccountKeyServiceRawValue);
  if (raw != dictionary->end() && raw->second.asInteger() == rawValue(HXCloudService::webDAV))
    return HXCloudWebDAVAccount::initWithDictionary(*dictionary);
  return HXCloudAccount::initWithDictionary(*dictionary);
}

// A folder named by a notification: an upload-folder info dictionary, or nothing.
HXCloudFilePtr folderOf(const PlistDictionary& userInfo, const char* key) {
  const auto* dictionary = dictionaryOf(userInfo, key);
  return dictionary ? initUploadFolderFromDictionary(*dictionary) : nullptr;
}

std::string remotePDFName(const URL& packageURL) { return fs::path(packageURL.path()).stem().string() + ".pdf"; }

bool anyPending(const PlistArray& statuses) {
  for (const auto& status : statuses) {
    if (const auto* dictionary = status.asDictionary()) {
      const auto* value = stringOf(*dictionary, kHXUploadStatusStatus);
      if (value && *value == kHXUploadStatusPending) return true;
    }
  }
  return false;
}

// Whether a rename run will post its statuses: a pending account of it has a remote copy on
// record (a "documentId") and a session in this build. The other accounts' jobs end without an
// answer, and a run without answers posts nothing.
bool renameWillBeAnswered(const PlistArray& statuses, const std::optional<PlistArray>& records) {
  if (!records) return false;
  for (const auto& value : statuses) {
    const auto* status = value.asDictionary();
    const auto* state = status ? stringOf(*status, kHXUploadStatusStatus) : nullptr;
    if (!state || *state != kHXUploadStatusPending) continue;
    const auto* id = stringOf(*status, kHXUploadStatusAccountId);
    const auto* type = stringOf(*status, kHXUploadStatusAccountType);
    auto service = type ? cloudServiceFromType(*type) : std::nullopt;
    if (!id || !service || !HXCloudSessionFactory::hasSessionMaker(*service)) continue;
    for (const auto& recordValue : *records) {
      const auto* record = recordValue.asDictionary();
      if (!record || !stringOf(*record, kHXUploadStatusDocumentId)) continue;
      const auto* recordId = stringOf(*record, kHXUploadStatusAccountId);
      const auto* recordType = stringOf(*record, kHXUploadStatusAccountType);
      if (recordId && recordType && *recordId == *id && *recordType == *type) return true;
    }
  }
  return false;
}

}  // namespace

// =============================================================================================
// The decision table and the pass

bool SVRootDocumentController::shouldAutoUploadIsFirstLoad(int status, bool isFirstLoad) {
  switch (status) {
    case 0: return true;            // never uploaded
    case 2: return isFirstLoad;     // pending from an earlier run that ended before its answer
    case 3: return true;            // connection error
    case 5: return true;            // any other error
    default: return false;          // 1 uploaded; 4 needs the user (sign-in or folder)
  }
}

void SVRootDocumentController::handleAutoUploadsWithForceUploadForCloudAccounts(
    bool force, const std::optional<std::vector<HXCloudAccountPtr>>& accounts) {
  const std::vector<HXCloudAccountPtr> targets = accounts.value_or(enabledCloudAccounts_);
  std::vector<SVFileRepresentationPtr> list;
  for (const auto& entry : fileList_) {
    const auto url = entry->url();
    if (!url || !scansUploading_.count(url->lastPathComponent())) list.push_back(entry);
  }
  const bool firstLoad = isFirstLoadThisSession_;
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  auto passes = passesInFlight_;
  ++*passes;
  DispatchQueue::global(DispatchQoS::Background)->async([weak, targets, list, firstLoad, force, passes] {
    auto helper = SVDocumentHelper::sharedHelper();
    for (const auto& entry : list) {
      const auto url = entry->url();
      if (!url) continue;
      const int status = helper->uploadStatusForEnabledAccountsForFileName(targets, url->lastPathComponent());
      if (!force && !shouldAutoUploadIsFirstLoad(status, firstLoad)) continue;
      auto document = std::make_shared<SVDocument>(*url);
      ++*passes;
      document->openWithCompletionHandler([weak, document, targets, force, passes](bool opened) {
        if (opened) {
          if (auto self = weak.lock()) self->uploadDocumentForCloudAccountsForceUploadCompareLocalHash(document, targets, force, true);
          SVDocumentHelper::sharedHelper()->closeDocumentWithCompletionHandler(document, nullptr);
        }
        --*passes;
      });
    }
    --*passes;
  });
}

void SVRootDocumentController::uploadScannedDocument(const URL& url) {
  const std::string fileName = url.lastPathComponent();
  auto document = std::make_shared<SVDocument>(url);
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  auto passes = passesInFlight_;
  ++*passes;
  document->openWithCompletionHandler([weak, document, fileName, passes](bool opened) {
    auto self = weak.lock();
    if (self) {
      if (opened) self->uploadDocumentForCloudAccountsForceUploadCompareLocalHash(document, self->enabledCloudAccounts(), true, false);
      else SK_LOG_WARN("the new document {} could not be opened for its upload", fileName);
      self->scansUploading_.erase(fileName);
    }
    if (opened) SVDocumentHelper::sharedHelper()->closeDocumentWithCompletionHandler(document, nullptr);
    --*passes;
  });
}

int SVRootDocumentController::cloudWorkInFlight() const {
  int runs = 0;
  for (const auto& [path, count] : uploadRunsAwaitingStatus_) runs += count;
  return passesInFlight_->load() + movesInFlight_->load() + runs;
}

// =============================================================================================
// One document

void SVRootDocumentController::uploadDocumentForCloudAccountsForceUploadCompareLocalHash(
    const SVDocumentPtr& document, const std::vector<HXCloudAccountPtr>& accounts, bool forceUpload,
    bool compareLocalHash) {
  if (!autoUploadEnabled() || !document) return;
  auto helper = SVDocumentHelper::sharedHelper();
  const URL fileURL = document->fileURL();
  const std::string fileName = fileURL.lastPathComponent();
  std::vector<HXCloudAccountPtr> targets = accounts;
  if (!forceUpload) {
    if (auto records = helper->uploadStatusInfoListForDocument(*document)) {
      for (const auto& value : *records) {
        const auto* record = value.asDictionary();
        if (!record) continue;
        const auto* id = stringOf(*record, kHXUploadStatusAccountId);
        const auto* type = stringOf(*record, kHXUploadStatusAccountType);
        if (!id || !type || !HXCloudAccount::initWithEmailServiceType(*id, *type)) {
          // The account was unlinked: its record would otherwise keep counting in the summary.
          helper->removeUploadStatusForFileNameStatusToDelete(fileName, *record);
          continue;
        }
        const auto* status = stringOf(*record, kHXUploadStatusStatus);
        if (!status || *status != kHXUploadStatusSuccessful) continue;
        auto holder = std::find_if(targets.begin(), targets.end(),
                                   [&](const HXCloudAccountPtr& a) { return a && recordBelongsToAccount(*record, *a); });
        if (holder != targets.end()) targets.erase(holder);
      }
    }
  }
  if (targets.empty()) {
    updateFileRep(fileName);
    return;
  }
  handOverPDFOfDocument(document, targets, false, compareLocalHash);
}

void SVRootDocumentController::handOverPDFOfDocument(const SVDocumentPtr& document,
                                                     const std::vector<HXCloudAccountPtr>& targets, bool overwrite,
                                                     bool compareLocalHash) {
  auto helper = SVDocumentHelper::sharedHelper();
  const URL fileURL = document->fileURL();
  const std::string fileName = fileURL.lastPathComponent();
  PlistArray statuses;
  {
    // The file is read whole by the task manager before the lock is left, so no other write of
    // NAME.pdf can reach it; it is removed at once (it may hold a protected document's pages).
    std::lock_guard lock(*pdfLock_);
    auto pdf = SVDocument_Export::createPDFWithError(*document);
    if (!pdf) {
      SK_LOG_WARN("no PDF of {} for the upload: {}", fileName, pdf.error().message);
      return;
    }
    statuses = HXCloudTaskManager::sharedInstance()->upload(URL::fileURLWithPath(*pdf),
                                                            helper->uploadStatusInfoListForFileName(fileName), overwrite,
                                                            PlistValue(fileURL), targets, compareLocalHash);
    std::error_code ignored;
    fs::remove(*pdf, ignored);
  }
  if (anyPending(statuses)) ++uploadRunsAwaitingStatus_[fs::path(fileURL.path()).lexically_normal().string()];
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  helper->setUploadStatusForFilenameUploadStatusCompletionHandler(fileName, statuses, [weak, fileName] {
    if (auto self = weak.lock()) self->updateFileRep(fileName);
  });
}

HXCloudSession::CreatePDFBlock SVRootDocumentController::createPDFBlockForDocument(const SVDocumentPtr& document) {
  auto lock = pdfLock_;
  return [lock, document]() -> std::optional<std::string> {
    // Each call writes into a folder of its own: the path handed back is read by the service
    // after this returns, and must not be rewritten or removed by another upload meanwhile.
    const fs::path folder = AppHome::temporaryDirectory() / ("rename-" + NSUUID().UUIDString());
    auto write = [lock, document, folder]() -> std::optional<std::string> {
      std::lock_guard guard(*lock);
      std::error_code error;
      fs::create_directories(folder, error);
      if (error) return std::nullopt;
      auto pdf = SVDocument_Export::createPDFInFolder(*document, folder.string());
      if (!pdf) {
        SK_LOG_WARN("no PDF for the rename of {}: {}", document->fileURL().lastPathComponent(), pdf.error().message);
        return std::nullopt;
      }
      return *pdf;
    };
    // The document's pages change on the main queue only, so they are read there.
    if (DispatchQueue::isMainThread()) return write();
    struct Answer {
      std::mutex mutex;
      std::optional<std::string> path;
    };
    auto answer = std::make_shared<Answer>();
    auto done = std::make_shared<DispatchSemaphore>(0);
    DispatchQueue::main()->async([answer, done, write] {
      auto path = write();
      {
        std::lock_guard guard(answer->mutex);
        answer->path = std::move(path);
      }
      done->signal();
    });
    if (!done->wait(kPDFBlockTimeout)) return std::nullopt;
    std::lock_guard guard(answer->mutex);
    return answer->path;
  };
}

// =============================================================================================
// Tiles

void SVRootDocumentController::updateFileRep(const std::string& fileName) {
  if (!DispatchQueue::isMainThread()) {
    std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
    DispatchQueue::main()->async([weak, fileName] {
      if (auto self = weak.lock()) self->updateFileRep(fileName);
    });
    return;
  }
  const int status = SVDocumentHelper::sharedHelper()->uploadStatusForEnabledAccountsForFileName(enabledCloudAccounts_, fileName);
  std::optional<long> row;
  for (size_t i = 0; i < fileList_.size(); ++i) {
    if (auto url = fileList_[i]->url(); url && url->lastPathComponent() == fileName) {
      row = static_cast<long>(i);
      break;
    }
  }
  if (!row || !isViewLoaded()) return;
  const auto path = NSIndexPath::indexPathForItemInSection(*row, 1);
  auto cell = std::dynamic_pointer_cast<SVDocumentItemCell>(collectionView()->cellForItemAtIndexPath(path));
  if (!cell) return;
  cell->setUploadStatus(status);
  cell->setShowCloudIcon(showCloudIcon());
  if (cell->cloudIconView() && !cell->cloudIconView()->isHidden()) {
    cell->updateUploadStatusImage(status);
  } else {
    collectionView()->reloadItemsAtIndexPaths({path});
  }
}

// =============================================================================================
// What comes back

void SVRootDocumentController::didReceiveUploadStatus(const NSNotification& notification) {
  auto helper = SVDocumentHelper::sharedHelper();
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  // A late answer for a package deleted or renamed meanwhile must not bring back records under
  // its old name, which a later document of that name would inherit.
  auto store = [helper, weak](const URL& url, const PlistArray& records) {
    std::error_code error;
    if (!fs::exists(url.path(), error)) {
      SK_LOG_INFO("upload status for a document no longer there left out: {}", url.lastPathComponent());
      return;
    }
    const std::string name = url.lastPathComponent();
    helper->setUploadStatusForFileURLUploadStatusCompletionHandler(url, records, [weak, name] {
      if (auto self = weak.lock()) self->updateFileRep(name);
    });
  };
  if (const auto* record = dictionaryOf(notification.userInfo, kHXUploadStatusKey)) {
    auto identifier = record->find(kHXUploadStatusFileIdentifierKey);
    const URL* url = identifier == record->end() ? nullptr : identifier->second.asURL();
    if (!url) return;
    if (DispatchQueue::isMainThread()) {
      auto run = uploadRunsAwaitingStatus_.find(fs::path(url->path()).lexically_normal().string());
      if (run != uploadRunsAwaitingStatus_.end() && --run->second <= 0) uploadRunsAwaitingStatus_.erase(run);
    }
    auto list = record->find(kHXUploadStatusResponseKey);
    if (list != record->end() && list->second.asArray()) store(*url, *list->second.asArray());
    return;
  }
  auto moves = notification.userInfo.find(kHXMoveStatusKey);
  if (moves == notification.userInfo.end() || !moves->second.asArray()) return;
  // A move can answer before the "pending" records its request handed back are queued (the
  // session starts as the request returns): on the moves' queue, the answer waits for them, so
  // that it is what the registry keeps.
  movesQueue_->async([store, results = *moves->second.asArray(), counted = movesInFlight_] {
    for (const auto& value : results) {
      const auto* entry = value.asDictionary();
      if (!entry) continue;
      auto identifier = entry->find(kHXUploadStatusFileIdentifierKey);
      auto response = entry->find(kHXUploadStatusResponseKey);
      if (identifier == entry->end() || !identifier->second.asURL() || response == entry->end()) continue;
      store(*identifier->second.asURL(), PlistArray{response->second});
    }
    // One result per move; its records are queued for the registry above before the move counts
    // as come back.
    for (int left = counted->load(); left > 0 && !counted->compare_exchange_weak(left, left - 1);) {
    }
  });
}

// =============================================================================================
// Account events

void SVRootDocumentController::registerCloudObservers() {
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  auto observe = [&](const char* name, void (SVRootDocumentController::*handler)(const NSNotification&)) {
    cloudObservers_.emplace_back(NSNotificationCenter::defaultCenter(), name, nullptr,
                                 [weak, handler](const NSNotification& notification) {
                                   if (auto self = weak.lock()) ((*self).*handler)(notification);
                                 });
  };
  observe(HXCloudUploadStatusNotification, &SVRootDocumentController::didReceiveUploadStatus);
  observe(HXCloudAuthNotification, &SVRootDocumentController::didReceiveAuthStatus);
  observe(HXCloudAccountUnlinkedNotification, &SVRootDocumentController::didReceiveAccountUnlinkedNotification);
  observe(kSelectedUploadFolderNotification, &SVRootDocumentController::didReceiveDefaultFolderNotification);
  observe(HXCloudAutoUploadFlagChangedNotification, &SVRootDocumentController::didReceiveAutoUploadFlagChangedNotification);
}

void SVRootDocumentController::reloadEnabledCloudAccounts() {
  enabledCloudAccounts_ = HXCloudUserDefaults::loadAllAccounts(true);
}

void SVRootDocumentController::didReceiveAuthStatus(const NSNotification& notification) {
  const auto* result = dictionaryOf(notification.userInfo, kHXCloudAuthResultDictKey);
  if (!result) return;
  const auto* status = stringOf(*result, "status");
  if (!status || *status != "success") return;
  auto account = accountOf(*result);
  if (!account) return;
  reloadEnabledCloudAccounts();
  handleAutoUploadsWithForceUploadForCloudAccounts(true, std::vector<HXCloudAccountPtr>{account});
}

void SVRootDocumentController::didReceiveAutoUploadFlagChangedNotification(const NSNotification& notification) {
  reloadEnabledCloudAccounts();
  auto account = accountOf(notification.userInfo);
  if (account && showCloudIcon()) {
    handleAutoUploadsWithForceUploadForCloudAccounts(true, std::vector<HXCloudAccountPtr>{account});
    return;
  }
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  DispatchQueue::main()->async([weak] {
    if (auto self = weak.lock(); self && self->isViewLoaded()) self->collectionView()->reloadData();
  });
}

void SVRootDocumentController::didUpdateCloudAccount(const HXCloudAccountPtr& account) {
  if (account && account->uploadFolderInfo())
    handleAutoUploadsWithForceUploadForCloudAccounts(true, std::vector<HXCloudAccountPtr>{account});
}

void SVRootDocumentController::didReceiveAccountUnlinkedNotification(const NSNotification& notification) {
  if (auto account = accountOf(notification.userInfo)) didUnlinkAccount(account);
}

void SVRootDocumentController::didUnlinkAccount(const HXCloudAccountPtr& account) {
  if (!account) return;
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  SVDocumentHelper::sharedHelper()->removeUploadStatusForAccountCompletionHandler(*account, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->reloadEnabledCloudAccounts();
    if (self->isViewLoaded()) self->collectionView()->reloadData();
  });
  // The screen left is the account's own settings screen: the settings screen and the accounts
  // list both report one unlink, and only the first may take a screen away.
  auto* navigation = navigationController();
  if (!navigation) return;
  auto settings = std::dynamic_pointer_cast<HXCloudAccountInfoViewController>(navigation->topViewController());
  if (!settings || !settings->cloudAccount()) return;
  if (settings->cloudAccount()->email() != account->email() ||
      settings->cloudAccount()->accountType() != account->accountType())
    return;
  navigation->popViewControllerAnimated(true);
}

void SVRootDocumentController::didReceiveDefaultFolderNotification(const NSNotification& notification) {
  auto account = accountOf(notification.userInfo);
  if (!account) return;
  auto moveFiles = notification.userInfo.find("moveFiles");
  if (moveFiles != notification.userInfo.end() && moveFiles->second.asBool().value_or(false)) {
    moveCloudFilesFromFolderToFolder(account, folderOf(notification.userInfo, "fromFolder"),
                                     folderOf(notification.userInfo, "toFolder"));
    return;
  }
  handleAutoUploadsWithForceUploadForCloudAccounts(true, std::vector<HXCloudAccountPtr>{account});
}

// =============================================================================================
// Moving and renaming remote copies

void SVRootDocumentController::moveCloudFilesFromFolderToFolder(const HXCloudAccountPtr& account,
                                                                const HXCloudFilePtr& fromFolder,
                                                                const HXCloudFilePtr& toFolder) {
  if (!account) return;
  const std::vector<SVFileRepresentationPtr> list = fileList_;
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  // Counted before the request, so that a result arriving at once finds the move counted.
  auto moves = movesInFlight_;
  ++*moves;
  movesQueue_->async([weak, list, account, fromFolder, toFolder, moves] {
    auto helper = SVDocumentHelper::sharedHelper();
    std::vector<HXCloudFilePtr> files;
    for (const auto& entry : list) {
      const auto url = entry->url();
      if (!url) continue;
      auto record = helper->uploadStatusInfoForFileNameCloudAccount(url->lastPathComponent(), *account);
      const std::string* documentId = record ? stringOf(*record, kHXUploadStatusDocumentId) : nullptr;
      auto file = HXCloudFile::make(documentId ? *documentId : remotePDFName(*url), false, false);
      file->setFileUploadStatus(record);
      file->setFileIdentifier(PlistValue(*url));
      files.push_back(file);
    }
    auto entries = HXCloudTaskManager::sharedInstance()->move(files, fromFolder, toFolder, account);
    // A result comes only when the move was sent: the account uploads automatically now and a
    // session was made (else the one answer is an error status without a file identifier).
    const bool sent = HXCloudTask::isEligible(*account) &&
                      (entries.empty() || !entries.front().asDictionary() ||
                       entries.front().asDictionary()->count(kHXUploadStatusFileIdentifierKey) > 0);
    for (const auto& value : entries) {
      const auto* entry = value.asDictionary();
      if (!entry) continue;
      auto identifier = entry->find(kHXUploadStatusFileIdentifierKey);
      auto status = entry->find(kHXUploadStatusKey);
      if (identifier == entry->end() || !identifier->second.asURL() || status == entry->end()) continue;
      const URL url = *identifier->second.asURL();
      const std::string name = url.lastPathComponent();
      helper->setUploadStatusForFileURLUploadStatusCompletionHandler(url, PlistArray{status->second}, [weak, name] {
        if (auto self = weak.lock()) self->updateFileRep(name);
      });
    }
    // A move that was not sent is over once its error records are queued.
    if (!sent) --*moves;
  });
}

void SVRootDocumentController::renameDocumentInCloudOldURLNewURL(const SVDocumentPtr& document, const URL& oldURL,
                                                                  const URL& newURL) {
  // The records always follow the package (whether or not automatic upload is on), so that no
  // later document of the old name inherits them; only the remote copies need automatic upload.
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  auto helper = SVDocumentHelper::sharedHelper();
  // Counted until the rename is handed over (and its run counted), across the hops through the
  // status queue and back to the main queue: the main queue is idle meanwhile, and a run that
  // waited only for counted work would end with the records still "pending".
  auto passes = passesInFlight_;
  ++*passes;
  helper->updateKeyWithNewKeyCompletionHandler(oldURL.lastPathComponent(), newURL.lastPathComponent(),
                                               [weak, document, newURL, helper, passes] {
    struct HandedOver {
      std::shared_ptr<std::atomic<int>> passes;
      ~HandedOver() { --*passes; }
    } handedOver{passes};
    auto self = weak.lock();
    if (!self || !self->autoUploadEnabled()) return;
    const auto records = helper->uploadStatusInfoListForFileUrl(newURL);
    auto statuses = HXCloudTaskManager::sharedInstance()->rename(remotePDFName(newURL), records, false,
                                                                 PlistValue(newURL), self->enabledCloudAccounts(),
                                                                 self->createPDFBlockForDocument(document));
    if (renameWillBeAnswered(statuses, records))
      ++self->uploadRunsAwaitingStatus_[fs::path(newURL.path()).lexically_normal().string()];
    const std::string name = newURL.lastPathComponent();
    helper->setUploadStatusForFilenameUploadStatusCompletionHandler(name, statuses, [weak, name] {
      if (auto self = weak.lock()) self->updateFileRep(name);
    });
  });
}

// =============================================================================================
// The upload-error alert

void SVRootDocumentController::documentItemCellDidClickCloudIcon(SVDocumentItemCell& cell) {
  auto indexPath = collectionView()->indexPathForCell(&cell);
  if (!indexPath || indexPath->section != 1 || indexPath->item() < 0 ||
      static_cast<size_t>(indexPath->item()) >= fileList_.size())
    return;
  auto url = fileList_[static_cast<size_t>(indexPath->item())]->url();
  if (!url) return;
  auto document = std::make_shared<SVDocument>(*url);
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  document->openWithCompletionHandler([weak, document](bool opened) {
    auto self = weak.lock();
    if (!opened || !self) return;
    auto helper = SVDocumentHelper::sharedHelper();
    auto record = helper->uploadStatusErrorForEnabledAccountsForFileName(self->enabledCloudAccounts(),
                                                                         document->fileURL().lastPathComponent());
    const std::string* id = record ? stringOf(*record, kHXUploadStatusAccountId) : nullptr;
    const std::string* type = record ? stringOf(*record, kHXUploadStatusAccountType) : nullptr;
    auto account = id && type ? HXCloudAccount::initWithEmailServiceType(*id, *type) : nullptr;
    helper->closeDocumentWithCompletionHandler(document, nullptr);
    if (!account) return;
    const std::string* code = stringOf(*record, kHXUploadStatusError);
    const std::string error = code ? *code : std::string();
    std::string message = HXCloudString::DOCUMENT_ERROR_FILE_UPLOAD();
    UIAlertActionPtr remedy;
    auto settingsAction = [&](std::function<UIViewControllerPtr()> screen) {
      return UIAlertAction::actionWithTitleStyleHandler(HXCloudString::ACCOUNT_SETTINGS(), UIAlertActionStyleDefault,
                                                        [weak, screen](UIAlertAction&) {
        auto self = weak.lock();
        if (!self || !self->navigationController()) return;
        if (auto made = screen()) self->navigationController()->pushViewControllerAnimated(made, true);
      });
    };
    if (error == "authentication") {
      message = HXCloudString::AUTHENTICATION_ERROR();
      remedy = settingsAction([] { return std::make_shared<HXCloudAccountsViewController>(); });
    } else if (error == "connection") {
      message = HXCloudString::DOCUMENT_UPLOAD_FAILED_CONNECTION();
      remedy = self->cloudRetryUploadActionAccount(document, account);
    } else if (error == "file_conflict") {
      message = HXCloudString::DOCUMENT_UPLOAD_CONFLICT_ERROR();
      remedy = self->cloudOverwriteActionAccountIsRename(document, account, false);
    } else if (error == "monthly_quota_reached" || error == "storage_quota_reached") {
      message = HXCloudString::STORAGE_QUOTA_REACHED();
      remedy = self->cloudRetryUploadActionAccount(document, account);
    } else if (error == "missing_folder") {
      message = HXCloudString::DOCUMENT_ERROR_FOLDER();
      const std::string email = *id, serviceType = *type;
      remedy = settingsAction([weak, email, serviceType]() -> UIViewControllerPtr {
        auto self = weak.lock();
        if (!self) return nullptr;
        return HXCloudAccountInfoViewController::initAccountInfoViewController(
            email, serviceType, std::static_pointer_cast<HXCloudAccountInfoDelegate>(self));
      });
    } else if (error == "rename_failed") {
      message = HXCloudString::DOCUMENT_RENAME_ERROR();
      remedy = self->cloudOverwriteActionAccountIsRename(document, account, true);
    } else {
      remedy = self->cloudRetryUploadActionAccount(document, account);
    }
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(HXCloudString::UPLOAD_ERROR(), message,
                                                                                  UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(HXCloudString::CANCEL(), UIAlertActionStyleCancel, nullptr));
    alert->addAction(remedy);
    self->presentViewControllerAnimatedCompletion(alert, true, nullptr);
  });
}

UIAlertActionPtr SVRootDocumentController::cloudRetryUploadActionAccount(const SVDocumentPtr& document,
                                                                        const HXCloudAccountPtr& account) {
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  return UIAlertAction::actionWithTitleStyleHandler(HXCloudString::RETRY(), UIAlertActionStyleDefault,
                                                    [weak, document, account](UIAlertAction&) {
    if (auto self = weak.lock()) self->handOverPDFOfDocument(document, {account}, false, false);
  });
}

UIAlertActionPtr SVRootDocumentController::cloudOverwriteActionAccountIsRename(const SVDocumentPtr& document,
                                                                              const HXCloudAccountPtr& account,
                                                                              bool isRename) {
  std::weak_ptr<SVRootDocumentController> weak = sharedAs<SVRootDocumentController>();
  return UIAlertAction::actionWithTitleStyleHandler(HXCloudString::OVERWRITE(), UIAlertActionStyleDestructive,
                                                    [weak, document, account, isRename](UIAlertAction&) {
    auto self = weak.lock();
    if (!self) return;
    if (!isRename) {
      self->handOverPDFOfDocument(document, {account}, true, false);
      return;
    }
    auto helper = SVDocumentHelper::sharedHelper();
    const URL fileURL = document->fileURL();
    {
      // As for every remedy, nothing is asked of the service when no PDF can be made.
      std::lock_guard lock(*self->pdfLock_);
      auto pdf = SVDocument_Export::createPDFWithError(*document);
      if (!pdf) return;
      std::error_code ignored;
      fs::remove(*pdf, ignored);
    }
    const auto records = helper->uploadStatusInfoListForDocument(*document);
    auto statuses = HXCloudTaskManager::sharedInstance()->rename(remotePDFName(fileURL), records, true,
                                                                 PlistValue(fileURL), std::vector<HXCloudAccountPtr>{account},
                                                                 self->createPDFBlockForDocument(document));
    // Waited for like every run that will answer, so no run ends with this record "pending".
    if (renameWillBeAnswered(statuses, records))
      ++self->uploadRunsAwaitingStatus_[fs::path(fileURL.path()).lexically_normal().string()];
    const std::string name = fileURL.lastPathComponent();
    helper->setUploadStatusForFilenameUploadStatusCompletionHandler(name, statuses, [weak, name] {
      if (auto self = weak.lock()) self->updateFileRep(name);
    });
  });
}
