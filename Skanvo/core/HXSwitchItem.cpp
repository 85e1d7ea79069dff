/*
 * Links a switch row both ways: configureCell pushes the item's state and delegate into the cell,
 * and a flip travels from the switch through the cell to the delegate. A flip leaves the item's
 * on_ as it was, so a delegate that wants the new state kept passes it to setOn().
 */
#include "Skanvo/core/HXSwitchItem.h"

#include "platform/uikit/UIClassRegistry.h"

HXSwitchCell::HXSwitchCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)), sw_(std::make_shared<UISwitch>()) {
  sw_->addTargetActionForControlEvents(
      weakTarget(),
      [this](UIControl&) {
        // The locked pointer keeps the delegate alive until the call returns.
        if (auto delegate = delegate_.lock()) delegate->switchCellDidToggle(*this);
      },
      UIControlEventValueChanged);
  setAccessoryView(sw_);
}

HXSwitchItem::HXSwitchItem(std::string text, bool switchState, std::weak_ptr<HXSwitchCellDelegate> delegate)
    : HXBasicItem(std::move(text)), on_(switchState), delegate_(std::move(delegate)) {}

std::string HXSwitchItem::cellClassForItem() {
  static const std::string name = UIClassRegistry::registerTableCell<HXSwitchCell>();
  return name;
}

void HXSwitchItem::configureCell(UITableViewCell& cell) const {
  HXBasicItem::configureCell(cell);
  auto* switchCell = dynamic_cast<HXSwitchCell*>(&cell);
  // A cell of another class keeps just the base fill.
  if (!switchCell) return;
  switchCell->setAccessoryView(switchCell->switchView());
  switchCell->sw()->setOn(on_);
  switchCell->setDelegate(delegate_);
}
