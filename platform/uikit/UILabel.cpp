/*
 * Keeps a label's plain and attributed text in step, and measures and draws from the same string.
 * Both size queries end in textRectForBoundsLimitedToNumberOfLines, which measures what
 * attributedText() returns, as drawTextInRect draws it. Explicit attributed text wins over the
 * label's own font and colours until setText drops it.
 */
#include "platform/uikit/UILabel.h"

#include <cmath>

#include "platform/graphics/UIGraphics.h"

UILabel::UILabel(CGRect frame) : UIView(frame), font_(UIFont::systemFontOfSize(17)) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

void UILabel::setText(std::string text) {
  text_ = std::move(text);
  // Without the reset, attributedText() would go on returning the earlier attributed string.
  attributedText_.reset();
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

NSTextAttributes UILabel::textAttributes() const {
  NSTextAttributes a;
  a.font = font_;
  a.foregroundColor = highlighted_ ? highlightedTextColor() : textColor_;
  a.paragraphStyle = NSParagraphStyle{textAlignment_, lineBreakMode_};
  return a;
}

NSAttributedString UILabel::attributedText() const {
  if (attributedText_) return *attributedText_;
  return NSAttributedString(text_, textAttributes());
}

void UILabel::setAttributedText(std::optional<NSAttributedString> text) {
  // Copied before the move below; measuring and drawing test text_ for emptiness, so it must
  // follow the attributed string.
  if (text) text_ = text->string();
  else text_.clear();
  attributedText_ = std::move(text);
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void UILabel::setFont(UIFont font) {
  font_ = std::move(font);
  invalidateIntrinsicContentSize();
}

void UILabel::setNumberOfLines(long n) {
  numberOfLines_ = n < 0 ? 0 : n;
  invalidateIntrinsicContentSize();
}

CGRect UILabel::textRectForBoundsLimitedToNumberOfLines(CGRect bounds, long lines) const {
  if (text_.empty()) return {bounds.origin, CGSizeZero};
  NSAttributedString s = attributedText();
  CGSize size;
  if (lines == 1) {
    size = s.size();
  } else {
    size = s.boundingSizeForWidth(bounds.size.width > 0 ? bounds.size.width : 1e6);
    if (lines > 1) {
      // One line's height from the same font, to cut the text to `lines` lines.
      NSAttributedString one("X", s.attributes());
      double lineHeight = one.size().height;
      // With 2 lines of 20.5 points each, a text 61.5 high is cut to 41; a shorter one keeps its
      // height.
      if (lineHeight > 0) size.height = std::min(size.height, lineHeight * double(lines));
    }
  }
  size.width = std::ceil(size.width);
  size.height = std::ceil(size.height);
  return {bounds.origin, size};
}

CGSize UILabel::sizeThatFits(CGSize size) const {
  CGRect b = CGRectMake(0, 0, size.width > 0 ? size.width : 1e6, size.height > 0 ? size.height : 1e6);
  return textRectForBoundsLimitedToNumberOfLines(b, numberOfLines_).size;
}

CGSize UILabel::intrinsicContentSize() const {
  // Width 0 becomes 1e6 in sizeThatFits, so a one-line label ignores preferredMaxLayoutWidth_.
  CGFloat width = numberOfLines_ == 1 ? 0 : preferredMaxLayoutWidth_;
  return sizeThatFits({width, 0});
}

void UILabel::drawTextInRect(CGRect rect) const {
  if (!UIGraphicsGetCurrentContext() || text_.empty()) return;
  NSAttributedStringDrawInRect(attributedText(), rect);
}
