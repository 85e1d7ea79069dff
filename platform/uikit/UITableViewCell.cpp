/*
 * Builds a table cell's view tree once, then positions it from the current bounds. The content
 * view holds the image and labels, while a custom accessory view is the cell's own subview and
 * takes its width from the content view. Changes to the accessory or to editing only request
 * layout; layoutSubviews does the arithmetic, accessory first because the text widths depend on
 * what it leaves.
 */
#include "platform/uikit/UITableViewCell.h"

#include <algorithm>

#include "platform/uikit/UIColor+System.h"

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  contentView_ = std::make_shared<UIView>();
  addSubview(contentView_);
  imageView_ = std::make_shared<UIImageView>();
  contentView_->addSubview(imageView_);
  textLabel_ = std::make_shared<UILabel>();
  contentView_->addSubview(textLabel_);
  if (style != UITableViewCellStyle::Default) {
    detailTextLabel_ = std::make_shared<UILabel>();
    detailTextLabel_->setFont(UIFont::systemFontOfSize(style == UITableViewCellStyle::Subtitle ? 12 : 17));
    detailTextLabel_->setTextColor(UIColor::grayColor());
    if (style == UITableViewCellStyle::Value1) detailTextLabel_->setTextAlignment(NSTextAlignment::Right);
    contentView_->addSubview(detailTextLabel_);
  }
  // Runs last because layout dereferences the subviews made above. During construction this
  // resolves to this class's version, not a subclass override.
  layoutSubviews();
}

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType t) {
  accessoryType_ = t;
  setNeedsLayout();
}

void UITableViewCell::setAccessoryView(UIViewPtr v) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(v);
  if (accessoryView_) addSubview(accessoryView_);
  setNeedsLayout();
}

void UITableViewCell::setSelectedAnimated(bool selected, bool) { selected_ = selected; }
void UITableViewCell::setHighlightedAnimated(bool highlighted, bool) { highlighted_ = highlighted; }

void UITableViewCell::setEditingAnimated(bool editing, bool) {
  editing_ = editing;
  setNeedsLayout();
}

// Clears state flags only. Text, image and accessory survive reuse, so whoever configures the cell
// must set or clear them for each row.
void UITableViewCell::prepareForReuse() {
  selected_ = false;
  highlighted_ = false;
  editing_ = false;
}

void UITableViewCell::layoutSubviews() {
  CGRect b = bounds();
  double accessoryWidth = 0;
  // A custom view takes precedence over the accessory type. In a 320-wide cell, a 20-wide view
  // sits at x 284, exactly where the content view ends.
  if (accessoryView_) {
    CGSize s = accessoryView_->frame().size;
    accessoryWidth = s.width + 16;
    accessoryView_->setFrame(CGRectMake(b.size.width - 16 - s.width, (b.size.height - s.height) / 2, s.width, s.height));
  } else if (accessoryType_ != UITableViewCellAccessoryNone) {
    accessoryWidth = 38;
  }
  contentView_->setFrame(CGRectMake(0, 0, std::max(0.0, b.size.width - accessoryWidth), b.size.height));
  double w = contentView_->bounds().size.width, h = b.size.height;
  double x = 16 + 10.0 * double(indentationLevel_);
  if (auto image = imageView_->image()) {
    CGSize s = image->size();
    imageView_->setFrame(CGRectMake(x, (h - s.height) / 2, s.width, s.height));
    x += s.width + 16;
  } else {
    imageView_->setFrame(CGRectMake(x, h / 2, 0, 0));
  }
  double right = w - 16;
  double avail = std::max(0.0, right - x);
  switch (style_) {
    case UITableViewCellStyle::Default:
      textLabel_->setFrame(CGRectMake(x, 0, avail, h));
      break;
    case UITableViewCellStyle::Value1: {
      CGSize d = detailTextLabel_->sizeThatFits(CGSizeZero);
      // The detail text gets its width first, capped at the space available. With x 16, right 304
      // and a 60-wide detail, the detail starts at 244 and the main label ends at 236.
      d.width = std::min(d.width, avail);
      detailTextLabel_->setFrame(CGRectMake(right - d.width, 0, d.width, h));
      textLabel_->setFrame(CGRectMake(x, 0, std::max(0.0, avail - d.width - 8), h));
      break;
    }
    case UITableViewCellStyle::Value2: {
      double labelWidth = std::min(avail, 91.0);
      textLabel_->setFrame(CGRectMake(x, 0, labelWidth, h));
      detailTextLabel_->setFrame(CGRectMake(x + labelWidth + 6, 0, std::max(0.0, avail - labelWidth - 6), h));
      break;
    }
    case UITableViewCellStyle::Subtitle:
      textLabel_->setFrame(CGRectMake(x, 0, avail, h * 0.55));
      detailTextLabel_->setFrame(CGRectMake(x, h * 0.55, avail, h * 0.45));
      break;
  }
}
