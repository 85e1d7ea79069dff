// Skanvo/core/HXButtonAccessoryItem.h — a row with a titled button as its accessory.
#pragma once

#include "Skanvo/core/HXBasicItem.h"

class HXButtonAccessoryItem;

// Told when the user taps the row's button. Optional.
class HXButtonAccessoryItemDelegate {
 public:
  virtual ~HXButtonAccessoryItemDelegate() = default;
  virtual void buttonAccessoryItemUserClickedButton(HXButtonAccessoryItem& item) { (void)item; }
};

// The cell (no behaviour of its own).
class HXButtonAccessoryCell : public UITableViewCell {
 public:
  HXButtonAccessoryCell(UITableViewCellStyle style, std::string reuseIdentifier)
      : UITableViewCell(style, std::move(reuseIdentifier)) {}
};

class HXButtonAccessoryItem : public HXBasicItem {
 public:
  using HXBasicItem::HXBasicItem;
  // "HXButtonAccessoryCell".
  static std::string cellClassForItem();
  std::string cellClassForThisItem() const override { return cellClassForItem(); }
  // Fills the cell as the base does, then makes a system button of 100 × 35 points titled
  // buttonTitle() its accessory view; a tap calls the delegate's
  // buttonAccessoryItemUserClickedButton with this item (nothing once item or delegate is gone).
  void configureCell(UITableViewCell& cell) const override;

  const std::string& buttonTitle() const { return buttonTitle_; }
  void setButtonTitle(std::string t) { buttonTitle_ = std::move(t); }
  long price() const { return price_; }
  void setPrice(long p) { price_ = p; }
  std::weak_ptr<HXButtonAccessoryItemDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HXButtonAccessoryItemDelegate> d) { delegate_ = std::move(d); }

 private:
  std::string buttonTitle_;
  long price_ = 0;
  std::weak_ptr<HXButtonAccessoryItemDelegate> delegate_;
};
