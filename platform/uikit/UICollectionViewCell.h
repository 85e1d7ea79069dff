// platform/uikit/UICollectionViewCell.h — reusable views of a collection view: the base
// (headers, footers) and the item cell with its content view and selection state.
#pragma once

#include <string>

#include "platform/uikit/UIView.h"

struct UICollectionViewLayoutAttributes;
class UICollectionReusableView;
class UICollectionViewCell;
using UICollectionReusableViewPtr = std::shared_ptr<UICollectionReusableView>;
using UICollectionViewCellPtr = std::shared_ptr<UICollectionViewCell>;

class UICollectionReusableView : public UIView {
 public:
  explicit UICollectionReusableView(CGRect frame = CGRectZero) : UIView(frame) {}
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Called before a reused view is handed out again; subclasses reset their state (calling the base).
  virtual void prepareForReuse() {}
  // Called by the collection view each time it places the view with the layout's attributes
  // (after the frame is set).
  virtual void applyLayoutAttributes(const UICollectionViewLayoutAttributes& attributes) {
    (void)attributes;
  }

 private:
  friend class UICollectionView;
  std::string reuseIdentifier_;
};

class UICollectionViewCell : public UICollectionReusableView {
 public:
  explicit UICollectionViewCell(CGRect frame = CGRectZero);
  // Holds the cell's content and always fills the cell.
  UIView* contentView() const { return contentView_.get(); }
  UIViewPtr backgroundView() const { return backgroundView_; }
  void setBackgroundView(UIViewPtr v) { backgroundView_ = std::move(v); }
  UIViewPtr selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(UIViewPtr v) { selectedBackgroundView_ = std::move(v); }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s) { selected_ = s; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h) { highlighted_ = h; }
  // Clears selection and highlight.
  void prepareForReuse() override;
  void layoutSubviews() override;

 private:
  UIViewPtr contentView_;
  UIViewPtr backgroundView_;
  UIViewPtr selectedBackgroundView_;
  bool selected_ = false;
  bool highlighted_ = false;
};
