// Skanvo/core/HXButtonItem.h — a row that acts as a button: a centred title and an action.
#pragma once

#include <functional>

#include "Skanvo/core/HXBasicItem.h"

// The cell: title centred, no accessory.
class HXButtonCell : public UITableViewCell {
 public:
  HXButtonCell(UITableViewCellStyle style, std::string reuseIdentifier);
  void layoutSubviews() override;
};

class HXButtonItem : public HXBasicItem {
 public:
  using Selector = std::function<void(HXButtonItem& item)>;
  using HXBasicItem::HXBasicItem;
  // "HXButtonCell".
  static std::string cellClassForItem();
  std::string cellClassForThisItem() const override { return cellClassForItem(); }

  // The object the action belongs to, held weakly, and the action (the selector performed on it
  // with the item as argument).
  void setTarget(std::weak_ptr<const void> target) { target_ = std::move(target); }
  std::weak_ptr<const void> target() const { return target_; }
  void setSelector(Selector selector) { selector_ = std::move(selector); }

  // Performs the selector with this item while the target lives; nothing when the target was
  // released or never set, or there is no selector.
  void pressButton();

 private:
  std::weak_ptr<const void> target_;
  Selector selector_;
};
