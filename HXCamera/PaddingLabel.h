// HXCamera/PaddingLabel.h — a label that keeps a margin between its text and its edges.
#pragma once

#include "platform/uikit/UILabel.h"

class PaddingLabel : public UILabel {
 public:
  // A label with a zero frame and the given insets (top, bottom, left, right).
  PaddingLabel(CGFloat topInset, CGFloat bottomInset, CGFloat leftInset, CGFloat rightInset);

  virtual CGFloat topInset() const { return topInset_; }
  virtual void setTopInset(CGFloat v);
  virtual CGFloat bottomInset() const { return bottomInset_; }
  virtual void setBottomInset(CGFloat v);
  virtual CGFloat leftInset() const { return leftInset_; }
  virtual void setLeftInset(CGFloat v);
  virtual CGFloat rightInset() const { return rightInset_; }
  virtual void setRightInset(CGFloat v);

  // Draws the text inside `rect` shrunk by the insets.
  void drawTextInRect(CGRect rect) const override;
  // The label's own size plus the insets on each axis.
  CGSize intrinsicContentSize() const override;

 private:
  CGFloat topInset_;
  CGFloat bottomInset_;
  CGFloat leftInset_;
  CGFloat rightInset_;
};
