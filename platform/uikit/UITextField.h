// platform/uikit/UITextField.h — a one-line editable text with its delegate protocol. Editing
// is driven by becomeFirstResponder / resignFirstResponder and the simulate… calls, which go
// through the delegate exactly as typing would.
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UITextInputTraits.h"

class UITextField;
using UITextFieldPtr = std::shared_ptr<UITextField>;

// Posted (object: the field) after each change of the text made by editing.
inline const std::string UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline const std::string UITextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline const std::string UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

enum UITextBorderStyle : int {
  UITextBorderStyleNone = 0,
  UITextBorderStyleLine = 1,
  UITextBorderStyleBezel = 2,
  UITextBorderStyleRoundedRect = 3,
};

enum UITextFieldViewMode : int {
  UITextFieldViewModeNever = 0,
  UITextFieldViewModeWhileEditing = 1,
  UITextFieldViewModeUnlessEditing = 2,
  UITextFieldViewModeAlways = 3,
};

// Optional methods; the defaults answer as a missing method would.
class UITextFieldDelegate {
 public:
  virtual ~UITextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(UITextField& textField) { (void)textField; return true; }
  virtual void textFieldDidBeginEditing(UITextField& textField) { (void)textField; }
  virtual bool textFieldShouldEndEditing(UITextField& textField) { (void)textField; return true; }
  virtual void textFieldDidEndEditing(UITextField& textField) { (void)textField; }
  virtual bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField& textField, NSRange range,
                                                                       const std::string& string) {
    (void)textField, (void)range, (void)string;
    return true;
  }
  virtual bool textFieldShouldClear(UITextField& textField) { (void)textField; return true; }
  virtual bool textFieldShouldReturn(UITextField& textField) { (void)textField; return true; }
};

class UITextField : public UIControl {
 public:
  explicit UITextField(CGRect frame = CGRectZero);
  // Defaults new fields pick up (the tint is the cursor's colour).
  static UIViewAppearance& appearance();

  const std::string& text() const { return text_; }
  // Sets the text without asking the delegate or sending events (as the platform does).
  void setText(std::string text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
  std::optional<NSAttributedString> attributedPlaceholder() const { return attributedPlaceholder_; }
  void setAttributedPlaceholder(std::optional<NSAttributedString> p) { attributedPlaceholder_ = std::move(p); }
  UIFont font() const { return font_; }
  void setFont(UIFont f) { font_ = std::move(f); }
  UIColor textColor() const { return textColor_; }
  void setTextColor(UIColor c) { textColor_ = c; }
  NSTextAlignment textAlignment() const { return textAlignment_; }
  void setTextAlignment(NSTextAlignment a) { textAlignment_ = a; }
  UITextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(UITextBorderStyle s) { borderStyle_ = s; }
  UITextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(UITextFieldViewMode m) { clearButtonMode_ = m; }
  bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
  void setClearsOnBeginEditing(bool v) { clearsOnBeginEditing_ = v; }
  UIViewPtr leftView() const { return leftView_; }
  void setLeftView(UIViewPtr v) { leftView_ = std::move(v); }
  UITextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(UITextFieldViewMode m) { leftViewMode_ = m; }
  UIViewPtr rightView() const { return rightView_; }
  void setRightView(UIViewPtr v) { rightView_ = std::move(v); }
  UITextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(UITextFieldViewMode m) { rightViewMode_ = m; }
  UIViewPtr inputAccessoryView() const { return inputAccessoryView_; }
  void setInputAccessoryView(UIViewPtr v) { inputAccessoryView_ = std::move(v); }

  UIKeyboardType keyboardType() const { return traits_.keyboardType; }
  void setKeyboardType(UIKeyboardType t) { traits_.keyboardType = t; }
  UIReturnKeyType returnKeyType() const { return traits_.returnKeyType; }
  void setReturnKeyType(UIReturnKeyType t) { traits_.returnKeyType = t; }
  // On: the return key is off while the field is empty (simulateReturnKey does nothing then).
  bool enablesReturnKeyAutomatically() const { return traits_.enablesReturnKeyAutomatically; }
  void setEnablesReturnKeyAutomatically(bool v) { traits_.enablesReturnKeyAutomatically = v; }
  bool isSecureTextEntry() const { return traits_.secureTextEntry; }
  void setSecureTextEntry(bool v) { traits_.secureTextEntry = v; }
  UITextAutocapitalizationType autocapitalizationType() const { return traits_.autocapitalizationType; }
  void setAutocapitalizationType(UITextAutocapitalizationType t) { traits_.autocapitalizationType = t; }
  UITextAutocorrectionType autocorrectionType() const { return traits_.autocorrectionType; }
  void setAutocorrectionType(UITextAutocorrectionType t) { traits_.autocorrectionType = t; }

  std::weak_ptr<UITextFieldDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<UITextFieldDelegate> d) { delegate_ = std::move(d); }

  bool isEditing() const { return editing_; }
  // Whether the clear button shows now, by clearButtonMode and editing state (needs text).
  bool isClearButtonVisible() const;

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  // Asks textFieldShouldBeginEditing; on yes becomes first responder, clears the text when
  // clearsOnBeginEditing, sends editing-did-begin and calls textFieldDidBeginEditing.
  bool becomeFirstResponder() override;
  // Asks textFieldShouldEndEditing; on yes resigns, sends editing-did-end and calls
  // textFieldDidEndEditing.
  bool resignFirstResponder() override;

  // Typing: replaces `range` (clamped to the text) with `string` when the field is editing and
  // the delegate agrees; then sends editing-changed and posts the did-change notification.
  // Returns whether the text changed.
  bool simulateReplaceCharactersInRangeWithString(NSRange range, const std::string& string);
  // Types `string` at the end of the text.
  bool simulateTyping(const std::string& string);
  // The return key: asks textFieldShouldReturn, sends editing-did-end-on-exit. Returns the answer;
  // false without asking while the key is off (enablesReturnKeyAutomatically and no text).
  bool simulateReturnKey();
  // The clear button: when visible and textFieldShouldClear agrees, empties the text and sends
  // editing-changed. Returns whether it cleared.
  bool simulateClearButton();

  CGSize sizeThatFits(CGSize size) const override;

 private:
  void forceResignFirstResponder() override;
  std::string text_;
  std::string placeholder_;
  std::optional<NSAttributedString> attributedPlaceholder_;
  UIFont font_;
  UIColor textColor_ = UIColor::blackColor();
  NSTextAlignment textAlignment_ = NSTextAlignment::Natural;
  UITextBorderStyle borderStyle_ = UITextBorderStyleNone;
  UITextFieldViewMode clearButtonMode_ = UITextFieldViewModeNever;
  bool clearsOnBeginEditing_ = false;
  UIViewPtr leftView_, rightView_, inputAccessoryView_;
  UITextFieldViewMode leftViewMode_ = UITextFieldViewModeNever;
  UITextFieldViewMode rightViewMode_ = UITextFieldViewModeNever;
  UITextInputTraits traits_;
  std::weak_ptr<UITextFieldDelegate> delegate_;
  bool editing_ = false;
};
