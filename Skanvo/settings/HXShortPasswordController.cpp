#include "Skanvo/settings/HXShortPasswordController.h"

#include <openssl/crypto.h>

#include "platform/locale/NSBundle.h"
#include "platform/uikit/AudioServices.h"

namespace {

// Compares without leaking, through timing, how much of the passcode was right.
bool samePasscode(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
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
  prompt_->setText(NSLocalizedString("Enter your password", ""));
}

UILabel* HXShortPasswordController::promptLabel() { return prompt_.get(); }
UILabel* HXShortPasswordController::noteLabel() { return note_.get(); }
UITextField* HXShortPasswordController::passwordField() { return field_.get(); }

bool HXShortPasswordController::enterPassword(const std::string& text) {
  if (state_ != HXShortPasswordStateVerify) return false;
  if (!password_.empty() && samePasscode(text, password_)) {
    state_ = HXShortPasswordStateVerified;
    field_->setText("");
    if (auto delegate = delegate_.lock()) delegate->passwordControllerDidVerify(*this);
    return true;
  }
  prompt_->setText(NSLocalizedString("Enter your password", ""));
  note_->setText(NSLocalizedString("Failed password attempt", ""));
  field_->setText("");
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
