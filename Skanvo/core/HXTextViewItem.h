// Skanvo/core/HXTextViewItem.h — a row holding a multi-line text view with a placeholder.
#pragma once

#include "Skanvo/core/HXBasicItem.h"
#include "platform/uikit/UITextView.h"

// The cell: the text label and detail label are hidden; a text view fills the content view.
// The placeholder is shown inside the text view in light grey while it is empty; editing a
// text that equals the placeholder starts from an empty black text, and ending an edit with an
// empty text puts the placeholder back.
class HXTextViewCell : public UITableViewCell {
 public:
  HXTextViewCell(UITableViewCellStyle style, std::string reuseIdentifier);
  ~HXTextViewCell() override;
  UITextView* textView() const { return textView_.get(); }
  const std::string& placeholder() const { return placeholder_; }
  // Keeps the placeholder and shows it when the text view is empty.
  void setPlaceholder(std::string placeholder);
  void layoutSubviews() override;

 private:
  class PlaceholderDelegate;
  UITextViewPtr textView_;
  std::shared_ptr<PlaceholderDelegate> placeholderDelegate_;
  std::string placeholder_;
};

class HXTextViewItem : public HXBasicItem {
 public:
  using HXBasicItem::HXBasicItem;
  // "HXTextViewCell".
  static std::string cellClassForItem();
  std::string cellClassForThisItem() const override { return cellClassForItem(); }
  // Fills the cell as the base does; the text view gets textViewText() in "OpenSans-Semibold"
  // 14 (black), and the cell gets placeholderText() as its placeholder.
  void configureCell(UITableViewCell& cell) const override;

  const std::string& placeholderText() const { return placeholderText_; }
  void setPlaceholderText(std::string t) { placeholderText_ = std::move(t); }
  const std::string& textViewText() const { return textViewText_; }
  void setTextViewText(std::string t) { textViewText_ = std::move(t); }
  // The row height the screen gives this row.
  double height() const { return height_; }
  void setHeight(double h) { height_ = h; }

 private:
  std::string placeholderText_;
  std::string textViewText_;
  double height_ = 44;
};
