/*
 * Runs the editing session of a one-line text. Becoming first responder opens the session and
 * forceResignFirstResponder closes it, whether the delegate was asked first (resignFirstResponder)
 * or not. The simulate calls follow one pattern: check the state, ask the delegate, change the
 * text, send control events. Changes of the text made this way also post a notification, while
 * setText stays silent. The delegate is held weakly and locked afresh for each call, so it may
 * vanish between two steps.
 */
#include "platform/uikit/UITextField.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSNotificationCenter.h"

UITextField::UITextField(CGRect frame) : UIControl(frame), font_(UIFont::systemFontOfSize(17)) {
  setContentVerticalAlignment(UIControlContentVerticalAlignmentCenter);
  // The shared defaults are read once, here, so a later change to the proxy does not reach fields
  // that already exist.
  auto& a = appearance();
  if (a.backgroundColor()) setBackgroundColor(a.backgroundColor());
  if (a.tintColor()) setTintColor(a.tintColor());
}

UIViewAppearance& UITextField::appearance() {
  static UIViewAppearance proxy;
  return proxy;
}

void UITextField::setText(std::string text) { text_ = std::move(text); }

bool UITextField::isClearButtonVisible() const {
  if (text_.empty()) return false;
  switch (clearButtonMode_) {
    case UITextFieldViewModeAlways: return true;
    case UITextFieldViewModeWhileEditing: return editing_;
    case UITextFieldViewModeUnlessEditing: return !editing_;
    default: return false;
  }
}

namespace {
void post(const std::string& name, UITextField& field) {
  NSNotificationCenter::defaultCenter().postNotificationName(name, field.sharedAs<UITextField>());
}
}  // namespace

bool UITextField::becomeFirstResponder() {
  if (editing_ && isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  // Holds the field through the callbacks below, which may drop the last other reference to it.
  auto keep = sharedAs<UITextField>();
  if (auto d = delegate_.lock(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  // The present first responder may refuse to resign; this field then stays out of editing and
  // nothing is sent.
  if (!takeFirstResponder()) return false;
  // Set before the callbacks so that they see isEditing() as true.
  editing_ = true;
  // This clearing is silent: textFieldShouldClear is not asked and no editing-changed event goes
  // out.
  if (clearsOnBeginEditing_) text_.clear();
  sendActionsForControlEvents(UIControlEventEditingDidBegin);
  if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(*this);
  post(UITextFieldTextDidBeginEditingNotification, *this);
  return true;
}

bool UITextField::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  auto keep = sharedAs<UITextField>();
  if (auto d = delegate_.lock(); d && !d->textFieldShouldEndEditing(*this)) return false;
  forceResignFirstResponder();
  return true;
}

void UITextField::forceResignFirstResponder() {
  bool wasEditing = editing_;
  releaseFirstResponder();
  // Cleared before the callbacks, so a nested call from one of them finds no session and ends
  // nothing twice.
  editing_ = false;
  if (!wasEditing) return;
  sendActionsForControlEvents(UIControlEventEditingDidEnd);
  if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
  post(UITextFieldTextDidEndEditingNotification, *this);
}

bool UITextField::simulateReplaceCharactersInRangeWithString(NSRange range, const std::string& string) {
  if (!editing_ || !isEnabled()) return false;
  // The location is clamped first so that the unsigned subtraction for the length cannot wrap.
  // With "abc", {5, 2} becomes {3, 0}, an insertion at the end. Positions count bytes of the
  // string.
  range.location = std::min(range.location, text_.size());
  range.length = std::min(range.length, text_.size() - range.location);
  auto keep = sharedAs<UITextField>();
  if (auto d = delegate_.lock(); d && !d->textFieldShouldChangeCharactersInRangeReplacementString(*this, range, string))
    return false;
  std::string updated = text_.substr(0, range.location) + string + text_.substr(range.location + range.length);
  // Replacing text with the same text counts as no change, even though the delegate has been
  // asked.
  if (updated == text_) return false;
  text_ = std::move(updated);
  sendActionsForControlEvents(UIControlEventEditingChanged);
  post(UITextFieldTextDidChangeNotification, *this);
  return true;
}

bool UITextField::simulateTyping(const std::string& string) {
  return simulateReplaceCharactersInRangeWithString({text_.size(), 0}, string);
}

bool UITextField::simulateReturnKey() {
  if (!editing_) return false;
  if (traits_.enablesReturnKeyAutomatically && text_.empty()) return false;
  auto keep = sharedAs<UITextField>();
  bool answer = true;
  if (auto d = delegate_.lock()) answer = d->textFieldShouldReturn(*this);
  // The return key does not end the session itself; the field keeps editing unless the delegate or
  // an action resigns it.
  if (answer) sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
  return answer;
}

bool UITextField::simulateClearButton() {
  if (!isClearButtonVisible()) return false;
  auto keep = sharedAs<UITextField>();
  if (auto d = delegate_.lock(); d && !d->textFieldShouldClear(*this)) return false;
  text_.clear();
  sendActionsForControlEvents(UIControlEventEditingChanged);
  post(UITextFieldTextDidChangeNotification, *this);
  return true;
}

CGSize UITextField::sizeThatFits(CGSize size) const {
  (void)size;
  const std::string& shown = text_.empty() ? placeholder_ : text_;
  NSTextAttributes a;
  a.font = font_;
  // A space stands in when there is neither text nor placeholder, so an empty field still measures
  // one line high.
  CGSize s = NSAttributedString(shown.empty() ? " " : shown, a).size();
  return {std::ceil(s.width), std::ceil(s.height)};
}
