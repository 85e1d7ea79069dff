// platform/uikit/UILabel.h — a text label, measured with the real font metrics (pango).
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIView.h"

class UILabel;
using UILabelPtr = std::shared_ptr<UILabel>;

class UILabel : public UIView {
 public:
  explicit UILabel(CGRect frame = CGRectZero);

  // The plain text; setting it replaces the attributed text with one in the label's attributes.
  const std::string& text() const { return text_; }
  void setText(std::string text);
  // The attributed text; setting it also sets text() to its string.
  NSAttributedString attributedText() const;
  void setAttributedText(std::optional<NSAttributedString> text);
  UIFont font() const { return font_; }  // system font 17 by default
  void setFont(UIFont font);
  UIColor textColor() const { return textColor_; }  // black by default
  void setTextColor(UIColor color) { textColor_ = color; }
  UIColor highlightedTextColor() const { return highlightedTextColor_.value_or(textColor_); }
  void setHighlightedTextColor(std::optional<UIColor> c) { highlightedTextColor_ = c; }
  NSTextAlignment textAlignment() const { return textAlignment_; }
  void setTextAlignment(NSTextAlignment a) { textAlignment_ = a; }
  // Lines shown at most; 0 means as many as needed. 1 by default.
  long numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(long n);
  NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(NSLineBreakMode m) { lineBreakMode_ = m; }
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool v) { adjustsFontSize_ = v; }
  double minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(double v) { minimumScaleFactor_ = v; }
  CGFloat preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
  void setPreferredMaxLayoutWidth(CGFloat w) { preferredMaxLayoutWidth_ = w; invalidateIntrinsicContentSize(); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool v) { enabled_ = v; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool v) { highlighted_ = v; }

  // The text's size: one line per paragraph when numberOfLines is 1, otherwise wrapped to
  // size.width and cut to numberOfLines lines; rounded up to whole points. Empty text: zero.
  CGSize sizeThatFits(CGSize size) const override;
  CGSize intrinsicContentSize() const override;
  // The rectangle the text takes inside `bounds`, at most `numberOfLines` lines (0: any).
  virtual CGRect textRectForBoundsLimitedToNumberOfLines(CGRect bounds, long numberOfLines) const;
  // Draws the text into `rect` of the current image context (UIGraphics.h); nothing without one.
  virtual void drawTextInRect(CGRect rect) const;
  // Draws the label's text into its bounds through drawTextInRect.
  void drawRect(CGRect rect) const { drawTextInRect(rect); }

 private:
  NSTextAttributes textAttributes() const;
  std::string text_;
  std::optional<NSAttributedString> attributedText_;
  UIFont font_;
  UIColor textColor_ = UIColor::blackColor();
  std::optional<UIColor> highlightedTextColor_;
  NSTextAlignment textAlignment_ = NSTextAlignment::Natural;
  long numberOfLines_ = 1;
  NSLineBreakMode lineBreakMode_ = NSLineBreakMode::ByWordWrapping;
  bool adjustsFontSize_ = false;
  double minimumScaleFactor_ = 0;
  CGFloat preferredMaxLayoutWidth_ = 0;
  bool enabled_ = true;
  bool highlighted_ = false;
};
