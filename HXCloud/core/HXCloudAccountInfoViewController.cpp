/*
 * Runs the settings screen of one linked account: its name, automatic upload and the Wi-Fi limit,
 * the upload folder, and unlinking. The screen edits cloudAccount_ and writes switch and folder
 * changes to the saved accounts, while a new name is passed to the delegate when the screen is
 * left. The folder picker works on the screen's own session and answers through
 * didSelectUploadFolder or didCancelFolderSelection, which both pop it. A chosen folder is also
 * uploaded as a settings file, normally over a separate session that can outlive the screen.
 * Callbacks hold the screen weakly, so they may run after it is gone.
 */
#include "HXCloud/core/HXCloudAccountInfoViewController.h"

#include "HXCloud/core/HXCloudAccountsViewController.h"
#include "HXCloud/core/HXCloudAuthManager.h"
#include "HXCloud/core/HXCloudButtonCell.h"
#include "HXCloud/core/HXCloudHelpers.h"
#include "HXCloud/core/HXCloudSessionFactory.h"
#include "HXCloud/core/HXCloudString.h"
#include "HXCloud/core/HXCloudTextFieldCell.h"
#include "HXCloud/core/HXCloudUserDefaults.h"
#include "HXCommon/HXCommonHelper.h"
#include "HXCommon/HXCommonResources.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"

// Gives nullptr when the type is unknown, the accounts cannot be loaded, no e-mail matches
// exactly, or no session can be made, so callers must check before presenting the screen.
std::shared_ptr<HXCloudAccountInfoViewController> HXCloudAccountInfoViewController::initAccountInfoViewController(
    const std::string& email, const std::string& serviceType, const std::shared_ptr<HXCloudAccountInfoDelegate>& delegate) {
  auto service = cloudServiceFromType(serviceType);
  if (!service) return nullptr;
  auto saved = HXCloudUserDefaults::loadAccounts({*service});
  if (!saved) return nullptr;
  HXCloudAccountPtr account;
  for (const auto& a : *saved) {
    if (a->cloudService() == *service && a->email() == email) {
      account = a;
      break;
    }
  }
  if (!account) return nullptr;
  // The session is made before the screen, so a failure here never leaves a screen with an account
  // but no session.
  auto session = HXCloudSessionFactory::initCloudSession(account);
  if (!session) return nullptr;
  auto screen = std::make_shared<HXCloudAccountInfoViewController>();
  screen->setCloudAccount(account);
  screen->setCloudSession(session);
  screen->setAccountInfoDelegate(delegate);
  return screen;
}

// Asks the session's account, not cloudAccount_, and answers false while there is no session. The
// table methods use it to replace the upload settings with a single information row.
bool HXCloudAccountInfoViewController::isOneNote() const {
  return cloudSession_ && cloudSession_->cloudAccount() &&
         cloudSession_->cloudAccount()->cloudService() == HXCloudService::oneNote;
}

void HXCloudAccountInfoViewController::viewDidLoad() {
  // The table has to exist before toggleBanner is called below, because that method returns at
  // once without one.
  tableView_ = HXCloudAddFullSizeTable(*view(), self());
  tableView_->registerClassForCellReuseIdentifier<UITableViewCell>(DEFAULT_CELL_ID);
  tableView_->registerClassForCellReuseIdentifier<HXCloudTextFieldCell>(TEXTFIELD_CELL_ID);
  tableView_->registerClassForCellReuseIdentifier<HXCloudButtonCell>(BUTTON_CELL_ID);
  if (cloudAccount_) setTitle(cloudAccount_->displayName());
  if (accountIsAuthorized_ == false) toggleBanner(true);
}

void HXCloudAccountInfoViewController::viewWillDisappear(bool) {
  // The name is taken over only when this screen itself is being popped; pushing the folder picker
  // also makes it disappear but must not end the edit. The text field is null until the name row
  // has been built.
  if (!isMovingFromParentViewController() || !accountTextField_ || !cloudAccount_) return;
  const std::string& text = accountTextField_->text();
  // An emptied field keeps the old name, and an unchanged one causes no update.
  if (text.empty() || text == cloudAccount_->displayName()) return;
  cloudAccount_->setDisplayName(text);
  if (auto delegate = accountInfoDelegate()) delegate->didUpdateCloudAccount(cloudAccount_);
}

// The stored path is appended directly to the service's name, so it brings its own leading slash.
// With the display name "Box", the path "/A/B" gives "/Box/A/B" and the root's empty path gives
// "/Box". Without a folder, or with a path that is not a string, the result is a single space.
std::string HXCloudAccountInfoViewController::getUploadFolderPath() const {
  if (cloudAccount_ && cloudAccount_->uploadFolderInfo()) {
    auto it = cloudAccount_->uploadFolderInfo()->find(kHXUploadFolderPath);
    if (it != cloudAccount_->uploadFolderInfo()->end())
      if (const auto* path = it->second.asString())
        return "/" + displayNameForCloudService(cloudAccount_->cloudService()) + *path;
  }
  return " ";
}

// Hiding takes the banner off the table but keeps bannerView_. A later show then stops at the
// bannerView_ check, so a caller that wants the old banner back must set it as the header itself,
// as didCancelFolderSelection does.
void HXCloudAccountInfoViewController::toggleBanner(bool shouldShow) {
  if (!tableView_) return;
  if (!shouldShow) {
    tableView_->setTableHeaderView(nullptr);
    tableView_->reloadData();
    return;
  }
  if (bannerView_) return;
  CGRect frame = CGRectMake(0, 0, view()->bounds().size.width, 48);
  auto banner = std::make_shared<UIView>(frame);
  banner->setBackgroundColor(UIColor::redColor());
  // The screen holds the banner, and the banner holds this closure through its recognizer; a
  // strong reference back to the screen would keep all of them alive for good.
  std::weak_ptr<HXCloudAccountInfoViewController> weak = self();
  banner->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(weak, [weak](UIGestureRecognizer&) {
    if (auto screen = weak.lock()) screen->authorizeAccount();
  }));
  auto label = std::make_shared<UILabel>(frame);
  label->setBackgroundColor(UIColor::clearColor());
  label->setTextAlignment(NSTextAlignment::Center);
  label->setTextColor(UIColor::whiteColor());
  label->setText(HXCloudString::AUTHORIZE_ACCOUNT());
  banner->addSubview(label);
  bannerView_ = banner;
  tableView_->setTableHeaderView(banner);
}

void HXCloudAccountInfoViewController::authorizeAccount() {
  if (!ready()) return;
  HXCloudAuthManager::sharedInstance().authorizeFromViewControllerCloudService(
      self(), cloudSession_->cloudAccount()->cloudService());
}

void HXCloudAccountInfoViewController::useWifiUploadChanged(UISwitch& sender) {
  if (!cloudAccount_) return;
  cloudAccount_->setOnlyWifiUpload(sender.isOn());
  HXCloudUserDefaults::saveCloudAccount(*cloudAccount_);
}

void HXCloudAccountInfoViewController::enableAutoUploadChanged(UISwitch& sender) {
  if (!cloudAccount_) return;
  bool on = sender.isOn();
  // The flag must change before the table update: the table asks for the row count again and
  // expects it to match the inserted or deleted rows. Section 1 goes between 1 row and
  // ROWS_IN_UPLOAD_SETTINGS_SECTION, so that constant must stay in step with the two rows listed
  // here.
  cloudAccount_->setShouldAutoUpload(on);
  if (tableView_) {
    tableView_->beginUpdates();
    std::vector<NSIndexPath> rows = {NSIndexPath::indexPathForRowInSection(DEFAULT_UPLOAD_FOLDER_ROW, 1),
                                     NSIndexPath::indexPathForRowInSection(ONLY_WIFI_UPLOAD_ROW, 1)};
    if (on) tableView_->insertRowsAtIndexPathsWithRowAnimation(rows, UITableViewRowAnimationTop);
    else tableView_->deleteRowsAtIndexPathsWithRowAnimation(rows, UITableViewRowAnimationTop);
    tableView_->endUpdates();
  }
  // Switched on without a folder, the change stays in memory, neither saved nor announced. It is
  // saved once didSelectUploadFolder has a folder; switching off again runs the code below
  // instead, which brings the back button back.
  if (!cloudAccount_->uploadFolderInfo() && on) {
    // The user has to choose a folder (or switch off again) before leaving.
    navigationItem().setHidesBackButtonAnimated(true, true);
    return;
  }
  navigationItem().setHidesBackButtonAnimated(false, true);
  // Saved before the notification is posted, so an observer that reloads the accounts finds the
  // new flag. The notification carries a dictionary, which later edits to cloudAccount_ do not
  // change.
  HXCloudUserDefaults::saveCloudAccount(*cloudAccount_);
  NSNotificationCenter::defaultCenter().postNotificationName(
      HXCloudAutoUploadFlagChangedNotification, self(),
      {{"autoUploadEnabled", on}, {"account", cloudAccount_->toDict()}});
}

// --- Table -----------------------------------------------------------------------------------

long HXCloudAccountInfoViewController::numberOfSectionsInTableView(UITableView&) {
  return ready() ? NUM_OF_SECTIONS : 0;
}

long HXCloudAccountInfoViewController::tableViewNumberOfRowsInSection(UITableView&, long section) {
  if (!ready()) return 0;
  if (section == 1) {
    // OneNote keeps its one information row whatever the automatic upload flag says.
    if (isOneNote()) return 1;
    return cloudAccount_->shouldAutoUpload() ? ROWS_IN_UPLOAD_SETTINGS_SECTION : 1;
  }
  return section == 0 || section == 2 ? 1 : 0;
}

std::optional<std::string> HXCloudAccountInfoViewController::tableViewTitleForHeaderInSection(UITableView&, long section) {
  switch (section) {
    case 0: return HXCloudString::ACCOUNT_NAME();
    case 1: return HXCloudString::UPLOAD_SETTINGS();
    case 2: return std::string();
    default: return std::nullopt;
  }
}

UITableViewCellPtr HXCloudAccountInfoViewController::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                                   const NSIndexPath& indexPath) {
  if (!ready() || indexPath.section >= NUM_OF_SECTIONS) {
    // A section the screen does not have shows an empty row rather than stopping the program.
    return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, DEFAULT_CELL_ID);
  }
  if (indexPath.section == 0) {
    // The cast gives null if the queue returns some other kind of cell, and the next line then
    // makes the right one.
    auto cell = std::dynamic_pointer_cast<HXCloudTextFieldCell>(
        tableView.dequeueReusableCellWithIdentifierForIndexPath(TEXTFIELD_CELL_ID, indexPath));
    if (!cell) cell = std::make_shared<HXCloudTextFieldCell>(UITableViewCellStyle::Default, TEXTFIELD_CELL_ID);
    cell->textField()->setText(cloudSession_->cloudAccount()->displayName());
    // Follows the newest name cell, because viewWillDisappear reads the edited name from this
    // field.
    accountTextField_ = cell->textField();
    nameCell_ = cell;
    return cell;
  }
  if (indexPath.section == 2) {
    auto cell = std::dynamic_pointer_cast<HXCloudButtonCell>(
        tableView.dequeueReusableCellWithIdentifierForIndexPath(BUTTON_CELL_ID, indexPath));
    if (!cell) cell = std::make_shared<HXCloudButtonCell>(UITableViewCellStyle::Default, BUTTON_CELL_ID);
    cell->titleLabel()->setText(HXCloudString::UNLINK_ACCOUNT());
    cell->titleLabel()->setTextColor(UIColor::redColor());
    return cell;
  }
  if (isOneNote()) {
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, DEFAULT_CELL_ID);
    cell->textLabel()->setText(HXCloudString::ONENOTE_AUTOUPLOAD_INFO());
    cell->textLabel()->setNumberOfLines(0);
    cell->textLabel()->setTextAlignment(NSTextAlignment::Center);
    cell->textLabel()->setLineBreakMode(NSLineBreakMode::ByWordWrapping);
    cell->textLabel()->setEnabled(false);
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    return cell;
  }
  if (indexPath.row == DEFAULT_UPLOAD_FOLDER_ROW) {
    // Built directly, not dequeued: a cell made from the registered class has the default style,
    // which lacks the detail label used below.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, DEFAULT_CELL_ID);
    cell->textLabel()->setText(getUploadFolderPath());
    cell->textLabel()->setTextAlignment(NSTextAlignment::Left);
    cell->textLabel()->setNumberOfLines(0);
    cell->textLabel()->setLineBreakMode(NSLineBreakMode::ByCharWrapping);
    cell->detailTextLabel()->setText("");
    // The same state in which enableAutoUploadChanged hides the back button, so this red text
    // tells the user what is still needed.
    if (cloudAccount_->shouldAutoUpload() && !cloudAccount_->uploadFolderInfo()) {
      cell->detailTextLabel()->setText(HXCloudString::SET_DEFAULT_UPLOAD_FOLDER());
      cell->detailTextLabel()->setTextColor(UIColor::redColor());
    }
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    // Only a missing folder changes the icon; an authentication error is shown by the banner
    // instead.
    bool missing = cloudAccount_->error() && cloudAccount_->error()->errorCode() == HXCloudError::ErrorCode::missingFolder;
    cell->imageView()->setImage(missing ? HXCloudAccountErrorImage() : HXCommonResources::imageNamed("folder"));
    cell->imageView()->setTintColor(missing ? UIColor::redColor() : UIColor::grayColor());
    return cell;
  }
  // Switch rows: a new cell each time (no cell is ever queued under the switch identifier).
  auto cell = tableView.dequeueReusableCellWithIdentifier(SWITCH_CELL_ID);
  if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, DEFAULT_CELL_ID);
  auto toggle = std::make_shared<UISwitch>();
  std::weak_ptr<HXCloudAccountInfoViewController> weak = self();
  // The folder row and the OneNote row have already returned, so what is left is the automatic
  // upload switch or, in the else branch, the Wi-Fi switch.
  if (indexPath.row == ENABLE_AUTO_UPLOAD_ROW) {
    cell->textLabel()->setText(HXCloudString::AUTO_UPLOAD());
    toggle->setOn(cloudAccount_->shouldAutoUpload());
    // The cast to UISwitch in the handler is valid because the handler is attached to this switch
    // alone. Capturing the screen weakly keeps its own table cells from holding it alive.
    toggle->addTargetActionForControlEvents(weak, [weak](UIControl& c) {
      if (auto screen = weak.lock()) screen->enableAutoUploadChanged(static_cast<UISwitch&>(c));
    }, UIControlEventValueChanged);
  } else {
    cell->textLabel()->setText(HXCloudString::ONLY_WIFI_UPLOAD());
    toggle->setOn(cloudAccount_->onlyWifiUpload());
    toggle->addTargetActionForControlEvents(weak, [weak](UIControl& c) {
      if (auto screen = weak.lock()) screen->useWifiUploadChanged(static_cast<UISwitch&>(c));
    }, UIControlEventValueChanged);
  }
  cell->setAccessoryView(toggle);
  return cell;
}

// A row that may not highlight cannot be selected by a tap, so the name row, the switch rows and
// the OneNote text never reach the selection method that way.
bool HXCloudAccountInfoViewController::tableViewShouldHighlightRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  return indexPath.section == 2 ||
         (indexPath.section == 1 && !isOneNote() && indexPath.row == DEFAULT_UPLOAD_FOLDER_ROW);
}

void HXCloudAccountInfoViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                                                       const NSIndexPath& indexPath) {
  // Returns without the deselection at the end, since unlink clears the selection itself before it
  // starts the sign-out.
  if (indexPath.section == 2 && ready()) {
    unlink();
    return;
  }
  // The folder row exists only while automatic upload is on, hence the check of the flag besides
  // the row number.
  if (indexPath.section == 1 && indexPath.row == DEFAULT_UPLOAD_FOLDER_ROW && ready() && !isOneNote() &&
      cloudAccount_->shouldAutoUpload())
    openFolderPicker();
  tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}

// Lends the picker the screen's session and waits for its answer as the picker's delegate;
// whichever answer comes, the handler pops the picker.
void HXCloudAccountInfoViewController::openFolderPicker() {
  auto picker = std::make_shared<HXCloudFoldersViewController>();
  picker->setCloudSession(cloudSession_);
  picker->setFoldersDelegate(std::static_pointer_cast<HXCloudFoldersDelegate>(self()));
  if (auto* navigation = navigationController()) navigation->pushViewControllerAnimated(picker, true);
}

void HXCloudAccountInfoViewController::didSelectUploadFolder(const PlistDictionary& uploadFolderInfo,
                                                             const HXCloudAccountPtr&) {
  if (!cloudAccount_) return;
  bool hadFolder = cloudAccount_->uploadFolderInfo().has_value();
  // Copied before the new folder is set, because uploadFolderInfo() returns a reference to the
  // very member that is about to be replaced.
  std::optional<PlistDictionary> previous = cloudAccount_->uploadFolderInfo();
  // The folders built here serve only as a test that each dictionary describes a usable one; the
  // notification below carries the dictionaries themselves.
  bool fromFolder = initUploadFolderFromDictionary(previous) != nullptr;
  bool toFolder = initUploadFolderFromDictionary(uploadFolderInfo) != nullptr;
  cloudAccount_->setUploadFolderInfo(uploadFolderInfo);
  // Choosing a folder settles only the missing-folder error; another one, such as authentication,
  // stays on the account.
  if (cloudAccount_->error() && cloudAccount_->error()->errorCode() == HXCloudError::ErrorCode::missingFolder)
    cloudAccount_->setError(nullptr);
  HXCloudUserDefaults::saveCloudAccount(*cloudAccount_);
  if (tableView_) tableView_->reloadData();
  uploadSettingsFile(uploadFolderInfo);
  if (auto delegate = accountInfoDelegate()) {
    delegate->didUpdateCloudAccount(cloudAccount_);
    // The notification is posted only when the accounts screen opened this one; any other delegate
    // just gets the update call.
    if (std::dynamic_pointer_cast<HXCloudAccountsViewController>(delegate)) {
      // On a first choice moveFiles is false and fromFolder is absent. On a later one moveFiles is
      // true, but fromFolder is still left out if the earlier dictionary described no usable
      // folder, so observers must not assume that it is there.
      PlistDictionary info{{"account", cloudAccount_->toDict()}, {"moveFiles", hadFolder}};
      if (fromFolder) info["fromFolder"] = *previous;
      if (toFolder) info["toFolder"] = uploadFolderInfo;
      NSNotificationCenter::defaultCenter().postNotificationName(HXCloudSelectedUploadFolderNotification, self(), info);
    }
  }
  // Undoes the hiding by enableAutoUploadChanged, now that automatic upload has a folder.
  navigationItem().setHidesBackButtonAnimated(false, true);
  if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

namespace {

// Hears the one answer of a settings-file upload and reports a failure; keeps itself (and its
// session) alive until then.
class SettingsFileUpload : public HXCloudSessionDelegate, public std::enable_shared_from_this<SettingsFileUpload> {
 public:
  using Finished = std::function<void(const HXCloudErrorPtr& error)>;
  SettingsFileUpload(HXCloudSessionPtr session, Finished finished)
      : session_(std::move(session)), finished_(std::move(finished)) {}
  // The object must already be owned by a shared_ptr. Holding itself through self_ is deliberate,
  // as the caller keeps no reference, and it has to be set before upload() so that even an
  // immediate answer finds it in finish.
  void start(const HXCloudFilePtr& file) {
    self_ = shared_from_this();
    session_->setCloudSessionDelegate(self_);
    session_->upload(file, nullptr, true);
  }
  void cloudSessionDidUploadFile(const HXCloudSessionPtr&, const HXCloudFilePtr&) override { finish(nullptr); }
  void cloudSessionUploadFailedForFile(const HXCloudSessionPtr&, const HXCloudFilePtr&, const HXCloudErrorPtr& error) override {
    // A failure reported without an error gets a general one, because `finished_` takes null to
    // mean success.
    finish(error ? error : HXCloudError::make(HXCloudError::ErrorCode::fileUpload));
  }

 private:
  void finish(HXCloudErrorPtr error) {
    // Moving self_ out ends the self-reference and leaves it null, so a second answer stops at the
    // next line. The local pointer, then the queued block, keep the object alive until `finished_`
    // has run.
    auto keep = std::move(self_);
    if (!keep) return;
    // The callback touches the screen and may show an alert, so it runs on the main queue
    // whichever thread the answer came from.
    DispatchQueue::main()->async([keep, error] { keep->finished_(error); });
  }

  HXCloudSessionPtr session_;
  Finished finished_;
  std::shared_ptr<SettingsFileUpload> self_;
};

}  // namespace

void HXCloudAccountInfoViewController::uploadSettingsFile(const PlistDictionary& uploadFolderInfo) {
  auto json = PlistValue(uploadFolderInfo).toJSONString();
  auto file = HXCloudFile::make(kHXCloudSettingsFileName, false, false);
  file->setFileData(PlistData(json.begin(), json.end()));
  file->setMimeType(std::string(kHXCloudSettingsFileMimeType));
  // A session of its own: the screen's session answers the folder picker, and the upload's answer
  // must reach whoever reports it.
  auto session = HXCloudSessionFactory::initCloudSession(cloudAccount_);
  if (!session) session = cloudSession_;
  // Counts the uploads still under way: raised before the start and lowered once per answer,
  // whether success or failure. Two quick choices take it to 2, and their answers bring it back to
  // 0.
  settingsFileWrites_++;
  std::weak_ptr<HXCloudAccountInfoViewController> weak = self();
  // Copied out so that the failure message can still name the service after the screen has gone.
  auto service = cloudAccount_->cloudService();
  auto finished = [weak, service](const HXCloudErrorPtr& error) {
    if (auto screen = weak.lock()) screen->settingsFileWrites_--;
    if (!error) return;
    // The folder stays chosen here; only the copy kept with the service (read back by a new sign-in) is missing.
    HXCommonHelper::showTitleWithMessage(
        HXCloudString::UPLOAD_SETTINGS(),
        "The upload folder was chosen, but it could not be saved on " + displayNameForCloudService(service) + ". " +
            HXCloudFoldersViewController::messageForError(error));
  };
  // The temporary pointer ends with this statement; from then on the upload keeps itself alive
  // until it is answered.
  std::make_shared<SettingsFileUpload>(session, finished)->start(file);
}

void HXCloudAccountInfoViewController::didCancelFolderSelection(const HXCloudErrorPtr& cloudError) {
  // Only an authentication failure marks the account; a plain cancel or any other error just
  // closes the picker.
  if (cloudError && cloudError->errorCode() == HXCloudError::ErrorCode::authentication && cloudAccount_) {
    accountIsAuthorized_ = false;
    // A banner removed by an earlier sign-in is shown again.
    if (bannerView_ && tableView_ && tableView_->tableHeaderView() != bannerView_) tableView_->setTableHeaderView(bannerView_);
    // Builds the banner the first time; if one already exists, this call changes nothing.
    toggleBanner(true);
    // Stored with the account, so the failed sign-in is still known after this screen is closed.
    cloudAccount_->setError(HXCloudError::make(HXCloudError::ErrorCode::authentication));
    HXCloudUserDefaults::saveCloudAccount(*cloudAccount_);
    if (tableView_) tableView_->reloadData();
  }
  if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void HXCloudAccountInfoViewController::unlink() {
  // This local reference keeps the account alive through its removal, so it can still be handed to
  // the delegate.
  auto account = cloudSession_->cloudAccount();
  auto service = account->cloudService();
  if (service == HXCloudService::oneDrive || service == HXCloudService::oneNote) {
    // OneDrive and OneNote share one sign-in: while the other is still linked, only forget this one.
    auto saved = HXCloudUserDefaults::loadAccounts({HXCloudService::oneDrive, HXCloudService::oneNote});
    // Without the saved accounts there is no telling whether the sign-in is still shared, so
    // nothing is unlinked.
    if (!saved) return;
    long microsoft = 0;
    for (const auto& a : *saved)
      microsoft += a->cloudService() == HXCloudService::oneDrive || a->cloudService() == HXCloudService::oneNote;
    // With one OneDrive and one OneNote account the sum is 2, so only the saved entry goes and the
    // sign-in stays for the other. With a single one the sum is 1, and the full sign-out below
    // runs.
    if (microsoft == 2) {
      // Removed before the delegate hears of it, as didUnlinkAccount promises that the account is
      // already gone from the saved ones.
      HXCloudUserDefaults::removeCloudAccount(account.get());
      if (auto delegate = accountInfoDelegate()) delegate->didUnlinkAccount(account);
      return;
    }
  }
  if (tableView_) tableView_->deselectRowAtIndexPathAnimated(NSIndexPath::indexPathForRowInSection(0, 2), true);
  std::weak_ptr<HXCloudAccountInfoViewController> weak = self();
  auto session = cloudSession_;
  // The callback holds the session strongly, so the sign-out can finish after the screen and its
  // own reference are gone.
  session->removeAuthorization([weak, session](const HXCloudAccountPtr& removed, const std::optional<NSError>& error) {
    DispatchQueue::main()->async([weak, removed, error] {
      auto screen = weak.lock();
      // The alert does not need the screen, so a failed sign-out is reported even after the user
      // has left. The delegate hears nothing then, and the account still counts as linked.
      if (error) {
        HXCommonHelper::showTitleWithMessage(HXCloudString::UNLINK_ACCOUNT_ERROR(), error->localizedDescription());
        return;
      }
      if (screen)
        if (auto delegate = screen->accountInfoDelegate()) delegate->didUnlinkAccount(removed);
    });
  });
}
