/*
 * Wraps a text field that owns the text and the editing state, and turns what happens to it into
 * delegate calls. Editing starts and ends by asking the delegate first, then the field, and
 * reporting only if both agree. Setting the text from code stays silent, while the simulate
 * methods act as the user and do report. The delegate is locked afresh for each call, since an
 * earlier callback may have replaced it.
 */
#include "platform/uikit/UISearchBar.h"

UISearchBar::UISearchBar(CGRect frame) : UIView(frame), field_(std::make_shared<UITextField>()) {
  addSubview(field_);
  // Appearance values are read once, here, so later changes to the shared proxy leave existing
  // bars as they are.
  auto& a = appearance();
  if (a.tintColor()) setTintColor(a.tintColor());
  if (a.barTintColor()) barTintColor_ = a.barTintColor();
  if (a.barStyle()) barStyle_ = *a.barStyle();
  if (a.backgroundColor()) setBackgroundColor(a.backgroundColor());
}

UIBarAppearance& UISearchBar::appearance() {
  static UIBarAppearance proxy;
  return proxy;
}

std::string UISearchBar::text() const { return field_->text(); }
void UISearchBar::setText(std::string text) { field_->setText(std::move(text)); }
const std::string& UISearchBar::placeholder() const { return field_->placeholder(); }
void UISearchBar::setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }

bool UISearchBar::becomeFirstResponder() {
  // A bar already editing reports success without asking the delegate again or repeating the
  // did-begin call.
  if (field_->isFirstResponder()) return true;
  auto keep = sharedAs<UISearchBar>();
  if (auto d = delegate_.lock(); d && !d->searchBarShouldBeginEditing(*this)) return false;
  if (!field_->becomeFirstResponder()) return false;
  if (auto d = delegate_.lock()) d->searchBarTextDidBeginEditing(*this);
  return true;
}

bool UISearchBar::resignFirstResponder() {
  // Nothing to end counts as success, and the delegate hears nothing.
  if (!field_->isFirstResponder()) return true;
  auto keep = sharedAs<UISearchBar>();
  if (auto d = delegate_.lock(); d && !d->searchBarShouldEndEditing(*this)) return false;
  if (!field_->resignFirstResponder()) return false;
  if (auto d = delegate_.lock()) d->searchBarTextDidEndEditing(*this);
  return true;
}

bool UISearchBar::isFirstResponder() const { return field_->isFirstResponder(); }

bool UISearchBar::simulateTyping(const std::string& text) {
  auto keep = sharedAs<UISearchBar>();
  if (!field_->simulateTyping(text)) return false;
  // Sends the field's whole text after the edit, not just the typed piece.
  if (auto d = delegate_.lock()) d->searchBarTextDidChange(*this, field_->text());
  return true;
}

bool UISearchBar::simulateSetText(const std::string& text) {
  // Identical text counts as no edit. Unlike becomeFirstResponder, this path never consults the
  // should-begin question, and it does not start editing.
  if (text == field_->text()) return false;
  auto keep = sharedAs<UISearchBar>();
  field_->setText(text);
  if (auto d = delegate_.lock()) d->searchBarTextDidChange(*this, text);
  return true;
}

void UISearchBar::simulateSearchButton() {
  auto keep = sharedAs<UISearchBar>();
  if (auto d = delegate_.lock()) d->searchBarSearchButtonClicked(*this);
}

bool UISearchBar::simulateCancelButton() {
  if (!showsCancelButton_) return false;
  auto keep = sharedAs<UISearchBar>();
  if (auto d = delegate_.lock()) d->searchBarCancelButtonClicked(*this);
  return true;
}
