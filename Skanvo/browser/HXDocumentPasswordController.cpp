/*
 * Runs the password prompt: viewDidLoad builds the bar buttons, label and field, and Done or
 * Return leads to checkPassword. A match goes to the delegate with the typed text; a mismatch
 * stays on screen with the field emptied for another try. Cancel reports failure to the same
 * delegate. The controller never closes itself, and because the delegate is held weakly, either
 * report is dropped once the delegate is gone.
 */
#include "Skanvo/browser/HXDocumentPasswordController.h"

#include <openssl/crypto.h>

#include <vector>

#include "platform/graphics/UIFont.h"
#include "platform/uikit/AudioServices.h"
#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSLayoutConstraint.h"

namespace {

// The system sound that vibrates the device.
constexpr SystemSoundID kVibrate = 4095;

constexpr double kLabelTop = 40, kLabelWidth = 300, kFieldGap = 20, kFieldWidth = 200, kFieldHeight = 28;

// The sizes must match first, since CRYPTO_memcmp reads the same number of bytes from both. Its
// running time does not depend on where the first difference lies.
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
  // The buttons belong to this controller's navigation item, so a strong pointer in their handlers
  // would keep the controller alive in a cycle.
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
  // Zero means no limit on lines, so longer text wraps and layOutLabelAndField measures the taller
  // label.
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
  // An empty view 5 points wide, always shown, keeps the text off the field's left border.
  field_->setLeftView(std::make_shared<UIView>(CGRectMake(0, 0, 5, 28)));
  field_->setLeftViewMode(UITextFieldViewModeAlways);
  // No bar above the keyboard: Done and Return are the only ways on.
  field_->setInputAccessoryView(std::make_shared<UIView>());
  view()->addSubview(field_);

  // The label a fixed width under the top, the field centred under it.
  label_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Otherwise the autoresizing masks would become constraints too and conflict with those below.
  field_->setTranslatesAutoresizingMaskIntoConstraints(false);
  UIView* root = view();
  NSLayoutConstraint::activateConstraints({
      label_->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor()),
      label_->topAnchor().constraintEqualToAnchorConstant(root->topAnchor(), kLabelTop),
      label_->widthAnchor().constraintEqualToConstant(kLabelWidth),
      field_->topAnchor().constraintEqualToAnchorConstant(label_->bottomAnchor(), kFieldGap),
      field_->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor()),
      field_->widthAnchor().constraintEqualToConstant(kFieldWidth),
      field_->heightAnchor().constraintEqualToConstant(kFieldHeight),
  });
  layOutLabelAndField();
  field_->becomeFirstResponder();
}

void HXDocumentPasswordController::viewDidLayoutSubviews() {
  UIViewController::viewDidLayoutSubviews();
  layOutLabelAndField();
}

// Mirrors the constraints in viewDidLoad, so a change to one needs the same change in the other.
// In a view 600 wide midX is 300, giving the label x = 150 and the field x = 200; a label 22 high
// puts the field's top at 40 + 22 + 20 = 82.
void HXDocumentPasswordController::layOutLabelAndField() {
  // Constraints are kept as data; the frames they describe are set here.
  const double midX = CGRectGetMidX(view()->bounds());
  const double labelHeight = label_->sizeThatFits(CGSizeMake(kLabelWidth, 10000)).height;
  label_->setFrame(CGRectMake(midX - kLabelWidth / 2, kLabelTop, kLabelWidth, labelHeight));
  field_->setFrame(CGRectMake(midX - kFieldWidth / 2, kLabelTop + labelHeight + kFieldGap, kFieldWidth, kFieldHeight));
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
  // At the field's width of 200 this is 10 points; the path then holds 1 + 8 × 2 + 1 = 18 points
  // and ends where it began.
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
