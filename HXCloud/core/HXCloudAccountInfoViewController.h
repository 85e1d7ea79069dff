// HXCloud/core/HXCloudAccountInfoViewController.h — the settings screen of one linked account:
// its display name, the automatic-upload switch, the upload folder, the Wi-Fi-only switch and the
// unlink button. Every change is saved at once, told to the delegate, and the automatic-upload
// switch is announced with "HXCloudAutoUploadFlagChangedNotification". Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "HXCloud/core/HXCloudAccountInfoDelegate.h"
#include "HXCloud/core/HXCloudFoldersViewController.h"
#include "HXCloud/core/HXCloudSession.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

// userInfo: "autoUploadEnabled" (bool) and "account" (the saved account's dictionary).
inline constexpr const char* HXCloudAutoUploadFlagChangedNotification = "HXCloudAutoUploadFlagChangedNotification";
// Posted on the main thread when an upload folder was chosen with the linked-accounts screen as
// delegate. userInfo: "account" (the saved account's dictionary, new folder included);
// "fromFolder" and "toFolder": the previous and the new upload-folder info dictionaries, each only
// when it names a whole folder (initUploadFolderFromDictionary gives the folder record back);
// "moveFiles" (bool): whether the account had an upload folder before this choice.
inline constexpr const char* HXCloudSelectedUploadFolderNotification = "HXCloudSelectedUploadFolderNotification";

class HXCloudAccountInfoViewController : public UIViewController,
                                         public UITableViewDataSource,
                                         public UITableViewDelegate,
                                         public HXCloudFoldersDelegate {
 public:
  static constexpr long NUM_OF_SECTIONS = 3;
  static constexpr long ROWS_IN_UPLOAD_SETTINGS_SECTION = 3;
  static constexpr long ENABLE_AUTO_UPLOAD_ROW = 0;
  static constexpr long DEFAULT_UPLOAD_FOLDER_ROW = 1;
  static constexpr long ONLY_WIFI_UPLOAD_ROW = 2;
  static constexpr const char* DEFAULT_CELL_ID = "DefaultCell";
  static constexpr const char* TEXTFIELD_CELL_ID = "TextFieldCell";
  static constexpr const char* BUTTON_CELL_ID = "ButtonCell";
  static constexpr const char* SWITCH_CELL_ID = "SwitchCell";

  // The screen of the saved account of `serviceType` ("dropbox" …) whose e-mail is exactly
  // `email`, with a new session; nullptr when the type names no service, no such account is saved
  // or no session can be made.
  static std::shared_ptr<HXCloudAccountInfoViewController> initAccountInfoViewController(
      const std::string& email, const std::string& serviceType, const std::shared_ptr<HXCloudAccountInfoDelegate>& delegate);

  std::shared_ptr<HXCloudAccountInfoDelegate> accountInfoDelegate() const { return delegate_.lock(); }
  void setAccountInfoDelegate(const std::shared_ptr<HXCloudAccountInfoDelegate>& d) { delegate_ = d; }
  // nullopt: unknown. Only false shows the banner when the view loads.
  std::optional<bool> accountIsAuthorized() const { return accountIsAuthorized_; }
  void setAccountIsAuthorized(std::optional<bool> v) { accountIsAuthorized_ = v; }
  UITableView* tableView() const { return tableView_.get(); }
  UITextField* accountTextField() const { return accountTextField_; }
  UIViewPtr bannerView() const { return bannerView_; }
  const HXCloudSessionPtr& cloudSession() const { return cloudSession_; }
  void setCloudSession(HXCloudSessionPtr s) { cloudSession_ = std::move(s); }
  const HXCloudAccountPtr& cloudAccount() const { return cloudAccount_; }
  void setCloudAccount(HXCloudAccountPtr a) { cloudAccount_ = std::move(a); }

  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

  // "/<service name><path>" of the upload folder, or " " when none is chosen.
  std::string getUploadFolderPath() const;
  void toggleBanner(bool shouldShow);
  void useWifiUploadChanged(UISwitch& sender);
  void enableAutoUploadChanged(UISwitch& sender);
  void authorizeAccount();

  // Table.
  long numberOfSectionsInTableView(UITableView& tableView) override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(UITableView& tableView, long section) override;
  bool tableViewShouldHighlightRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  // Folder picker: the account takes the folder (saved, also as the service's settings file; a
  // settings file the service refuses is reported in an alert) and the picker is popped.
  void didSelectUploadFolder(const PlistDictionary& uploadFolderInfo, const HXCloudAccountPtr& account) override;
  // An "authentication" failure marks the account and shows the sign-in banner; then the picker
  // is popped.
  void didCancelFolderSelection(const HXCloudErrorPtr& cloudError) override;
  // Whether a settings file sent by this screen has not answered yet.
  bool isWritingSettingsFile() const { return settingsFileWrites_ > 0; }

 private:
  std::shared_ptr<HXCloudAccountInfoViewController> self() { return std::static_pointer_cast<HXCloudAccountInfoViewController>(shared_from_this()); }
  // The screen needs its account and session; without them it shows nothing rather than stopping.
  bool ready() const { return cloudAccount_ && cloudSession_; }
  bool isOneNote() const;
  void unlink();
  void openFolderPicker();
  void uploadSettingsFile(const PlistDictionary& uploadFolderInfo);

  std::weak_ptr<HXCloudAccountInfoDelegate> delegate_;
  std::optional<bool> accountIsAuthorized_;
  std::shared_ptr<UITableView> tableView_;
  UITextField* accountTextField_ = nullptr;
  UITableViewCellPtr nameCell_;  // keeps accountTextField_ alive
  UIViewPtr bannerView_;
  HXCloudSessionPtr cloudSession_;
  HXCloudAccountPtr cloudAccount_;
  int settingsFileWrites_ = 0;
};
