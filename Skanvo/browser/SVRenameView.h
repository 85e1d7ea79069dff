// Skanvo/browser/SVRenameView.h — the full-screen overlay in which a document is renamed: the
// tile's preview lifted above a text field holding the current name.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIView.h"

class SVRenameView;

// All three are asked only of a delegate that still exists.
class SVRenameViewDelegate {
 public:
  virtual ~SVRenameViewDelegate() = default;
  virtual bool renameViewShouldReturnWithText(SVRenameView& view, const std::string& text) = 0;
  virtual void renameViewDidFinishWithText(SVRenameView& view, const std::string& text) = 0;
  virtual void renameViewDidCancel(SVRenameView& view) = 0;
};

// Use on the main queue; make with std::make_shared (the field's delegate is the view).
class SVRenameView : public UIView, public UITextFieldDelegate {
 public:
  // Autoresizing width and height, user interaction on, tag 123, one tap recogniser ending the
  // editing.
  explicit SVRenameView(CGRect frame);

  UIImageView* renamePreview();
  // Centred text, 250 × 30 (500 × 30 on iPad) at the middle of the bottom edge, alpha 0, white,
  // clear button while editing, corner radius 5.
  UITextField* renameField();
  bool isVisible() const { return isVisible_; }
  UIImagePtr previewImage() const { return previewImage_; }
  void setPreviewImage(UIImagePtr image) { previewImage_ = std::move(image); }
  CGPoint previewStartCenter() const { return previewStartCenter_; }
  void setPreviewStartCenter(CGPoint center);
  CGRect previewStartBounds() const { return previewStartBounds_; }
  void setPreviewStartBounds(CGRect bounds);
  const std::string& currentName() const { return currentName_; }
  void setCurrentName(std::string name);
  const NSIndexPath& itemIndexPath() const { return itemIndexPath_; }
  void setItemIndexPath(NSIndexPath path) { itemIndexPath_ = path; }
  std::shared_ptr<SVRenameViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SVRenameViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // The open positions: gap = (H/2 − 10 − (f + p)) / 3; preview at (W/2, gap + p/2 + 10), field
  // at (W/2, H/2 + 10 − f/2 − gap), field alpha 1.
  void setOpenAnimations();
  void showView() { isVisible_ = true; }
  // The preview back onto the tile; the field to (W/2, H), alpha 0.
  void setCloseAnimationsToBoundsAndCenter(CGRect bounds, CGPoint center);
  bool becomeFirstResponder() override;
  void configureBoundsAndCenter();
  void layoutSubviews() override;
  void userTappedBack();

  bool textFieldShouldReturn(UITextField& field) override;
  // Empty: refused silently; unchanged: allowed; else as the delegate decides (a refusal shows
  // "Cannot use this name. Please choose a different one.").
  bool textFieldShouldEndEditing(UITextField& field) override;
  void textFieldDidEndEditing(UITextField& field) override;

 private:
  UIImageViewPtr renamePreview_;
  UITextFieldPtr renameField_;
  bool isVisible_ = false;
  UIImagePtr previewImage_;
  CGPoint previewStartCenter_ = CGPointZero;
  CGRect previewStartBounds_ = CGRectZero;
  std::string currentName_;
  NSIndexPath itemIndexPath_;
  std::weak_ptr<SVRenameViewDelegate> delegate_;
};
