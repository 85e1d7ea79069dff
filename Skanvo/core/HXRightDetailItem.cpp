/*
 * Fills rows that carry a detail text, in a chain: the base item first, then the detail label,
 * then the image for HXRightDetailImageItem, which inherits the cell class of HXRightDetailItem.
 */
#include "Skanvo/core/HXRightDetailItem.h"

#include "platform/uikit/UIClassRegistry.h"

HXRightDetailCell::HXRightDetailCell(UITableViewCellStyle, std::string reuseIdentifier)
    : UITableViewCell(UITableViewCellStyleValue1, std::move(reuseIdentifier)) {}

std::string HXRightDetailItem::cellClassForItem() {
  static const std::string name = UIClassRegistry::registerTableCell<HXRightDetailCell>();
  return name;
}

void HXRightDetailItem::configureCell(UITableViewCell& cell) const {
  HXBasicItem::configureCell(cell);
  // Cells of some styles have no detail label, so it is checked before use.
  if (UILabel* detail = cell.detailTextLabel()) {
    detail->setFont(HXItemTitleFont(14));
    detail->setText(subtitle_);
    if (subtitleColor_) detail->setTextColor(*subtitleColor_);
  }
}

void HXRightDetailImageItem::configureCell(UITableViewCell& cell) const {
  HXRightDetailItem::configureCell(cell);
  cell.imageView()->setImage(image_);
}
