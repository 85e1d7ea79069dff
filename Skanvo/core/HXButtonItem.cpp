#include "Skanvo/core/HXButtonItem.h"

#include "platform/uikit/UIClassRegistry.h"

HXButtonCell::HXButtonCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  textLabel()->setTextAlignment(NSTextAlignment::Center);
  setAccessoryType(UITableViewCellAccessoryNone);
}

void HXButtonCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  // The title spans the content view so that its centred text sits in the middle of the row.
  CGRect label = textLabel()->frame();
  CGRect content = contentView()->bounds();
  textLabel()->setFrame(CGRectMake(content.origin.x, label.origin.y, content.size.width, label.size.height));
}

std::string HXButtonItem::cellClassForItem() {
  static const std::string name = UIClassRegistry::registerTableCell<HXButtonCell>();
  return name;
}

void HXButtonItem::pressButton() {
  auto keep = target_.lock();
  if (!keep || !selector_) return;
  selector_(*this);
}
