/*
 * Fills table cells from row items. Cells are reused, so each setting is written even when it is
 * the default or null; otherwise a value from an earlier row would remain.
 */
#include "Skanvo/core/HXBasicItem.h"

#include "platform/uikit/UIClassRegistry.h"

UIFont HXItemTitleFont(double size) {
  if (auto font = UIFont::fontWithNameSize("OpenSans-Semibold", size)) return *font;
  return UIFont::systemFontOfSize(size);
}

HXBasicItem::HXBasicItem(std::string text) : text_(std::move(text)) {}

std::string HXBasicItem::cellClassForItem() {
  static const std::string name = UIClassRegistry::registerTableCell<UITableViewCell>();
  return name;
}

void HXBasicItem::configureCell(UITableViewCell& cell) const {
  cell.textLabel()->setFont(HXItemTitleFont(fontSize_));
  cell.textLabel()->setText(text_);
  cell.setAccessoryType(accessoryType_);
  cell.setAccessoryView(customAccessory_);
  cell.setSeparatorInset(UIEdgeInsetsZero);
}

void HXBasicImageItem::configureCell(UITableViewCell& cell) const {
  HXBasicItem::configureCell(cell);
  // A null image is set too, which clears one left by an earlier row.
  cell.imageView()->setImage(image_);
}
