/*
 * Builds the subviews and Auto Layout constraints of two kinds of table row: one with a single
 * centred label, and one with a text field that may have a title to its left. Both text field
 * constructors go through setupView, whose optional argument picks the layout. Each view joins the
 * hierarchy before its constraints are activated, because a constraint needs its two views to
 * share an ancestor.
 */
#include "HXCloud/core/HXCloudButtonCell.h"
#include "HXCloud/core/HXCloudTextFieldCell.h"
#include "platform/uikit/NSLayoutConstraint.h"

namespace {
// Inset in points from the cell's edges. The untitled text field uses it on the left only and runs
// right up to the other edge.
constexpr CGFloat kMargin = 15;
}

HXCloudButtonCell::HXCloudButtonCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  titleLabel_ = std::make_shared<UILabel>();
  // Without this, constraints derived from the label's autoresizing mask would conflict with the
  // ones activated below.
  titleLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  titleLabel_->setTextAlignment(NSTextAlignment::Center);
  // On the cell itself, not its content view, so an accessory does not move the title.
  addSubview(titleLabel_);
  // Only the centre is pinned, so the label takes its width and height from its text.
  NSLayoutConstraint::activateConstraints({titleLabel_->centerXAnchor().constraintEqualToAnchor(centerXAnchor()),
                                           titleLabel_->centerYAnchor().constraintEqualToAnchor(centerYAnchor())});
}

HXCloudTextFieldCell::HXCloudTextFieldCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  // Passing nullopt, not an empty string, gives the layout without a title; an empty string would
  // still reserve the title's column.
  setupView(std::nullopt);
}

HXCloudTextFieldCell::HXCloudTextFieldCell(const std::string& title)
    : UITableViewCell(UITableViewCellStyle::Default, {}) {
  setupView(title);
}

void HXCloudTextFieldCell::setupView(const std::optional<std::string>& titleString) {
  textField_ = std::make_shared<UITextField>();
  textField_->setTranslatesAutoresizingMaskIntoConstraints(false);
  contentView()->addSubview(textField_);
  if (!titleString) {
    textField_->setTextAlignment(NSTextAlignment::Left);
    // The field sits in the content view but is tied to the cell's own anchors, so its width
    // follows the whole cell.
    NSLayoutConstraint::activateConstraints(
        {textField_->leftAnchor().constraintEqualToAnchorConstant(leftAnchor(), kMargin),
         textField_->rightAnchor().constraintEqualToAnchor(rightAnchor()),
         textField_->heightAnchor().constraintEqualToAnchor(heightAnchor()),
         textField_->centerYAnchor().constraintEqualToAnchor(centerYAnchor())});
    return;
  }
  // The built-in label is taken out so that it cannot overlap the title label made here.
  if (textLabel()) textLabel()->removeFromSuperview();
  titleLabel_ = std::make_shared<UILabel>();
  titleLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  contentView()->addSubview(titleLabel_);
  titleLabel_->setText(*titleString);
  titleLabel_->setTextAlignment(NSTextAlignment::Left);
  // The title gets a third of the cell's width, whatever its text: in a cell 300 wide it spans 15
  // to 114, and the field then takes 114 to 285.
  NSLayoutConstraint::activateConstraints(
      {titleLabel_->leftAnchor().constraintEqualToAnchorConstant(leftAnchor(), kMargin),
       titleLabel_->heightAnchor().constraintEqualToAnchor(heightAnchor()),
       titleLabel_->centerYAnchor().constraintEqualToAnchor(centerYAnchor()),
       titleLabel_->widthAnchor().constraintEqualToAnchorMultiplier(widthAnchor(), 0.33)});
  textField_->setTextAlignment(NSTextAlignment::Right);
  // The constant is negative because offsets grow to the right, so this moves the field's edge
  // inwards.
  NSLayoutConstraint::activateConstraints(
      {textField_->rightAnchor().constraintEqualToAnchorConstant(rightAnchor(), -kMargin),
       textField_->leftAnchor().constraintEqualToAnchor(titleLabel_->rightAnchor()),
       textField_->heightAnchor().constraintEqualToAnchor(heightAnchor()),
       textField_->centerYAnchor().constraintEqualToAnchor(centerYAnchor())});
}
