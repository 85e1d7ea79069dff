// HXCamera/PaddingLabel.cpp — see PaddingLabel.h.
#include "HXCamera/PaddingLabel.h"

// Widens a label by four insets: the reported size grows by them and the text rectangle shrinks by
// the same amounts, so a label laid out at its own size leaves the text exactly the room it asked
// for.
PaddingLabel::PaddingLabel(CGFloat topInset, CGFloat bottomInset, CGFloat leftInset, CGFloat rightInset)
    : UILabel(CGRectZero), topInset_(topInset), bottomInset_(bottomInset), leftInset_(leftInset), rightInset_(rightInset) {}

void PaddingLabel::setTopInset(CGFloat v) {
  // The insets are part of the intrinsic size, so each setter invalidates it to have layout
  // measure the label again.
  topInset_ = v;
  invalidateIntrinsicContentSize();
}
void PaddingLabel::setBottomInset(CGFloat v) {
  bottomInset_ = v;
  invalidateIntrinsicContentSize();
}
void PaddingLabel::setLeftInset(CGFloat v) {
  leftInset_ = v;
  invalidateIntrinsicContentSize();
}
void PaddingLabel::setRightInset(CGFloat v) {
  rightInset_ = v;
  invalidateIntrinsicContentSize();
}

void PaddingLabel::drawTextInRect(CGRect rect) const {
  // With 4 at top and bottom and 8 at left and right, a 100 by 20 text reports 116 by 28; drawing
  // in that rectangle at the origin puts the text at (8, 4) with 100 by 20 again.
  CGRect inset = CGRectMake(rect.origin.x + leftInset_, rect.origin.y + topInset_,
                            rect.size.width - (leftInset_ + rightInset_), rect.size.height - (topInset_ + bottomInset_));
  UILabel::drawTextInRect(inset);
}

CGSize PaddingLabel::intrinsicContentSize() const {
  CGSize size = UILabel::intrinsicContentSize();
  return CGSizeMake(size.width + leftInset_ + rightInset_, size.height + topInset_ + bottomInset_);
}
