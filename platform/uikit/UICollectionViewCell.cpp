/*
 * Builds a cell around a content view that is resized to the cell's bounds on each layout pass,
 * along with the optional backgrounds.
 */
#include "platform/uikit/UICollectionViewCell.h"

UICollectionViewCell::UICollectionViewCell(CGRect frame)
    : UICollectionReusableView(frame), contentView_(std::make_shared<UIView>(CGRectMake(0, 0, frame.size.width, frame.size.height))) {
  addSubview(contentView_);
}

void UICollectionViewCell::prepareForReuse() {
  UICollectionReusableView::prepareForReuse();
  // Written directly, so overridden setSelected and setHighlighted don't run here.
  selected_ = false;
  highlighted_ = false;
}

void UICollectionViewCell::layoutSubviews() {
  contentView_->setFrame(bounds());
  if (backgroundView_) backgroundView_->setFrame(bounds());
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(bounds());
}
