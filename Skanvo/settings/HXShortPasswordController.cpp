#include "Skanvo/settings/HXShortPasswordController.h"

#include <openssl/crypto.h>

#include "platform/locale/NSBundle.h"
#include "platform/uikit/AudioServices.h"

namespace {

// Compares without leaking, through timing, how much of the passcode was right.
bool samePasscode(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string promptForState(int state) {
  switch (state) {
    case HXShortPasswordStateEnterNew: return NSLocalizedString("Enter a password", "");
    case HXShortPasswordStateVerify: return NSLocalizedString("Enter your password", "");
    default: return "";
  }
}

}  // namespace

HXShortPasswordController::HXShortPasswordController()
    : prompt_(std::make_shared<UILabel>()), note_(std::make_shared<UILabel>()), field_(std::make_shared<UITextField>()) {
  setModalPresentationStyle(UIModalPresentationFormSheet);
  field_->setSecureTextEntry(true);
}

void HXShortPasswordController::viewDidLoad() {
  UIViewController::viewDidLoad();
  view()->addSubview(prompt_);
  view()->addSubview(note_);
  view()->addSubview(field_);
  prompt_->setText(promptForState(state_));
}

void HXShortPasswordController::showPrompt(const std::string& prompt, const std::string& note) {
  prompt_->setText(prompt);
  note_->setText(note);
  field_->setText("");
}

UILabel* HXShortPasswordController::promptLabel() { return prompt_.get(); }
UILabel* HXShortPasswordController::noteLabel() { return note_.get(); }
UITextField* HXShortPasswordController::passwordField() { return field_.get(); }

bool HXShortPasswordController::enterPassword(const std::string& text) {
  if (state_ == HXShortPasswordStateEnterNew) {
    password_ = text;
    state_ = HXShortPasswordStateConfirm;
    showPrompt(NSLocalizedString("Re-enter your password", ""), "");
    return true;
  }
  if (state_ == HXShortPasswordStateConfirm) {
    const bool same = samePasscode(text, password_);
    password_.clear();
    if (same) {
      field_->setText("");
      if (auto delegate = delegate_.lock()) delegate->passwordControllerDidEnterNewPassword(*this, text);
      return true;
    }
    state_ = HXShortPasswordStateEnterNew;
    showPrompt(NSLocalizedString("Enter a password", ""), NSLocalizedString("Passwords did not match. Try again.", ""));
    return false;
  }
  if (state_ != HXShortPasswordStateVerify) return false;
  if (!password_.empty() && samePasscode(text, password_)) {
    state_ = HXShortPasswordStateVerified;
    field_->setText("");
    if (auto delegate = delegate_.lock()) delegate->passwordControllerDidVerify(*this);
    return true;
  }
  showPrompt(NSLocalizedString("Enter your password", ""), NSLocalizedString("Failed password attempt", ""));
  AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
  return false;
}

bool HXShortPasswordController::cancel() {
  if (noCancelButton_) return false;
  if (auto delegate = delegate_.lock()) delegate->passwordControllerDidCancel(*this);
  return true;
}

void HXShortPasswordController::viewDidDisappear(bool animated) {
  UIViewController::viewDidDisappear(animated);
  if (auto delegate = delegate_.lock()) delegate->passwordControllerDidDisappear(*this);
}
