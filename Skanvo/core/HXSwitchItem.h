// Skanvo/core/HXSwitchItem.h — a row with an on/off switch as its accessory.
#pragma once

#include "Skanvo/core/HXBasicItem.h"
#include "platform/uikit/UISwitch.h"

class HXSwitchCell;

// Told when the user flips a switch row. Optional.
class HXSwitchCellDelegate {
 public:
  virtual ~HXSwitchCellDelegate() = default;
  virtual void switchCellDidToggle(HXSwitchCell& cell) { (void)cell; }
};

// The cell: a switch `sw` as its accessory view; a change of the switch's value calls the
// delegate's switchCellDidToggle with the cell (a released delegate is skipped).
class HXSwitchCell : public UITableViewCell {
 public:
  HXSwitchCell(UITableViewCellStyle style, std::string reuseIdentifier);
  UISwitch* sw() const { return sw_.get(); }
  const UISwitchPtr& switchView() const { return sw_; }
  std::weak_ptr<HXSwitchCellDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HXSwitchCellDelegate> d) { delegate_ = std::move(d); }

 private:
  UISwitchPtr sw_;
  std::weak_ptr<HXSwitchCellDelegate> delegate_;
};

class HXSwitchItem : public HXBasicItem {
 public:
  using HXBasicItem::HXBasicItem;
  // The title, then the switch state and the delegate.
  HXSwitchItem(std::string text, bool switchState, std::weak_ptr<HXSwitchCellDelegate> delegate);
  // "HXSwitchCell".
  static std::string cellClassForItem();
  std::string cellClassForThisItem() const override { return cellClassForItem(); }
  // Fills the cell as the base does, puts the cell's switch back as its accessory, sets the
  // switch to on() and the cell's delegate to the item's.
  void configureCell(UITableViewCell& cell) const override;

  bool on() const { return on_; }
  void setOn(bool on) { on_ = on; }
  std::weak_ptr<HXSwitchCellDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HXSwitchCellDelegate> d) { delegate_ = std::move(d); }

 private:
  bool on_ = false;
  std::weak_ptr<HXSwitchCellDelegate> delegate_;
};
