/*
 * Builds its two subviews, the preview image and the name field, on first use from the stored
 * image, start geometry and name. The opening and closing methods only assign target positions and
 * alpha, so any animation around them is the caller's. A tap on the view and the return key both
 * resign the field, which passes through textFieldShouldEndEditing and then
 * textFieldDidEndEditing, where the delegate learns the outcome.
 */
#include "Skanvo/browser/SVRenameView.h"

#include "HXCommon/HXCommonHelper.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIGestureRecognizer.h"

namespace {

constexpr long kRenameViewTag = 123;

// The key doubles as the fallback value, so a missing translation shows the English text.
std::string localized(const std::string& key) { return NSBundle::mainBundle()->localizedStringForKey(key, key, ""); }

}  // namespace

SVRenameView::SVRenameView(CGRect frame) : UIView(frame) {
  setAutoresizingMask(UIViewAutoresizing(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
  setUserInteractionEnabled(true);
  setTag(kRenameViewTag);
  auto tap = std::make_shared<UITapGestureRecognizer>();
  // Captures a bare this because no shared_ptr to the view exists yet inside the constructor.
  tap->addAction([this](UIGestureRecognizer&) { userTappedBack(); });
  addGestureRecognizer(tap);
}

// The image is read once, at creation, so setPreviewImage must come before the first call,
// including the indirect ones through the start-geometry setters.
UIImageView* SVRenameView::renamePreview() {
  if (!renamePreview_) {
    renamePreview_ = std::make_shared<UIImageView>(previewImage_);
    renamePreview_->setContentMode(UIViewContentModeScaleAspectFit);
    renamePreview_->setBounds(previewStartBounds_);
    renamePreview_->setCenter(previewStartCenter_);
    addSubview(renamePreview_);
  }
  return renamePreview_.get();
}

UITextField* SVRenameView::renameField() {
  if (!renameField_) {
    renameField_ = std::make_shared<UITextField>();
    renameField_->setTextAlignment(NSTextAlignment::Center);
    const bool pad = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    renameField_->setBounds(CGRectMake(0, 0, pad ? 500 : 250, 30));
    renameField_->setCenter(CGPointMake(bounds().size.width / 2, bounds().size.height));
    renameField_->setAlpha(0);
    renameField_->setBackgroundColor(UIColor::whiteColor());
    renameField_->setText(currentName_);
    renameField_->setTextColor(UIColor::darkGrayColor());
    // sharedAs needs a view already owned by a shared_ptr, so the field cannot be created from the
    // constructor.
    renameField_->setDelegate(std::static_pointer_cast<UITextFieldDelegate>(sharedAs<SVRenameView>()));
    renameField_->setClearButtonMode(UITextFieldViewModeWhileEditing);
    renameField_->setClipsToBounds(true);
    renameField_->layer()->setCornerRadius(5);
    addSubview(renameField_);
  }
  return renameField_.get();
}

void SVRenameView::setPreviewStartCenter(CGPoint center) {
  previewStartCenter_ = center;
  configureBoundsAndCenter();
}

void SVRenameView::setPreviewStartBounds(CGRect bounds) {
  previewStartBounds_ = bounds;
  configureBoundsAndCenter();
}

// Replaces whatever is typed in the field, and becomes the name that both end-of-editing methods
// compare against.
void SVRenameView::setCurrentName(std::string name) {
  currentName_ = std::move(name);
  renameField()->setText(currentName_);
}

void SVRenameView::configureBoundsAndCenter() {
  renamePreview()->setBounds(previewStartBounds_);
  renamePreview()->setCenter(previewStartCenter_);
}

void SVRenameView::setOpenAnimations() {
  const double width = bounds().size.width, height = bounds().size.height;
  const double field = renameField()->bounds().size.height, preview = renamePreview()->bounds().size.height;
  // With height 800, preview 210 and field 30, gap is (390 - 240) / 3 = 50: the preview is centred
  // at y 165 and the field at 345, both in the upper half.
  const double gap = (height / 2 - 10 - (field + preview)) / 3;
  renamePreview()->setCenter(CGPointMake(width / 2, gap + preview / 2 + 10));
  renameField()->setCenter(CGPointMake(width / 2, height / 2 + 10 - field / 2 - gap));
  renameField()->setAlpha(1);
}

void SVRenameView::setCloseAnimationsToBoundsAndCenter(CGRect bounds, CGPoint center) {
  renamePreview()->setBounds(bounds);
  renamePreview()->setCenter(center);
  // The parameter bounds hides the method of that name, hence this->.
  renameField()->setCenter(CGPointMake(this->bounds().size.width / 2, this->bounds().size.height));
  renameField()->setAlpha(0);
}

bool SVRenameView::becomeFirstResponder() { return renameField()->becomeFirstResponder(); }

void SVRenameView::layoutSubviews() {
  UIView::layoutSubviews();
  // Until showView() is called, layout passes leave the start and opening positions untouched.
  if (!isVisible_) return;
  const double width = bounds().size.width, height = bounds().size.height;
  const double field = renameField()->bounds().size.height, preview = renamePreview()->bounds().size.height;
  const double gap = (height - 40 - (field + preview)) / 3;
  renamePreview()->setCenter(CGPointMake(width / 2, gap + preview / 2));
  renameField()->setCenter(CGPointMake(width / 2, height / 2 - field / 2 - gap));
}

// The field may refuse to resign, so a tap with an empty or rejected name leaves editing on.
void SVRenameView::userTappedBack() { renameField()->resignFirstResponder(); }

bool SVRenameView::textFieldShouldReturn(UITextField& field) {
  field.resignFirstResponder();
  return false;
}

bool SVRenameView::textFieldShouldEndEditing(UITextField& field) {
  const std::string& text = field.text();
  if (text.empty()) return false;
  // Tested before the delegate is asked, so a document's own name is never refused as already
  // taken.
  if (text == currentName_) return true;
  auto delegate = delegate_.lock();
  if (delegate && !delegate->renameViewShouldReturnWithText(*this, text)) {
    HXCommonHelper::showTitleWithMessage("", localized("Cannot use this name. Please choose a different one."));
    return false;
  }
  return true;
}

void SVRenameView::textFieldDidEndEditing(UITextField& field) {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  // If the name was "A", ending with "A" reports a cancel and ending with "B" reports a finish;
  // currentName_ itself stays "A".
  if (field.text() == currentName_) delegate->renameViewDidCancel(*this);
  else delegate->renameViewDidFinishWithText(*this, field.text());
}
