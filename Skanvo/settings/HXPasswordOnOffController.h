// Skanvo/settings/HXPasswordOnOffController.h — the "Password Lock" screen of the settings: turns
// the app passcode on and off, changes it, and holds the switches for biometric unlocking
// ("UseTouchID") and the four-digit style ("PasswordStyle"). Every passcode entry runs through the
// passcode screen (segue "EnterPassword"); this screen keeps the result in the keychain (service
// "SVAppLockScreen", account "Skanvo") and tells its delegate that the lock went on or off.
//
// A keychain write or delete that fails is shown in an alert ("The password was not changed")
// and kept in lastKeychainError(); the rows then show what the keychain holds, and the delegate
// hears nothing. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Skanvo/settings/HXShortPasswordController.h"
#include "platform/base/PlistValue.h"
#include "platform/localauthentication/LAContext.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableViewController.h"

inline constexpr const char* kHXEnterPasswordSegue = "EnterPassword";
inline constexpr const char* kHXPasswordBasicCell = "PasswordBasic";
inline constexpr const char* kHXPasswordSwitchCell = "PasswordSwitch";

class HXPasswordOnOffController;

// Told when the app passcode was set (YES) or removed (NO).
class HXPasswordOnOffControllerDelegate {
 public:
  virtual ~HXPasswordOnOffControllerDelegate() = default;
  virtual void passwordOnOffControllerSettingDidChange(HXPasswordOnOffController& controller, bool on) = 0;
};

// One row: "label", "segue" and "enabled" (passcode rows) or "switch" (the settings key of the
// row's switch), and the callback that fills its cell.
struct HXPasswordRow {
  std::string label;
  std::optional<std::string> segue;
  std::optional<bool> enabled;
  std::optional<std::string> switchKey;
  std::function<void(UITableViewCell& cell, const HXPasswordRow& row)> block;
};

// One section of the screen.
struct HXPasswordSectionItem {
  std::optional<std::string> label;
  std::vector<HXPasswordRow> items;
};

class HXPasswordOnOffController : public UITableViewController, public HXShortPasswordControllerDelegate {
 public:
  // initCommon: asks whether biometrics can be evaluated, stores YES for "UseTouchID" (with
  // biometrics) and "PasswordStyle" when the settings hold no value, builds the rows, sets the
  // title "Password Lock" (and a 400 x 600 content size on a tablet).
  HXPasswordOnOffController();

  // Rereads the passcode from the keychain and rebuilds the sections.
  void rebuildDataSource();
  const std::vector<HXPasswordSectionItem>& sections() const { return sections_; }
  // The stored passcode; nullopt when none is set (or the keychain cannot be read).
  const std::optional<std::string>& password() const { return password_; }
  bool useBioMetrics() const { return useBioMetrics_; }
  long biometryType() const { return biometryType_; }
  // The switches, created on first use.
  UISwitchPtr passwordType();
  UISwitchPtr useTouchID();
  void userToggledPasswordType(UISwitch& sender);
  void userToggledUseTouchID(UISwitch& sender);

  std::weak_ptr<HXPasswordOnOffControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HXPasswordOnOffControllerDelegate> d) { delegate_ = std::move(d); }
  // Why the last keychain change failed (nullopt after one that worked).
  const std::optional<NSError>& lastKeychainError() const { return lastKeychainError_; }
  // The passcode screen presented now, or nullptr.
  HXShortPasswordControllerPtr presentedPasswordController() const;

  // Table.
  long numberOfSectionsInTableView(UITableView& tableView) override;
  long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
  UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool tableViewShouldHighlightRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void prepareForSegueSender(UIStoryboardSegue& segue, NSObject* sender) override;

  // Passcode screen.
  void passwordControllerDidEnterNewPassword(HXShortPasswordController& controller, const std::string& password) override;
  void passwordControllerDidVerify(HXShortPasswordController& controller) override;
  void passwordControllerDidCancel(HXShortPasswordController& controller) override;

  void viewDidLoad() override;

 private:
  void initCommon();
  void configurePasswordCell(UITableViewCell& cell, const HXPasswordRow& row);
  void configureSwitchCell(UITableViewCell& cell, const HXPasswordRow& row);
  void reportKeychainFailure(const NSError& error);

  std::vector<HXPasswordSectionItem> sections_;
  std::optional<std::string> password_;
  UISwitchPtr passwordType_;
  UISwitchPtr useTouchID_;
  bool useBioMetrics_ = false;
  long biometryType_ = LABiometryTypeNone;
  std::weak_ptr<HXPasswordOnOffControllerDelegate> delegate_;
  std::optional<NSError> lastKeychainError_;
};
using HXPasswordOnOffControllerPtr = std::shared_ptr<HXPasswordOnOffController>;
