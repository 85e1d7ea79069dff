/*
 * Builds the fax information screen in code and passes its two button taps on. loadView creates
 * the views and wires the buttons, and viewDidLoad then fills in the texts, sizes and badge, so it
 * relies on loadView having run. The screen never takes itself down: both buttons end at the
 * weakly held delegate, the install button only after the store page has opened.
 */
#include "Skanvo/sharing/SVFaxInfoViewController.h"

#include "HXCommon/HXCommonHelper.h"
#include "HXCommon/HXCommonResources.h"
#include "platform/locale/NSBundle.h"
#include "platform/security/SKConfig.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"

namespace {
// The English text is both the key and the fallback, so a text without a translation appears as
// written. Rewording one in the code also changes its key, and the translations stored under the
// old wording no longer match.
std::string localized(const std::string& key) { return NSBundle::mainBundle()->localizedStringForKey(key, key, ""); }
}  // namespace

SVFaxInfoViewControllerPtr SVFaxInfoViewController::instantiateFromStoryboard() {
  auto screen = std::make_shared<SVFaxInfoViewController>();
  return screen;
}

std::string SVFaxInfoViewController::storeAddress() {
  return "itms-apps://itunes.apple.com/app/id" + SKConfig::stringForKey("fax.app_store_id", "");
}

void SVFaxInfoViewController::loadView() {
  UIViewController::loadView();
  faxTitleLabel_ = std::make_shared<UILabel>();
  faxTitleLabel_->setText("Skanvo Fax");
  info1Label_ = std::make_shared<UILabel>();
  info2Label_ = std::make_shared<UILabel>();
  info3Label_ = std::make_shared<UILabel>();
  info4Label_ = std::make_shared<UILabel>();
  installFaxButton_ = std::make_shared<UIButton>();
  dismissButton_ = std::make_shared<UIButton>();
  dismissButton_->setTitleForState(localized("Dismiss"), UIControlStateNormal);
  stackView_ = std::make_shared<UIStackView>(std::vector<UIViewPtr>{faxTitleLabel_, info1Label_, info2Label_, info3Label_,
                                                                    info4Label_, installFaxButton_, dismissButton_});
  view()->addSubview(stackView_);
  // The buttons belong to this screen and keep their handlers, so a strong pointer captured here
  // would form a cycle and the screen would never be freed.
  auto weak = std::weak_ptr<SVFaxInfoViewController>(sharedAs<SVFaxInfoViewController>());
  installFaxButton_->addTargetActionForControlEvents(weakTarget(), [weak](auto&...) {
    if (auto self = weak.lock()) self->userClickedInstallFax();
  }, UIControlEventTouchUpInside);
  dismissButton_->addTargetActionForControlEvents(weakTarget(), [weak](auto&...) {
    if (auto self = weak.lock()) self->userClickedDismiss();
  }, UIControlEventTouchUpInside);
}

void SVFaxInfoViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  installFaxButton_->layer()->setCornerRadius(8);
  // Other devices keep the default fonts and spacing and the icon height of 96 set in the class.
  if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad) {
    faxIconHeight_ = 128;
    faxTitleLabel_->setFont(UIFont::boldSystemFontOfSize(48));
    for (const auto& label : {info1Label_, info2Label_, info3Label_, info4Label_}) label->setFont(UIFont::systemFontOfSize(34));
    stackView_->setSpacing(48);
  }
  info1Label_->setText(localized("The faxing features in Skanvo Scanner have been improved and moved into a separate app called Skanvo Fax."));
  info2Label_->setText(localized("Fax PDF and Word files, import from the cloud, fax multiple documents in one fax, and more!"));
  info3Label_->setText(localized("Faxing scans from Skanvo Scanner will open Skanvo Fax automatically."));
  info4Label_->setText(localized("Your sent faxes and purchased credits will be available in Skanvo Fax."));
  if (auto imageView = installFaxButton_->imageView()) imageView->setContentMode(UIViewContentModeScaleAspectFit);
  installFaxButton_->setImageForState(HXCommonResources::imageNamed("AppStoreBadge"), UIControlStateNormal);
}

void SVFaxInfoViewController::userClickedInstallFax() {
  auto weak = std::weak_ptr<SVFaxInfoViewController>(sharedAs<SVFaxInfoViewController>());
  auto store = URL::URLWithString(storeAddress());
  // Shared by both outcomes below. The completion can arrive after the screen has been released;
  // the weak pointer then fails to lock and neither the delegate call nor the alert happens.
  auto answer = [weak](bool opened) {
    auto self = weak.lock();
    if (!self) return;
    if (opened) {
      if (auto d = self->delegate_.lock()) d->dismissFaxInfoController();
      return;
    }
    HXCommonHelper::showTitleWithMessage(localized("No Connection to AppStore"),
                                         localized("Please make sure you have an internet connection and try again."));
  };
  // An address that does not parse takes the same path as a failed open, so the user still gets
  // the alert.
  if (!store) {
    answer(false);
    return;
  }
  UIApplication::sharedApplication()->openURLOptionsCompletionHandler(*store, {}, answer);
}

void SVFaxInfoViewController::userClickedDismiss() {
  if (auto d = delegate_.lock()) d->dismissFaxInfoController();
}
