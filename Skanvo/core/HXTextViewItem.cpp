/*
 * Shows an editable text with a placeholder that is ordinary text inside the same text view, told
 * apart by comparing strings. The cell's private delegate swaps it out when editing begins and
 * back in when an edit ends empty. Readers of textView()->text() can therefore receive the
 * placeholder.
 */
#include "Skanvo/core/HXTextViewItem.h"

#include "platform/uikit/UIClassRegistry.h"

class HXTextViewCell::PlaceholderDelegate : public UITextViewDelegate {
 public:
  explicit PlaceholderDelegate(HXTextViewCell& cell) : cell_(cell) {}
  void textViewDidBeginEditing(UITextView& textView) override {
    if (!cell_.placeholder_.empty() && textView.text() == cell_.placeholder_) {
      textView.setText("");
      textView.setTextColor(UIColor::blackColor());
    }
  }
  void textViewDidEndEditing(UITextView& textView) override {
    if (textView.text().empty()) {
      textView.setText(cell_.placeholder_);
      textView.setTextColor(UIColor::lightGrayColor());
    }
  }

 private:
  HXTextViewCell& cell_;  // owns this delegate
};

// The delegate is made while the cell is still under construction, before placeholder_ exists; its
// constructor may only store the reference, not read the cell.
HXTextViewCell::HXTextViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)),
      textView_(std::make_shared<UITextView>()),
      placeholderDelegate_(std::make_shared<PlaceholderDelegate>(*this)) {
  textView_->setTextViewDelegate(placeholderDelegate_);
  contentView()->addSubview(textView_);
  textLabel()->setHidden(true);
  if (detailTextLabel()) detailTextLabel()->setHidden(true);
}

HXTextViewCell::~HXTextViewCell() = default;

void HXTextViewCell::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  // Text already in the view is left alone, including an earlier placeholder, so callers reset the
  // text before changing the placeholder.
  if (textView_->text().empty()) {
    textView_->setText(placeholder_);
    textView_->setTextColor(UIColor::lightGrayColor());
  }
}

void HXTextViewCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  textLabel()->setHidden(true);
  if (detailTextLabel()) detailTextLabel()->setHidden(true);
  CGRect content = contentView()->bounds();
  textView_->setBounds(content);
  textView_->setCenter({CGRectGetMidX(content), CGRectGetMidY(content)});
}

std::string HXTextViewItem::cellClassForItem() {
  static const std::string name = UIClassRegistry::registerTableCell<HXTextViewCell>();
  return name;
}

void HXTextViewItem::configureCell(UITableViewCell& cell) const {
  HXBasicItem::configureCell(cell);
  auto* textCell = dynamic_cast<HXTextViewCell*>(&cell);
  if (!textCell) return;
  // The text goes in before the placeholder: setPlaceholder tests whether the view is empty, and a
  // reused cell could still hold the last row's text. Black is set first too, as setPlaceholder
  // turns the text grey only when it shows the placeholder.
  textCell->textView()->setText(textViewText_);
  textCell->textView()->setTextColor(UIColor::blackColor());
  textCell->textView()->setFont(HXItemTitleFont(14));
  textCell->setPlaceholder(placeholderText_);
}
