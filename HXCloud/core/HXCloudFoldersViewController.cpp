/*
 * Shows an account's folders in a table and lets the user move through them, add one, and pick one
 * as the destination. Taps go to the data source, which keeps the stack of visited folders, or to
 * the cloud session, which does the remote work. The session's answers come back through the
 * delegate methods, hop to the main queue, change the data source first and then refresh the
 * screen from it. The outcome, a chosen folder or a cancellation, goes to the folders delegate.
 * Stored handlers hold the picker weakly, so they do nothing once it is gone.
 */
#include "HXCloud/core/HXCloudFoldersViewController.h"

#include "HXCloud/core/HXCloudButtonCell.h"
#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudString.h"
#include "HXCommon/HXCommonHelper.h"
#include "HXCommon/HXCommonResources.h"
#include "HXCommon/UIBarButtonItem+HXBase.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIColor+System.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"

namespace {

constexpr const char* kReuse = "reuse";
constexpr CGFloat kHeaderHeight = 88;

}  // namespace

std::shared_ptr<FoldersDataSourceDelegate> HXCloudFoldersViewController::dataSourceDelegateFactory(
    const HXCloudSessionPtr& cloudSession) {
  // A missing session or account falls back to a service that gets the general data source at the
  // end, so the factory returns an object in that case too.
  auto service = cloudSession && cloudSession->cloudAccount() ? cloudSession->cloudAccount()->cloudService()
                                                              : HXCloudService::googleDrive;
  if (service == HXCloudService::evernote) return std::make_shared<EvernoteDataSourceDelegate>(cloudSession);
  if (service == HXCloudService::oneNote) return std::make_shared<OneNoteDataSourceDelegate>(cloudSession);
  return std::make_shared<FoldersDataSourceDelegate>(cloudSession);
}

void HXCloudFoldersViewController::viewDidLoad() {
  auto me = self();
  if (cloudSession_) {
    dataSource_ = dataSourceDelegateFactory(cloudSession_);
    // Both delegates are set before the first load at the end of this method, so that its answer
    // finds a receiver.
    dataSource_->setFoldersDelegate(std::static_pointer_cast<FoldersDelegate>(me));
    cloudSession_->setCloudSessionDelegate(std::static_pointer_cast<HXCloudSessionDelegate>(me));
  } else {
    // Without a session there is nothing to list: an empty table on a data source of no account.
    dataSource_ = std::make_shared<FoldersDataSourceDelegate>(nullptr);
  }
  // The table is handed its data source here, so dataSource_ must already exist.
  tableView_ = HXCloudAddFullSizeTable(*view(), dataSource_);
  tableView_->registerClassForCellReuseIdentifier<UITableViewCell>(kReuse);
  tableView_->registerClassForCellReuseIdentifier<HXCloudButtonCell>(buttonCellId);

  auto header = std::make_shared<UIView>(CGRectMake(0, 0, tableView_->bounds().size.width, kHeaderHeight));
  newCollectionButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
  newCollectionButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  newCollectionButton_->setTitleForState(dataSource_->collectionName(), UIControlStateNormal);
  newCollectionButton_->setTitleColorForState(UIColor_System::systemBlueColor(), UIControlStateNormal);
  newCollectionButton_->setImageForState(HXCommonResources::imageNamed("add"), UIControlStateNormal);
  // The picker owns the button and the button owns its handler; a strong reference here would form
  // a cycle that keeps the picker alive.
  std::weak_ptr<HXCloudFoldersViewController> weak = me;
  newCollectionButton_->addTargetActionForControlEvents(weak, [weak](UIControl&) {
    if (auto picker = weak.lock()) picker->newCollection();
  }, UIControlEventTouchUpInside);
  header->addSubview(newCollectionButton_);
  NSLayoutConstraint::activateConstraints(
      {newCollectionButton_->widthAnchor().constraintEqualToAnchor(header->widthAnchor()),
       newCollectionButton_->heightAnchor().constraintEqualToAnchor(header->heightAnchor()),
       newCollectionButton_->centerXAnchor().constraintEqualToAnchor(header->centerXAnchor()),
       newCollectionButton_->centerYAnchor().constraintEqualToAnchor(header->centerYAnchor())});
  tableView_->setTableHeaderView(header);

  // At the start there is no parent folder to name, so the button gets the general back title.
  navigationItem().setLeftBarButtonItem(backButton(std::nullopt));
  navigationItem().setRightBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
      UIBarButtonSystemItemCancel, weak, [weak](UIBarButtonItem&) {
        if (auto picker = weak.lock()) picker->didTapCancelButton();
      }));
  addToolbarUI();
  // Loading comes last because the table, header and toolbar must be in place when the answer
  // updates them.
  if (cloudSession_) dataSource_->loadFoldersIn(cloudSession_->rootFolder());
}

void HXCloudFoldersViewController::addToolbarUI() {
  // The picker may be shown without a navigation controller, in which case there is no toolbar to
  // reveal.
  if (auto* navigation = navigationController()) navigation->setToolbarHiddenAnimated(false, true);
  std::weak_ptr<HXCloudFoldersViewController> weak = self();
  // isUpload_ changes just the button's title; the tap is handled the same way in both modes.
  toolBarButton_ = UIBarButtonItem_HXBase::barButtonItemWithTitleAndImageAndColorTargetAction(
      isUpload_ ? HXCloudString::UPLOAD() : HXCloudString::SELECT_DEFAULT_FOLDER(), HXCloudUploadImage(),
      UIColor_System::systemBlueColor(), weak, [weak](UIControl&) {
        if (auto picker = weak.lock()) picker->didTapFoldersToolbar();
      });
  if (toolBarButton_) setToolbarItems({toolBarButton_});
}

// Tries the styled button first and falls back to a plain one when that yields null. Both run
// didTapBackButton(), so a change to one handler belongs in the other as well.
UIBarButtonItemPtr HXCloudFoldersViewController::backButton(const std::optional<std::string>& title) {
  std::string text = title ? *title : HXCloudString::BACK();
  std::weak_ptr<HXCloudFoldersViewController> weak = self();
  auto item = UIBarButtonItem_HXBase::ios7StyleBackButtonWithTitleAndColorTargetAction(
      text, UIColor::whiteColor(), weak, [weak](UIControl&) {
        if (auto picker = weak.lock()) picker->didTapBackButton();
      });
  if (item) return item;
  return UIBarButtonItem::initWithTitleStyleTargetAction(text, UIBarButtonItemStylePlain, weak, [weak](UIBarButtonItem&) {
    if (auto picker = weak.lock()) picker->didTapBackButton();
  });
}

void HXCloudFoldersViewController::showSpinner() {
  // At most one overlay exists and calls are not counted: after two shows, a single hide removes
  // it. Before the view is loaded there is nothing to put it on.
  if (spinner_ || !isViewLoaded()) return;
  spinner_ = HXCloudAddProgressOverlay(*view(), HXCloudString::LOADING());
}

// The removal is queued even when called on the main queue. Called from inside an onMain block, it
// therefore takes effect after that block has ended.
void HXCloudFoldersViewController::hideSpinner() {
  onMain([](HXCloudFoldersViewController& picker) {
    if (!picker.spinner_) return;
    picker.spinner_->removeFromSuperview();
    picker.spinner_ = nullptr;
  });
}

// Runs the work later on the main queue, never at once, so a caller cannot rely on its effects on
// return. The work is dropped if the picker has gone by then; otherwise the locked pointer keeps
// the picker alive until the work ends.
void HXCloudFoldersViewController::onMain(std::function<void(HXCloudFoldersViewController&)> work) {
  std::weak_ptr<HXCloudFoldersViewController> weak = self();
  DispatchQueue::main()->async([weak, work = std::move(work)] {
    if (auto picker = weak.lock()) work(*picker);
  });
}

void HXCloudFoldersViewController::hideToolbar() {
  if (auto* navigation = navigationController()) navigation->setToolbarHiddenAnimated(true, true);
}

// --- Taps ------------------------------------------------------------------------------------

void HXCloudFoldersViewController::didTapFoldersToolbar() {
  if (!dataSource_) return;
  auto chosen = dataSource_->getUploadFolder();
  // The destination is identified by its id, so a tap does nothing while no folder is chosen or
  // the chosen one has no id.
  if (!chosen || !chosen->folder || !chosen->folder->id()) return;
  // These are the three entries from which HXCloudFile::initWithUploadFolderInfo builds a folder
  // record again. The path comes from the data source's current position, not from the record.
  PlistDictionary info{{kHXUploadFolderId, *chosen->folder->id()},
                       {kHXUploadFolderName, chosen->folder->name()},
                       {kHXUploadFolderPath, dataSource_->getCurrentPath()}};
  if (!cloudSession_) return;
  hideToolbar();
  // The picker only reports the choice here; it does not dismiss itself.
  if (auto delegate = foldersDelegate()) delegate->didSelectUploadFolder(info, cloudSession_->cloudAccount());
}

void HXCloudFoldersViewController::didTapBackButton() {
  if (!dataSource_) return;
  // Copied before navigateBack(), because the parent's name needed for the title belongs to the
  // level being left.
  FolderInfo left = dataSource_->currentFolderInfo();
  // With no level above, going back means cancelling; nullptr tells the delegate that no error
  // caused it.
  if (!left.folder || left.folder->isRootFolder()) {
    hideToolbar();
    if (auto delegate = foldersDelegate()) delegate->didCancelFolderSelection(nullptr);
    return;
  }
  dataSource_->navigateBack();
  refreshAfterMove(left.parentName);
}

void HXCloudFoldersViewController::didTapCancelButton() {
  hideToolbar();
  if (auto delegate = foldersDelegate()) delegate->didCancelFolderSelection(nullptr);
}

// Brings the bar buttons, title, header button and table in line with the data source. It must run
// after the data source has moved, since it reads the new level's names from it.
void HXCloudFoldersViewController::refreshAfterMove(const std::string& title) {
  // The back button is built anew for each level, as its title is given at creation.
  navigationItem().setLeftBarButtonItem(backButton(dataSource_->parentFolderName()));
  setTitle(title);
  if (newCollectionButton_) newCollectionButton_->setTitleForState(dataSource_->collectionName(), UIControlStateNormal);
  if (tableView_) tableView_->reloadData();
}

void HXCloudFoldersViewController::newCollection() {
  if (!dataSource_) return;
  auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(dataSource_->collectionName(), std::nullopt,
                                                                                UIAlertControllerStyleAlert);
  alert->addTextFieldWithConfigurationHandler([](UITextField& field) {
    field.setPlaceholder(HXCloudString::NEW_COLLECTION_PLACEHOLDER());
    field.setClearButtonMode(UITextFieldViewModeWhileEditing);
  });
  std::weak_ptr<HXCloudFoldersViewController> weak = self();
  // The alert owns its actions and they own their handlers, so a strong reference to the alert
  // would keep it alive for good.
  std::weak_ptr<UIAlertController> weakAlert = alert;
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(HXCloudString::ADD(), UIAlertActionStyleDefault,
                                                              [weak, weakAlert](UIAlertAction&) {
                                                                auto picker = weak.lock();
                                                                auto shown = weakAlert.lock();
                                                                // The typed name can be read only while both the
                                                                // picker and the alert still exist and the alert has
                                                                // its text field.
                                                                if (!picker || !shown || shown->textFields().empty()) return;
                                                                picker->createFolderNamed(shown->textFields().front()->text());
                                                              }));
  alert->addAction(UIAlertAction::actionWithTitleStyleHandler(HXCloudString::CANCEL(), UIAlertActionStyleCancel, nullptr));
  presentViewControllerAnimatedCompletion(alert, true, nullptr);
}

void HXCloudFoldersViewController::createFolderNamed(const std::string& name) {
  if (!cloudSession_) return;
  // Services read "/" as a path separator and refuse empty names; say so before anything is sent.
  if (name.empty() || name.find('/') != std::string::npos) {
    HXCommonHelper::showTitleWithMessage(HXCloudString::CREATE_FOLDER_ALERT(),
                                         "A folder name cannot be empty or contain \"/\".");
    return;
  }
  auto folder = HXCloudFile::make(name, true, false);
  // An empty stack means that no folder has been entered yet, so the new folder goes into the
  // root; otherwise it goes into the one on display.
  auto parent = dataSource_->folderInfoStack().isEmpty() ? cloudSession_->rootFolder() : dataSource_->currentFolderInfo().folder;
  // Shown before the request starts, so that an early answer has an overlay to remove.
  showSpinner();
  // Creating a folder is an upload of a record marked as a folder. The outcome arrives in
  // cloudSessionDidUploadFile or cloudSessionUploadFailedForFile.
  cloudSession_->upload(folder, parent, false);
}

// --- Data source requests ----------------------------------------------------------------------

void HXCloudFoldersViewController::didSelectUploadFolder() {
  // The data source decides when a folder can be chosen; this and its counterpart below merely
  // switch the toolbar button.
  if (toolBarButton_) toolBarButton_->setEnabled(true);
}

void HXCloudFoldersViewController::didDeselectUploadFolder() {
  if (toolBarButton_) toolBarButton_->setEnabled(false);
}

void HXCloudFoldersViewController::shouldDisplaySpinner() { showSpinner(); }

// --- Session answers ---------------------------------------------------------------------------

std::string HXCloudFoldersViewController::messageForError(const HXCloudErrorPtr& error) {
  // A missing error is treated as a failed upload, which has no case of its own and so gives the
  // general message.
  switch (error ? error->errorCode() : HXCloudError::ErrorCode::fileUpload) {
    case HXCloudError::ErrorCode::authentication: return HXCloudString::AUTHENTICATION_ERROR();
    case HXCloudError::ErrorCode::connection: return HXCloudString::NEW_ACCOUNT_CONNECTION_ERROR();
    case HXCloudError::ErrorCode::monthlyQuotaReached:
    case HXCloudError::ErrorCode::storageQuotaReached: return HXCloudString::STORAGE_QUOTA_REACHED();
    default: return HXCloudString::GENERIC_ERROR();
  }
}

void HXCloudFoldersViewController::cloudSessionDidLoadFolders(const HXCloudSessionPtr&,
                                                              const std::vector<HXCloudFilePtr>& folders,
                                                              const HXCloudFilePtr& parent) {
  // The list and the parent are captured by value because the block runs after this call has
  // returned.
  onMain([folders, parent](HXCloudFoldersViewController& picker) {
    picker.hideSpinner();
    // Moves the data source first; the refresh after it reads the names and rows of the new level.
    // Without a parent the title is empty.
    picker.dataSource_->navigateToFoldersInFolder(folders, parent);
    picker.refreshAfterMove(parent ? parent->name() : std::string());
  });
}

void HXCloudFoldersViewController::cloudSessionLoadFoldersFailedWithError(const HXCloudSessionPtr&,
                                                                          const HXCloudErrorPtr& error) {
  onMain([error](HXCloudFoldersViewController& picker) {
    picker.hideSpinner();
    std::weak_ptr<HXCloudFoldersViewController> weak = picker.self();
    HXCommonHelper::showTitleWithMessageAndHandler(HXCloudString::LOAD_FOLDERS_ERROR(), messageForError(error),
                                                   [weak, error](UIAlertAction&) {
                                                     // The user may answer the alert long after it
                                                     // appeared, so the picker is looked up again.
                                                     auto shown = weak.lock();
                                                     if (!shown) return;
                                                     // A failed load ends the selection once the alert is
                                                     // acknowledged. The delegate gets the error itself,
                                                     // unlike after a cancel by the user, where it gets
                                                     // nullptr.
                                                     shown->hideToolbar();
                                                     if (auto delegate = shown->foldersDelegate())
                                                       delegate->didCancelFolderSelection(error);
                                                   });
  });
}

void HXCloudFoldersViewController::cloudSessionDidUploadFile(const HXCloudSessionPtr&, const HXCloudFilePtr& file) {
  onMain([file](HXCloudFoldersViewController& picker) {
    picker.hideSpinner();
    // The new folder is added to the list already held, so the parent is not loaded again from the
    // service.
    picker.dataSource_->didAddChildFolder(file);
    if (picker.tableView_) picker.tableView_->reloadData();
  });
}

void HXCloudFoldersViewController::cloudSessionUploadFailedForFile(const HXCloudSessionPtr&, const HXCloudFilePtr&,
                                                                   const HXCloudErrorPtr& error) {
  onMain([error](HXCloudFoldersViewController& picker) {
    picker.hideSpinner();
    // Unlike a failed load, this leaves the picker open at the same folder, and the user can try
    // another name.
    HXCommonHelper::showTitleWithMessage(HXCloudString::CREATE_FOLDER_ALERT(), messageForError(error));
  });
}
