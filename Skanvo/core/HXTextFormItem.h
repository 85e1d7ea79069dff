// Skanvo/core/HXTextFormItem.h — a form row: a title on the left and a text field on the right.
#pragma once

#include "Skanvo/core/HXBasicItem.h"
#include "platform/uikit/UITextField.h"

// The cell: a text field in the content view (not cleared when editing begins, right-aligned,
// return key "done", content vertically centred, not secure). After the platform's layout the
// title takes 0.33 and the field 0.66 of the content width less twice the title's left edge;
// the field is as high as the content view and starts at the title's right edge.
class HXTextFormCell : public UITableViewCell {
 public:
  HXTextFormCell(UITableViewCellStyle style, std::string reuseIdentifier);
  UITextField* textField() const { return textField_.get(); }
  void layoutSubviews() override;

 private:
  UITextFieldPtr textField_;
};

class HXTextFormItem : public HXBasicItem {
 public:
  using HXBasicItem::HXBasicItem;
  // The title, then placeholder, form text, return key type and text-field delegate.
  HXTextFormItem(std::string text, std::string placeholder, std::string formText, UIReturnKeyType returnType,
                 std::weak_ptr<UITextFieldDelegate> delegate);
  // "HXTextFormCell".
  static std::string cellClassForItem();
  std::string cellClassForThisItem() const override { return cellClassForItem(); }
  // Fills the cell as the base does, then copies placeholder, form text, return key type,
  // delegate and secure entry onto the cell's text field.
  void configureCell(UITableViewCell& cell) const override;

  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
  const std::string& formText() const { return formText_; }
  void setFormText(std::string t) { formText_ = std::move(t); }
  UIReturnKeyType returnType() const { return returnType_; }
  void setReturnType(UIReturnKeyType t) { returnType_ = t; }
  bool secureTextEntry() const { return secureTextEntry_; }
  void setSecureTextEntry(bool v) { secureTextEntry_ = v; }
  std::weak_ptr<UITextFieldDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<UITextFieldDelegate> d) { delegate_ = std::move(d); }

 private:
  std::string placeholder_;
  std::string formText_;
  UIReturnKeyType returnType_ = UIReturnKeyDefault;
  bool secureTextEntry_ = false;
  std::weak_ptr<UITextFieldDelegate> delegate_;
};
