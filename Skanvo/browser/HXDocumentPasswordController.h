// Skanvo/browser/HXDocumentPasswordController.h — the prompt that unlocks a password-protected
// document when the document screen opens it: a red screen with "This file is
// password-protected.", a secure field (no bar above the keyboard), Cancel and Done; the label
// 300 points wide 40 under the top, the field 200 × 28 centred 20 under it. A wrong password
// vibrates, empties the field and shakes it; attempts are not limited.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

class HXDocumentPasswordController;
using HXDocumentPasswordControllerPtr = std::shared_ptr<HXDocumentPasswordController>;

class HXDocumentPasswordControllerDelegate {
 public:
  virtual ~HXDocumentPasswordControllerDelegate() = default;
  // The typed text matched the document's password.
  virtual void passwordControllerDidFinishWithPassword(HXDocumentPasswordController& controller,
                                                       const std::string& password) {
    (void)controller, (void)password;
  }
  // Cancel.
  virtual void passwordControllerDidFail(HXDocumentPasswordController& controller) { (void)controller; }
};

class HXDocumentPasswordController : public UIViewController, public UITextFieldDelegate {
 public:
  // Form-sheet presentation, no edges under the bars.
  HXDocumentPasswordController();

  std::weak_ptr<HXDocumentPasswordControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HXDocumentPasswordControllerDelegate> d) { delegate_ = std::move(d); }
  // The password to match (never logged).
  void setDocumentPassword(std::string password) { documentPassword_ = std::move(password); }
  UITextField* password() const { return field_.get(); }
  UILabel* label() const { return label_.get(); }

  // Done: compares the field's text with the document password in constant time; a match tells
  // the delegate, a mismatch vibrates (system sound 4095), empties the field and shakes it.
  void checkPassword();
  // Cancel: tells the delegate passwordControllerDidFail.
  void dismiss();

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  bool textFieldShouldReturn(UITextField& textField) override;

 private:
  void layOutLabelAndField();
  std::weak_ptr<HXDocumentPasswordControllerDelegate> delegate_;
  std::string documentPassword_;
  std::shared_ptr<UILabel> label_;
  std::shared_ptr<UITextField> field_;
};
