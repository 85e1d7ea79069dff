/*
 * Shows a picture in a table row: the item hands its image to the cell in configureCell, and the
 * cell sizes the image view again after each base layout.
 */
#include "Skanvo/core/HXPreviewItem.h"

#include "platform/uikit/UIClassRegistry.h"

HXPreviewCell::HXPreviewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  imageView()->setContentMode(UIViewContentModeScaleAspectFit);
}

void HXPreviewCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  CGRect content = contentView()->bounds();
  imageView()->setContentMode(UIViewContentModeScaleAspectFit);
  // A content view of 320 by 44 gives an image view of 320 by 34, which centring leaves with 5
  // points above and below.
  imageView()->setBounds(CGRectMake(0, 0, content.size.width, content.size.height - 10));
  imageView()->setCenter({CGRectGetMidX(content), CGRectGetMidY(content)});
}

std::string HXPreviewItem::cellClassForItem() {
  static const std::string name = UIClassRegistry::registerTableCell<HXPreviewCell>();
  return name;
}

void HXPreviewItem::configureCell(UITableViewCell& cell) const {
  HXBasicItem::configureCell(cell);
  cell.imageView()->setImage(image_);
}
