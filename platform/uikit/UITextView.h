// platform/uikit/UITextView.h — a multi-line editable text (a scroll view) with its delegate.
#pragma once

#include <string>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITextInputTraits.h"

class UITextView;
using UITextViewPtr = std::shared_ptr<UITextView>;

inline const std::string UITextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";

// Optional methods; the defaults answer as a missing method would.
class UITextViewDelegate : public UIScrollViewDelegate {
 public:
  virtual bool textViewShouldBeginEditing(UITextView& textView) { (void)textView; return true; }
  virtual void textViewDidBeginEditing(UITextView& textView) { (void)textView; }
  virtual bool textViewShouldEndEditing(UITextView& textView) { (void)textView; return true; }
  virtual void textViewDidEndEditing(UITextView& textView) { (void)textView; }
  virtual bool textViewShouldChangeTextInRangeReplacementText(UITextView& textView, NSRange range,
                                                              const std::string& text) {
    (void)textView, (void)range, (void)text;
    return true;
  }
  virtual void textViewDidChange(UITextView& textView) { (void)textView; }
};

class UITextView : public UIScrollView {
 public:
  explicit UITextView(CGRect frame = CGRectZero);

  const std::string& text() const { return text_; }
  // Sets the text without asking the delegate (as the platform does).
  void setText(std::string text) { text_ = std::move(text); }
  UIFont font() const { return font_; }  // system font 12 by default
  void setFont(UIFont f) { font_ = std::move(f); }
  UIColor textColor() const { return textColor_; }
  void setTextColor(UIColor c) { textColor_ = c; }
  NSTextAlignment textAlignment() const { return textAlignment_; }
  void setTextAlignment(NSTextAlignment a) { textAlignment_ = a; }
  bool isEditable() const { return editable_; }
  void setEditable(bool v);
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool v) { selectable_ = v; }
  UIEdgeInsets textContainerInset() const { return textContainerInset_; }
  void setTextContainerInset(UIEdgeInsets i) { textContainerInset_ = i; }
  UIKeyboardType keyboardType() const { return traits_.keyboardType; }
  void setKeyboardType(UIKeyboardType t) { traits_.keyboardType = t; }
  UIReturnKeyType returnKeyType() const { return traits_.returnKeyType; }
  void setReturnKeyType(UIReturnKeyType t) { traits_.returnKeyType = t; }
  UIViewPtr inputAccessoryView() const { return inputAccessoryView_; }
  void setInputAccessoryView(UIViewPtr v) { inputAccessoryView_ = std::move(v); }

  std::weak_ptr<UITextViewDelegate> textViewDelegate() const { return delegate_; }
  // Also becomes the scroll-view delegate.
  void setTextViewDelegate(std::weak_ptr<UITextViewDelegate> d);

  bool isEditing() const { return editing_; }
  bool canBecomeFirstResponder() const override { return editable_ || selectable_; }
  // Asks textViewShouldBeginEditing (editable views); on yes becomes first responder and calls
  // textViewDidBeginEditing.
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // Typing: replaces `range` (clamped) with `text` when editing and the delegate agrees, then
  // calls textViewDidChange and posts the did-change notification. Returns whether it changed.
  bool simulateReplaceCharactersInRangeWithString(NSRange range, const std::string& text);
  bool simulateTyping(const std::string& text);

 protected:
  void forceResignFirstResponder() override;

 private:
  std::string text_;
  UIFont font_;
  UIColor textColor_ = UIColor::blackColor();
  NSTextAlignment textAlignment_ = NSTextAlignment::Natural;
  bool editable_ = true;
  bool selectable_ = true;
  UIEdgeInsets textContainerInset_ = {8, 0, 8, 0};
  UITextInputTraits traits_;
  UIViewPtr inputAccessoryView_;
  std::weak_ptr<UITextViewDelegate> delegate_;
  bool editing_ = false;
};
