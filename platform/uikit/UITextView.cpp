/*
 * Runs the editing session of a multi-line text. A view that is selectable but not editable can be
 * first responder with no session, so editing_ is kept apart from responder status and decides
 * whether the delegate hears of an end. Typing works only while editing_ is set, and every session
 * ends in forceResignFirstResponder.
 */
#include "platform/uikit/UITextView.h"

#include <algorithm>

#include "platform/foundation/NSNotificationCenter.h"

UITextView::UITextView(CGRect frame) : UIScrollView(frame), font_(UIFont::systemFontOfSize(12)) {}

void UITextView::setEditable(bool v) {
  editable_ = v;
  // Ends the session at once, without asking textViewShouldEndEditing.
  if (!v && editing_) forceResignFirstResponder();
}

void UITextView::setTextViewDelegate(std::weak_ptr<UITextViewDelegate> d) {
  delegate_ = d;
  // Both references are weak, so the caller must keep the delegate alive. One that has already
  // expired leaves the scroll view with none.
  setDelegate(std::weak_ptr<UIScrollViewDelegate>(d.lock()));
}

bool UITextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto keep = sharedAs<UITextView>();
  if (editable_) {
    if (auto d = delegate_.lock(); d && !d->textViewShouldBeginEditing(*this)) return false;
  }
  if (!takeFirstResponder()) return false;
  // editable_ is read again because the callbacks above may have changed it.
  if (editable_) {
    editing_ = true;
    if (auto d = delegate_.lock()) d->textViewDidBeginEditing(*this);
  }
  return true;
}

bool UITextView::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  auto keep = sharedAs<UITextView>();
  if (editing_) {
    if (auto d = delegate_.lock(); d && !d->textViewShouldEndEditing(*this)) return false;
  }
  forceResignFirstResponder();
  return true;
}

void UITextView::forceResignFirstResponder() {
  bool wasEditing = editing_;
  releaseFirstResponder();
  editing_ = false;
  if (wasEditing)
    if (auto d = delegate_.lock()) d->textViewDidEndEditing(*this);
}

bool UITextView::simulateReplaceCharactersInRangeWithString(NSRange range, const std::string& text) {
  if (!editing_) return false;
  // Location before length, so the unsigned subtraction cannot wrap: with "abcd", {2, 9} becomes
  // {2, 2}.
  range.location = std::min(range.location, text_.size());
  range.length = std::min(range.length, text_.size() - range.location);
  auto keep = sharedAs<UITextView>();
  if (auto d = delegate_.lock(); d && !d->textViewShouldChangeTextInRangeReplacementText(*this, range, text))
    return false;
  std::string updated = text_.substr(0, range.location) + text + text_.substr(range.location + range.length);
  if (updated == text_) return false;
  text_ = std::move(updated);
  if (auto d = delegate_.lock()) d->textViewDidChange(*this);
  // Observers hear of the change after the delegate, with the view as the object.
  NSNotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidChangeNotification, keep);
  return true;
}

bool UITextView::simulateTyping(const std::string& text) {
  return simulateReplaceCharactersInRangeWithString({text_.size(), 0}, text);
}
