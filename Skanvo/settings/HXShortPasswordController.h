// Skanvo/settings/HXShortPasswordController.h — the passcode screen. In the verify state it
// compares what the user enters with the stored passcode and tells its delegate when they match;
// from the enter-new state it takes a new passcode twice and hands it to its delegate when both
// entries agree. It stores nothing and never dismisses itself.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

class HXShortPasswordController;
using HXShortPasswordControllerPtr = std::shared_ptr<HXShortPasswordController>;

// The screen's states.
enum : int {
  HXShortPasswordStateEnterNew = 1,  // first entry of a new passcode
  HXShortPasswordStateConfirm = 2,   // second entry of the new passcode
  HXShortPasswordStateVerify = 3,    // check an existing passcode
  HXShortPasswordStateVerified = 5,  // the passcode matched
};

// Told about the passcode screen's outcome. All optional.
class HXShortPasswordControllerDelegate {
 public:
  virtual ~HXShortPasswordControllerDelegate() = default;
  virtual void passwordControllerDidEnterNewPassword(HXShortPasswordController& controller, const std::string& password) {
    (void)controller, (void)password;
  }
  // The entered passcode matched (verify state). The screen stays up; the delegate dismisses it.
  virtual void passwordControllerDidVerify(HXShortPasswordController& controller) { (void)controller; }
  virtual void passwordControllerDidCancel(HXShortPasswordController& controller) { (void)controller; }
  virtual void passwordControllerDidDisappear(HXShortPasswordController& controller) { (void)controller; }
};

class HXShortPasswordController : public UIViewController {
 public:
  // Style 1 (simple passcode), biometric unlock offered, form-sheet presentation.
  HXShortPasswordController();

  // The passcode the entered text is compared with.
  void setGPassword(std::string password) { password_ = std::move(password); }
  // On for the simple passcode entry (the user default "PasswordStyle").
  bool style() const { return style_; }
  void setStyle(bool simple) { style_ = simple; }
  int state() const { return state_; }
  void setState(int state) { state_ = state; }
  bool noCancelButton() const { return noCancelButton_; }
  void setNoCancelButton(bool hide) { noCancelButton_ = hide; }
  bool offersBiometricUnlock() const { return biometric_; }
  void setOffersBiometricUnlock(bool offered) { biometric_ = offered; }
  std::weak_ptr<HXShortPasswordControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HXShortPasswordControllerDelegate> d) { delegate_ = std::move(d); }

  // The user enters `text` and confirms; the entry field is emptied for the next prompt.
  // - Enter new: keeps the text and asks "Re-enter your password".
  // - Confirm: the same text again clears the kept one and calls the delegate's
  //   passwordControllerDidEnterNewPassword (the state stays); a different text starts over at
  //   "Enter a password" with the note "Passwords did not match. Try again." (no vibration).
  // - Verify: a match moves to the verified state and calls the delegate's
  //   passwordControllerDidVerify; a mismatch shows "Enter your password" with the note "Failed
  //   password attempt" and vibrates.
  // Returns whether the entry was taken (a first entry, a matching confirmation or passcode).
  bool enterPassword(const std::string& text);
  // The cancel button (when shown): tells the delegate passwordControllerDidCancel.
  bool cancel();

  // The prompt and the note under it.
  UILabel* promptLabel();
  UILabel* noteLabel();
  UITextField* passwordField();

  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;

 private:
  // The next prompt: its text and note, with an empty entry field.
  void showPrompt(const std::string& prompt, const std::string& note);

  std::string password_;
  bool style_ = true;
  int state_ = 0;
  bool noCancelButton_ = false;
  bool biometric_ = true;
  std::weak_ptr<HXShortPasswordControllerDelegate> delegate_;
  UILabelPtr prompt_;
  UILabelPtr note_;
  UITextFieldPtr field_;
};
