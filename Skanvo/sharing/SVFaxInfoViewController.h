// Skanvo/sharing/SVFaxInfoViewController.h — the screen that explains that faxing moved into the
// companion app "Skanvo Fax" and links to its store page. Shown when the companion app is not
// there to take a fax hand-off. Main queue only.
#pragma once

#include <memory>

#include "Skanvo/sharing/SVSharingManager.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIStackView.h"
#include "platform/uikit/UIViewController.h"

class SVFaxInfoViewController;
using SVFaxInfoViewControllerPtr = std::shared_ptr<SVFaxInfoViewController>;

class SVFaxInfoViewController : public UIViewController {
 public:
  // The screen as the storyboard "iPhoneStoryboard" makes it under "SVFaxInfoViewController".
  static SVFaxInfoViewControllerPtr instantiateFromStoryboard();

  void setDelegate(std::weak_ptr<SVFaxInfoControllerDelegate> d) { delegate_ = std::move(d); }
  std::weak_ptr<SVFaxInfoControllerDelegate> delegate() const { return delegate_; }

  const UIButtonPtr& installFaxButton() const { return installFaxButton_; }
  const UIButtonPtr& dismissButton() const { return dismissButton_; }
  const UILabelPtr& faxTitleLabel() const { return faxTitleLabel_; }
  const UILabelPtr& info1Label() const { return info1Label_; }
  const UILabelPtr& info2Label() const { return info2Label_; }
  const UILabelPtr& info3Label() const { return info3Label_; }
  const UILabelPtr& info4Label() const { return info4Label_; }
  const UIStackViewPtr& stackView() const { return stackView_; }
  double faxIconHeight() const { return faxIconHeight_; }

  // The companion app's store page: "itms-apps://itunes.apple.com/app/id<"fax.app_store_id">".
  static std::string storeAddress();

  void loadView() override;
  // Rounds the install button, sets the texts (and the iPad sizes) and the store badge.
  void viewDidLoad() override;
  UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyleLightContent; }

  // Opens the store page; when it opened the delegate takes the screen down, otherwise
  // "No Connection to AppStore".
  void userClickedInstallFax();
  void userClickedDismiss();

 private:
  std::weak_ptr<SVFaxInfoControllerDelegate> delegate_;
  UIButtonPtr installFaxButton_, dismissButton_;
  UILabelPtr faxTitleLabel_, info1Label_, info2Label_, info3Label_, info4Label_;
  UIStackViewPtr stackView_;
  double faxIconHeight_ = 96;
};
