#include "Skanvo/browser/HXDocumentPasswordController.h"

#include <openssl/crypto.h>

#include <vector>

#include "platform/graphics/UIFont.h"
#include "platform/uikit/AudioServices.h"
#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/CALayer.h"

namespace {

// The system sound that vibrates the device.
constexpr SystemSoundID kVibrate = 4095;

bool samePassword(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

HXDocumentPasswordController::HXDocumentPasswordController()
    : label_(std::make_shared<UILabel>()), field_(std::make_shared<UITextField>()) {
  setModalPresentationStyle(UIModalPresentationFormSheet);
  setEdgesForExtendedLayout(UIRectEdgeNone);
}

void HXDocumentPasswordController::viewDidLoad() {
  UIViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor::redColor());
  std::weak_ptr<HXDocumentPasswordController> weak = sharedAs<HXDocumentPasswordController>();
  navigationItem().setLeftBarButtonItem(UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemCancel, [weak](UIBarButtonItem&) {
    if (auto self = weak.lock()) self->dismiss();
  }));
  navigationItem().setRightBarButtonItem(UIBarButtonItem::itemWithSystemItem(UIBarButtonSystemItemDone, [weak](UIBarButtonItem&) {
    if (auto self = weak.lock()) self->checkPassword();
  }));

  label_->setBackgroundColor(UIColor::clearColor());
  label_->setTextColor(UIColor::whiteColor());
  label_->setFont(UIFont::boldSystemFontOfSize(18));
  label_->setText("This file is password-protected.");
  label_->setTextAlignment(NSTextAlignment::Center);
  label_->setNumberOfLines(0);
  view()->addSubview(label_);

  field_->setDelegate(sharedAs<HXDocumentPasswordController>());
  field_->setPlaceholder("Enter password");
  field_->setTextAlignment(NSTextAlignment::Left);
  field_->setSecureTextEntry(true);
  field_->setTextColor(UIColor::darkGrayColor());
  field_->setBackgroundColor(UIColor::whiteColor());
  field_->layer()->setCornerRadius(5);
  field_->layer()->setBorderWidth(1);
  field_->setLeftView(std::make_shared<UIView>(CGRectMake(0, 0, 5, 28)));
  field_->setLeftViewMode(UITextFieldViewModeAlways);
  view()->addSubview(field_);
  field_->becomeFirstResponder();
}

bool HXDocumentPasswordController::textFieldShouldReturn(UITextField&) {
  checkPassword();
  return true;
}

void HXDocumentPasswordController::checkPassword() {
  const std::string typed = field_->text();
  if (samePassword(typed, documentPassword_)) {
    if (auto d = delegate_.lock()) d->passwordControllerDidFinishWithPassword(*this, typed);
    return;
  }
  AudioServicesPlaySystemSound(kVibrate);
  field_->setText("");
  // The shake: eight times from the centre to 5 % of the width left, then right, in 0.5 s.
  const CGPoint c = field_->center();
  const double dx = field_->bounds().size.width * 0.05;
  std::vector<CGPoint> path{c};
  for (int i = 0; i < 8; ++i) {
    path.push_back(CGPointMake(c.x - dx, c.y));
    path.push_back(CGPointMake(c.x + dx, c.y));
  }
  path.push_back(c);
  auto shake = CABasicAnimation::animationWithKeyPath("position");
  shake->setToValue(path);
  shake->setDuration(0.5);
  field_->layer()->addAnimationForKey(shake, "position");
}

void HXDocumentPasswordController::dismiss() {
  if (auto d = delegate_.lock()) d->passwordControllerDidFail(*this);
}
