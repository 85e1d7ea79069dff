// HXCloud/core/HXCloudButtonCell.h — a table row that reads like a button: one title centred both
// ways in the whole cell (also when the cell has an accessory). Sets no font or colour.
#pragma once

#include <memory>

#include "platform/uikit/UITableViewCell.h"

class HXCloudButtonCell : public UITableViewCell {
 public:
  HXCloudButtonCell(UITableViewCellStyle style = UITableViewCellStyle::Default, std::string reuseIdentifier = {});
  // Set up at construction and always present afterwards.
  UILabel* titleLabel() const { return titleLabel_.get(); }

 private:
  std::shared_ptr<UILabel> titleLabel_;
};
