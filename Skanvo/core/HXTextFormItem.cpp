/*
 * Builds a title and text field row. The item holds the values and configureCell copies them one
 * way into the cell's field; text typed there is not copied back to formText_ by this code.
 */
#include "Skanvo/core/HXTextFormItem.h"

#include "platform/uikit/UIClassRegistry.h"

HXTextFormCell::HXTextFormCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)), textField_(std::make_shared<UITextField>()) {
  textField_->setClearsOnBeginEditing(false);
  textField_->setTextAlignment(NSTextAlignment::Right);
  textField_->setReturnKeyType(UIReturnKeyDone);
  textField_->setContentVerticalAlignment(UIControlContentVerticalAlignmentCenter);
  textField_->setSecureTextEntry(false);
  contentView()->addSubview(textField_);
}

void HXTextFormCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  // The base layout must have run, since the title's left edge, top and height are read from its
  // result.
  CGRect label = textLabel()->frame();
  CGFloat x = label.origin.x;
  CGFloat usable = contentView()->bounds().size.width - 2 * x;
  // With a content width of 320 and x = 16, usable is 288: the title gets 95.04 and the field
  // 190.08. The field runs from 111.04 to 301.12, just short of the right margin at 304.
  textLabel()->setFrame(CGRectMake(x, label.origin.y, usable * 0.33, label.size.height));
  CGFloat fieldWidth = usable * 0.66;
  CGFloat contentHeight = contentView()->bounds().size.height;
  textField_->setBounds(CGRectMake(0, 0, fieldWidth, contentHeight));
  // Half the field's width is added because the centre is being set; this puts the field's left
  // edge on the title's right edge.
  textField_->setCenter({CGRectGetMaxX(textLabel()->frame()) + fieldWidth / 2, contentHeight / 2});
}

HXTextFormItem::HXTextFormItem(std::string text, std::string placeholder, std::string formText,
                               UIReturnKeyType returnType, std::weak_ptr<UITextFieldDelegate> delegate)
    : HXBasicItem(std::move(text)),
      placeholder_(std::move(placeholder)),
      formText_(std::move(formText)),
      returnType_(returnType),
      delegate_(std::move(delegate)) {}

std::string HXTextFormItem::cellClassForItem() {
  static const std::string name = UIClassRegistry::registerTableCell<HXTextFormCell>();
  return name;
}

void HXTextFormItem::configureCell(UITableViewCell& cell) const {
  HXBasicItem::configureCell(cell);
  auto* form = dynamic_cast<HXTextFormCell*>(&cell);
  if (!form) return;
  UITextField* field = form->textField();
  // Every value is written, even an empty one, so a reused cell does not keep the previous row's
  // text or settings.
  field->setPlaceholder(placeholder_);
  field->setText(formText_);
  field->setReturnKeyType(returnType_);
  field->setDelegate(delegate_);
  field->setSecureTextEntry(secureTextEntry_);
}
