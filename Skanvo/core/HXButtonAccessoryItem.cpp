/*
 * Shows a row with a button and passes its taps to the item's delegate. Each configuration makes a
 * new button, so a reused cell calls the item it shows now.
 */
#include "Skanvo/core/HXButtonAccessoryItem.h"

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIClassRegistry.h"

std::string HXButtonAccessoryItem::cellClassForItem() {
  static const std::string name = UIClassRegistry::registerTableCell<HXButtonAccessoryCell>();
  return name;
}

void HXButtonAccessoryItem::configureCell(UITableViewCell& cell) const {
  HXBasicItem::configureCell(cell);
  auto button = std::make_shared<UIButton>(UIButtonTypeSystem, CGRectMake(0, 0, 100, 35));
  button->setTitleForState(buttonTitle_, UIControlStateNormal);
  // The item is held weakly: a reused cell's button must not keep an old row's item alive.
  std::weak_ptr<HXBasicItem> weakItem = const_cast<HXButtonAccessoryItem*>(this)->weak_from_this();
  button->addActionForControlEvents(
      [weakItem](UIControl&) {
        auto held = weakItem.lock();
        if (!held) return;
        // The cast holds because the weak pointer was taken from an item of this class.
        auto& item = static_cast<HXButtonAccessoryItem&>(*held);
        if (auto delegate = item.delegate_.lock()) delegate->buttonAccessoryItemUserClickedButton(item);
      },
      UIControlEventTouchUpInside);
  // Set after the base call, so the button replaces any customAccessory().
  cell.setAccessoryView(button);
}
