// HXCloud/core/HXCloudTextFieldCell.h — a table row with an editable text field, optionally with a
// title in the left third of the row (the field then right-aligned in the rest); 15-point outer
// margins. Sets no font or colour.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITextField.h"

class HXCloudTextFieldCell : public UITableViewCell {
 public:
  // Untitled, as a table makes it for a registered class.
  HXCloudTextFieldCell(UITableViewCellStyle style = UITableViewCellStyle::Default, std::string reuseIdentifier = {});
  // Titled: the default style and an empty reuse identifier.
  explicit HXCloudTextFieldCell(const std::string& title);

  UITextField* textField() const { return textField_.get(); }
  // Only in a titled cell.
  UILabel* titleLabel() const { return titleLabel_.get(); }

 private:
  void setupView(const std::optional<std::string>& titleString);
  std::shared_ptr<UITextField> textField_;
  std::shared_ptr<UILabel> titleLabel_;
};
