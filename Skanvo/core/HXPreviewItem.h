// Skanvo/core/HXPreviewItem.h — a row showing a picture (a page preview).
#pragma once

#include "Skanvo/core/HXBasicItem.h"

// The cell: the image view spans the content view's width and its height less 10 points,
// centred, aspect-fit.
class HXPreviewCell : public UITableViewCell {
 public:
  HXPreviewCell(UITableViewCellStyle style, std::string reuseIdentifier);
  void layoutSubviews() override;
};

class HXPreviewItem : public HXBasicItem {
 public:
  using HXBasicItem::HXBasicItem;
  // "HXPreviewCell".
  static std::string cellClassForItem();
  std::string cellClassForThisItem() const override { return cellClassForItem(); }
  // Fills the cell as the base does, then puts image() into its image view.
  void configureCell(UITableViewCell& cell) const override;

  UIImagePtr image() const { return image_; }
  void setImage(UIImagePtr image) { image_ = std::move(image); }
  // The row height the screen gives this row.
  double height() const { return height_; }
  void setHeight(double h) { height_ = h; }

 private:
  UIImagePtr image_;
  double height_ = 44;
};
