// The passcode screen. Panel geometry (points): four 56 x 56 digit boxes 12 apart (260 wide in
// all) centred in a 200-point-high panel at the top (the whole view on a tablet); the free-text
// field 0.8 of the panel wide and 30 high, centred; the title 18 above the field, the detail 24
// below it. A panel change slides the new panel in from the right over 0.2 seconds, 10 points
// apart from the old one.
#include "Skanvo/settings/HXShortPasswordController.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cmath>

#include "Skanvo/core/UIColor+SVColors.h"
#include "platform/base/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/locale/NSBundle.h"
#include "platform/uikit/AudioServices.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIColor+System.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UINavigationItem.h"

namespace {

constexpr CGFloat kPanelHeight = 200;
constexpr CGFloat kDigitBoxSide = 56;
constexpr CGFloat kDigitBoxGap = 12;
constexpr CGFloat kDigitRowWidth = 4 * kDigitBoxSide + 3 * kDigitBoxGap;  // 260
constexpr CGFloat kLongFieldWidthShare = 0.8;
constexpr CGFloat kLongFieldHeight = 30;
constexpr CGFloat kTitleGap = 18;
constexpr CGFloat kDetailGap = 24;
constexpr CGFloat kPanelGap = 10;
constexpr double kPanelChangeSeconds = 0.2;
// How long enterPassword lets a panel change run before it types on.
constexpr double kPanelChangeWait = 5;

// Exact equality, without telling through timing how much of the passcode was right. No
// passcode matches nothing.
bool matches(const std::optional<std::string>& entry, const std::optional<std::string>& passcode) {
  // The empty check matters because two empty strings have equal size and compare equal over zero
  // bytes, so they would otherwise count as a match.
  if (!entry || !passcode || entry->empty() || passcode->empty()) return false;
  // CRYPTO_memcmp reads the same number of bytes from both buffers, so the sizes have to be
  // compared first. Entries of different length end here without a byte comparison.
  return entry->size() == passcode->size() && CRYPTO_memcmp(entry->data(), passcode->data(), entry->size()) == 0;
}

// Gives the prompt for the first panel and for retries in the two verify states. The confirm state
// falls to the empty default because its title is passed straight to changePanel.
std::string promptForState(int state) {
  switch (state) {
    case HXShortPasswordStateEnterNew: return NSLocalizedString("Enter a password", "");
    case HXShortPasswordStateVerify: return NSLocalizedString("Enter your password", "");
    case HXShortPasswordStateVerifyOld: return NSLocalizedString("Enter your old password", "");
    default: return "";
  }
}

// The length test counts bytes, so a pasted "12" and a digit from another script, which takes
// several bytes in UTF-8, are both refused.
bool isDigit(const std::string& s) { return s.size() == 1 && s[0] >= '0' && s[0] <= '9'; }

}  // namespace

// state_ stays 0 here, a value that checkEntry ignores, so a caller has to set a state before an
// entry can have an effect.
HXShortPasswordController::HXShortPasswordController() {
  style_ = HXShortPasswordStyleDigits;
  gPassword_.reset();
  setModalPresentationStyle(UIModalPresentationFormSheet);
  showTouchID_ = true;
  setEdgesForExtendedLayout(UIRectEdgeNone);
}

HXShortPasswordController::~HXShortPasswordController() {
  // Ends a biometric evaluation that is still pending, so that its prompt does not outlive the
  // screen. The reply holds only a weak pointer and finds nothing to act on.
  if (context_) context_->invalidate();
}

void HXShortPasswordController::viewDidLoad() {
  UIViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor_SVColors::infoControllerBackgroundColor());
  // The flag is read once, when the view loads. Setting it later leaves the bar item as it is,
  // although cancel() checks the flag again on its own.
  if (noCancelButton_) {
    navigationItem().setRightBarButtonItem(nullptr);
  } else {
    // The controller owns its navigation item and the item owns this handler, so a strong pointer
    // here would form a cycle and keep the screen alive.
    std::weak_ptr<HXShortPasswordController> weak = sharedAs<HXShortPasswordController>();
    navigationItem().setRightBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
        UIBarButtonSystemItemCancel, weakTarget(), [weak](UIBarButtonItem&) {
          if (auto self = weak.lock()) self->dismiss();
        }));
  }
}

void HXShortPasswordController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // State and style must be set before this point: the title, the kind of entry field and the
  // field that gets the keyboard are all chosen from them here. The first panel is placed
  // directly, without a slide.
  currentPanel_ = panelWithTextDetailTextWarning(promptForState(state_), "", false);
  view()->addSubview(currentPanel_);
  if (style_ == HXShortPasswordStyleDigits) {
    // The hidden field has no size and exists only to receive keystrokes. It comes from the
    // digit-box builder, which disables its fields, and a disabled field cannot become first
    // responder, so it is enabled again below.
    hiddenField_ = newTextFieldWithPlaceHolderAndFrame("", CGRectZero);
    hiddenField_->setEnabled(true);
    hiddenField_->setKeyboardType(UIKeyboardTypeNumberPad);
    view()->addSubview(hiddenField_);
    activeField_ = hiddenField_;
  } else {
    activeField_ = currentPanel_->longField;
  }
  activeField_->becomeFirstResponder();
}

void HXShortPasswordController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  startBiometricCheckIfAllowed();
}

void HXShortPasswordController::startBiometricCheckIfAllowed() {
  // Only plain verification offers biometrics. Verifying the old passcode before a change always
  // needs a typed entry, whatever the switch says.
  if (!showTouchID_ || state_ != HXShortPasswordStateVerify ||
      !NSUserDefaults::standardUserDefaults()->boolForKey("UseTouchID"))
    return;
  context_ = LAContext::create();
  NSError error;
  // A device without usable biometrics is no error for the user: the reason is logged and the
  // panel goes on accepting typed entries.
  if (!context_->canEvaluatePolicyError(LAPolicyDeviceOwnerAuthenticationWithBiometrics, &error)) {
    SK_LOG_DEBUG("no biometric unlock: {}", error.message);
    return;
  }
  evaluatingBiometrics_ = true;
  std::weak_ptr<HXShortPasswordController> weak = sharedAs<HXShortPasswordController>();
  context_->evaluatePolicyLocalizedReasonReply(
      LAPolicyDeviceOwnerAuthenticationWithBiometrics, NSLocalizedString(kHXBiometricReason, ""),
      [weak](bool success, const std::optional<NSError>& failure) {
        // LAContext replies on a queue of its own, while the state machine and the views belong to
        // the main thread. The result is captured by value because the reply's arguments are gone
        // by the time this block runs.
        DispatchQueue::main()->async([weak, success, failure] {
          auto self = weak.lock();
          if (!self) return;
          self->evaluatingBiometrics_ = false;
          if (success) {
            // Success submits the expected passcode as the entry, so it takes the same route as a
            // correct typed one, but skips the limiter's wait. If no passcode is set, the
            // comparison still fails and nothing is unlocked.
            self->checkEntry(self->gPassword_, true);
          } else if (failure && failure->domain == kLAErrorDomain && failure->code == LAErrorAuthenticationFailed) {
            self->checkEntry(std::nullopt, true);
          }
          // Cancel, fallback, lockout and the rest: the panel stays ready for typing.
        });
      });
}

void HXShortPasswordController::viewDidDisappear(bool animated) {
  UIViewController::viewDidDisappear(animated);
  if (context_) context_->invalidate();
  // A screen that goes away after Cancel or after setting a new passcode never reaches state 5, so
  // this last callback follows a verification only.
  if (state_ != HXShortPasswordStateVerified) return;
  if (auto delegate = delegate_.lock()) delegate->passwordControllerDidDisappear(*this);
}

// ---- panels --------------------------------------------------------------------------------

HXShortPasswordPanelPtr HXShortPasswordController::panelWithTextDetailTextWarning(const std::string& text,
                                                                                 const std::string& detailText,
                                                                                 bool warning) {
  const CGRect bounds = view()->bounds();
  const CGRect frame = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad
                           ? bounds
                           : CGRectMake(0, 0, bounds.size.width, kPanelHeight);
  auto panel = std::make_shared<HXShortPasswordPanel>(frame);
  panel->setBackgroundColor(UIColor::clearColor());
  const CGFloat width = frame.size.width, height = frame.size.height;
  CGRect fieldFrame;
  if (style_ == HXShortPasswordStyleDigits) {
    // For a phone view 320 wide, the panel is 200 high, so top is (200 - 56) / 2 = 72 and left is
    // (320 - 260) / 2 = 30. The boxes then start at x 30, 98, 166 and 234, and the last one ends
    // at 290.
    const CGFloat top = (height - kDigitBoxSide) / 2;
    const CGFloat left = (width - kDigitRowWidth) / 2;
    for (int i = 0; i < 4; ++i) {
      panel->digitBoxes[i] = newTextFieldWithPlaceHolderAndFrame(
          "", CGRectMake(left + i * (kDigitBoxSide + kDigitBoxGap), top, kDigitBoxSide, kDigitBoxSide));
      panel->addSubview(panel->digitBoxes[i]);
    }
    // Treats the four boxes as one rectangle, so that the labels below are placed by the same
    // arithmetic in both styles.
    fieldFrame = CGRectMake(left, top, kDigitRowWidth, kDigitBoxSide);
  } else {
    const CGFloat fieldWidth = width * kLongFieldWidthShare;
    // In a panel 320 x 200 the field is 256 wide and starts at x 32, y 85.
    fieldFrame = CGRectMake((width - fieldWidth) / 2, (height - kLongFieldHeight) / 2, fieldWidth, kLongFieldHeight);
    panel->longField = newLongFieldWithPlaceHolderAndFrame("", fieldFrame);
    // An empty passcode cannot be set: Return stays off while the field is empty.
    panel->longField->setEnablesReturnKeyAutomatically(state_ == HXShortPasswordStateEnterNew ||
                                                       state_ == HXShortPasswordStateConfirm);
    panel->addSubview(panel->longField);
  }

  panel->titleLabel = std::make_shared<UILabel>();
  panel->titleLabel->setFont(UIFont::boldSystemFontOfSize(15));
  panel->titleLabel->setTextColor(UIColor_System::secondaryLabelColor());
  panel->titleLabel->setText(text);
  // The label must have its font and text before it is sized, and must be sized before its frame
  // is read, because the centring uses the fitted width and height.
  panel->titleLabel->sizeToFit();
  CGRect titleFrame = panel->titleLabel->frame();
  titleFrame.origin.x = (width - titleFrame.size.width) / 2;
  // Places the title by its bottom edge, so a taller title grows upwards. With digit boxes at y 72
  // the bottom is at 54, and a title 18 high starts at 36.
  titleFrame.origin.y = fieldFrame.origin.y - kTitleGap - titleFrame.size.height;
  panel->titleLabel->setFrame(titleFrame);
  panel->addSubview(panel->titleLabel);

  panel->detailLabel = std::make_shared<UILabel>();
  panel->detailLabel->setFont(warning ? UIFont::boldSystemFontOfSize(13) : UIFont::systemFontOfSize(13));
  panel->detailLabel->setTextColor(warning ? UIColor_System::systemRedColor() : UIColor_System::secondaryLabelColor());
  panel->detailLabel->setText(detailText);
  panel->detailLabel->sizeToFit();
  CGRect detailFrame = panel->detailLabel->frame();
  detailFrame.origin.x = (width - detailFrame.size.width) / 2;
  // With digit boxes from y 72 to 128, the detail starts at 152.
  detailFrame.origin.y = CGRectGetMaxY(fieldFrame) + kDetailGap;
  panel->detailLabel->setFrame(detailFrame);
  panel->addSubview(panel->detailLabel);
  return panel;
}

UITextFieldPtr HXShortPasswordController::newTextFieldWithPlaceHolderAndFrame(const std::string& placeholder,
                                                                             CGRect frame) {
  auto field = std::make_shared<UITextField>(frame);
  field->setPlaceholder(placeholder);
  // Makes the controller the field's delegate, which is how keystrokes in the hidden field reach
  // the digit filter below.
  field->setDelegate(std::static_pointer_cast<UITextFieldDelegate>(sharedAs<HXShortPasswordController>()));
  field->setTextAlignment(NSTextAlignment::Center);
  field->setSecureTextEntry(true);
  field->setBorderStyle(UITextBorderStyleBezel);
  field->setFont(UIFont::systemFontOfSize(36));
  field->setKeyboardType(UIKeyboardTypeNumberPad);
  // A box only shows a dot per digit; the typing goes to the hidden field.
  field->setEnabled(false);
  field->setInputAccessoryView(std::make_shared<UIView>());
  return field;
}

UITextFieldPtr HXShortPasswordController::newLongFieldWithPlaceHolderAndFrame(const std::string& placeholder,
                                                                             CGRect frame) {
  auto field = std::make_shared<UITextField>(frame);
  field->setPlaceholder(placeholder);
  field->setDelegate(std::static_pointer_cast<UITextFieldDelegate>(sharedAs<HXShortPasswordController>()));
  field->setTextAlignment(NSTextAlignment::Left);
  field->setSecureTextEntry(true);
  field->setFont(UIFont::systemFontOfSize(15));
  field->setKeyboardType(UIKeyboardTypeDefault);
  field->setEnabled(true);
  field->setInputAccessoryView(std::make_shared<UIView>());
  field->setClipsToBounds(true);
  field->layer()->setCornerRadius(5);
  field->layer()->setBorderWidth(1);
  // The blank left view is what produces the inset before the text. A text field does not show its
  // left view by default, so the mode set on the next line is needed as well.
  field->setLeftView(std::make_shared<UIView>(CGRectMake(0, 0, 5, frame.size.height)));
  field->setLeftViewMode(UITextFieldViewModeAlways);
  return field;
}

void HXShortPasswordController::changePanel(const std::string& title, const std::string& detail, bool warning) {
  // The new panel is built from the current state_ and style_, so callers change state_ first.
  // This decides, for instance, whether Return is disabled on an empty free-text field.
  auto incoming = panelWithTextDetailTextWarning(title, detail, warning);
  CGRect start = incoming->frame();
  // Parks the panel just outside the right edge: at a width of 320 it starts at x 330.
  start.origin.x = CGRectGetMaxX(start) + kPanelGap;
  incoming->setFrame(start);
  // A change that starts while another still runs replaces that one's incoming panel.
  if (incomingPanel_) incomingPanel_->removeFromSuperview();
  incomingPanel_ = incoming;
  view()->addSubview(incoming);
  auto current = currentPanel_;
  std::weak_ptr<HXShortPasswordController> weak = sharedAs<HXShortPasswordController>();
  UIView::animateWithDurationAnimationsCompletion(
      kPanelChangeSeconds,
      [incoming, current] {
        // The new panel takes over the old one's position while the old one leaves to the left.
        // From x 0 and a width of 320, the old panel ends at 0 - 10 - 320 = -330, which keeps the
        // gap constant during the slide.
        CGRect in = incoming->frame();
        CGRect out = current->frame();
        in.origin.x = out.origin.x;
        const CGFloat left = out.origin.x;
        out.origin.x = left - kPanelGap - out.size.width;
        incoming->setFrame(in);
        current->setFrame(out);
      },
      [weak, incoming](bool) {
        auto self = weak.lock();
        // The completion of a change that was replaced meanwhile finds another panel in
        // incomingPanel_ and does nothing, so only the latest change is finished.
        if (self && self->incomingPanel_ == incoming) self->animationsDidStop();
      });
}

void HXShortPasswordController::animationsDidStop() {
  // Without a change in progress there is nothing to promote, and currentPanel_ stays as it is.
  if (!incomingPanel_) return;
  // Each free-text panel has its own field, so the keyboard has to move to the new one before the
  // old panel is removed. In the digit style the hidden field belongs to the view, not to a panel,
  // and keeps the keyboard throughout.
  if (style_ == HXShortPasswordStyleText) {
    if (currentPanel_ && currentPanel_->longField) currentPanel_->longField->resignFirstResponder();
    incomingPanel_->longField->becomeFirstResponder();
    activeField_ = incomingPanel_->longField;
  }
  if (currentPanel_) currentPanel_->removeFromSuperview();
  // Clearing incomingPanel_ is also the signal that the change is over; enterPassword waits for
  // it.
  currentPanel_ = std::move(incomingPanel_);
  incomingPanel_.reset();
}

// ---- entry ---------------------------------------------------------------------------------

bool HXShortPasswordController::textFieldShouldChangeCharactersInRangeReplacementString(UITextField& textField,
                                                                                       NSRange range,
                                                                                       const std::string& string) {
  // Free-text fields are not filtered; the rest of this method handles only the hidden field of
  // the digit style.
  if (style_ != HXShortPasswordStyleDigits || &textField != hiddenField_.get()) return true;
  // One digit per box, and nothing but digits.
  if (!string.empty() && !isDigit(string)) return false;
  std::string text = textField.text();
  // Clamps the range to the text, since std::string::replace throws when the start lies beyond the
  // end.
  const size_t location = std::min<size_t>(range.location, text.size());
  const size_t length = std::min<size_t>(range.length, text.size() - location);
  text.replace(location, length, string);
  // n is the number of the box that changes, counted from 1. Typing "3" after "12" gives "123" and
  // n = 3, so the third box is filled. Deleting that digit leaves "12", and the added 1 again
  // selects the third box, which is cleared.
  const size_t n = text.size() + (string.empty() ? 1 : 0);
  if (n > 4 || n == 0) return false;
  if (currentPanel_) currentPanel_->digitBoxes[n - 1]->setText(string);
  // The fourth digit submits the entry without a Return key. The hidden field is then emptied for
  // the next entry, and false is returned so that the field does not insert the fourth digit into
  // the emptied text.
  if (n == 4 && !string.empty()) {
    checkPassword(text);
    hiddenField_->setText("");
    return false;
  }
  return true;
}

bool HXShortPasswordController::textFieldShouldReturn(UITextField& textField) {
  // The field is not cleared here, because a further prompt brings a panel with a new, empty
  // field. An empty entry is ignored while a passcode is being set, but counts as a wrong one
  // while verifying.
  checkPassword(textField.text());
  return false;
}

// Marks the entry as typed, which makes the limiter apply to it in the verify states.
void HXShortPasswordController::checkPassword(const std::optional<std::string>& entry) { checkEntry(entry, false); }

void HXShortPasswordController::failedAttempt(const std::string& title) {
  AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
  changePanel(title, NSLocalizedString("Failed password attempt", ""), true);
}

void HXShortPasswordController::checkEntry(const std::optional<std::string>& entry, bool fromBiometrics) {
  switch (state_) {
    case HXShortPasswordStateEnterNew:
      if (!entry || entry->empty()) return;  // an empty passcode cannot be set
      // The first entry is kept in gPassword_, so the confirmation can be compared in the same way
      // as a verification.
      gPassword_ = *entry;
      state_ = HXShortPasswordStateConfirm;
      changePanel(NSLocalizedString("Re-enter your password", ""), "", false);
      return;
    case HXShortPasswordStateConfirm: {
      if (!entry || entry->empty()) return;
      // The result has to be taken before gPassword_ is cleared on the next line. The first entry
      // is dropped either way: a match hands the passcode to the delegate, a mismatch starts over
      // with two new entries.
      const bool same = matches(entry, gPassword_);
      gPassword_.reset();
      if (same) {
        // The state stays at confirm with no kept entry, which enterPassword reads as success. No
        // new panel follows; closing the screen is up to the delegate.
        if (auto delegate = delegate_.lock()) delegate->passwordControllerDidEnterNewPassword(*this, *entry);
        return;
      }
      state_ = HXShortPasswordStateEnterNew;
      changePanel(NSLocalizedString("Enter a password", ""), NSLocalizedString("Passwords did not match. Try again.", ""),
                  false);
      return;
    }
    case HXShortPasswordStateVerify:
    case HXShortPasswordStateVerifyOld: {
      // Both verify states share this code, and each refusal below repeats the prompt of the state
      // it happened in.
      const std::string title = promptForState(state_);
      // The owner's finger is proof enough; typed entries wait their turn.
      if (limiter_ && !(fromBiometrics && entry)) {
        // The limiter is asked before the comparison. If it reports an error, the entry is refused
        // without being compared, so an unusable limiter does not open the lock.
        auto wait = limiter_->beginAttempt();
        if (!wait) {
          changePanel(title, wait.error().message, true);
          return;
        }
        if (*wait > 0) {
          // Rounds up so that the message never names too short a wait or zero: 29.2 becomes 30,
          // and 0.4 becomes 1, which takes the singular "second."
          const long seconds = static_cast<long>(std::ceil(*wait));
          changePanel(title,
                      NSLocalizedString("Too many failed attempts. Try again in", "") + " " + std::to_string(seconds) +
                          " " + NSLocalizedString(seconds == 1 ? "second." : "seconds.", ""),
                      true);
          return;
        }
      }
      if (!matches(entry, gPassword_)) {
        failedAttempt(title);
        return;
      }
      // A biometric success also resets the count, although it did not wait for the limiter. A
      // reset that fails is only logged, because the entry itself was right.
      if (limiter_) {
        if (auto reset = limiter_->attemptSucceeded(); !reset)
          SK_LOG_WARN("the count of failed passcode attempts could not be reset: {}", reset.error().message);
      }
      if (state_ == HXShortPasswordStateVerifyOld) {
        // The old passcode is cleared because gPassword_ will next hold the first entry of the new
        // one. The delegate hears nothing at this step; it is called once the new passcode has
        // been confirmed.
        gPassword_.reset();
        state_ = HXShortPasswordStateEnterNew;
        changePanel(NSLocalizedString("Enter your new password", ""), "", false);
        return;
      }
      // The state changes before the delegate is called, so the delegate already sees state 5, and
      // a biometric reply that arrives late falls into the default case and is ignored.
      state_ = HXShortPasswordStateVerified;
      if (context_) context_->invalidate();
      if (auto delegate = delegate_.lock()) delegate->passwordControllerDidVerify(*this);
      return;
    }
    default:
      return;
  }
}

void HXShortPasswordController::dismiss() {
  if (activeField_) activeField_->resignFirstResponder();
  if (context_) context_->invalidate();
  // state_ is left unchanged, so cancelling an unfinished entry does not lead to
  // passwordControllerDidDisappear later.
  if (auto delegate = delegate_.lock()) delegate->passwordControllerDidCancel(*this);
}

// ---- what a user does ----------------------------------------------------------------------

bool HXShortPasswordController::enterPassword(const std::string& text) {
  // A delegate called during the typing may release its last reference to the screen, and the
  // members are still read afterwards.
  auto keep = sharedAs<HXShortPasswordController>();
  // While a panel slides in, digits would still be drawn in the boxes of the outgoing panel, and
  // in the free-text style activeField_ still points to the old field.
  MainRunLoop::runUntil([&] { return !incomingPanel_; }, kPanelChangeWait);
  // There is no active field until viewWillAppear has run, so a screen that was never shown
  // refuses the entry.
  if (!activeField_) return false;
  const int before = state_;
  if (style_ == HXShortPasswordStyleDigits) {
    // Anything but four digits would be refused key by key and checked nowhere.
    if (text.size() != 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    // The digits go in one at a time because the delegate method refuses a string longer than one
    // character.
    for (char c : text) (void)activeField_->simulateTyping(std::string(1, c));
  } else {
    (void)activeField_->simulateTyping(text);
    (void)activeField_->simulateReturnKey();
  }
  MainRunLoop::runUntil([&] { return !incomingPanel_; }, kPanelChangeWait);
  // Success is judged by the state the entry started in. State 1 after the typing, for example,
  // means success when the old passcode was being verified, but a mismatch when a new one was
  // being confirmed.
  switch (before) {
    case HXShortPasswordStateEnterNew: return state_ == HXShortPasswordStateConfirm;
    // A matching confirmation keeps the state and clears the kept first entry.
    case HXShortPasswordStateConfirm: return state_ == HXShortPasswordStateConfirm && !gPassword_;
    case HXShortPasswordStateVerify: return state_ == HXShortPasswordStateVerified;
    case HXShortPasswordStateVerifyOld: return state_ == HXShortPasswordStateEnterNew;
    default: return false;
  }
}

bool HXShortPasswordController::cancel() {
  if (noCancelButton_) return false;
  auto item = navigationItem().rightBarButtonItem();
  if (!item) return false;
  // Goes through the bar item's own handler, so the same dismiss() runs as for a real tap.
  item->simulateTap();
  return true;
}

UILabel* HXShortPasswordController::promptLabel() {
  // During a slide this is still the outgoing panel's label. The panel owns it, so the pointer
  // should be fetched again after each panel change; the same holds for noteLabel.
  return currentPanel_ ? currentPanel_->titleLabel.get() : nullptr;
}

UILabel* HXShortPasswordController::noteLabel() {
  return currentPanel_ ? currentPanel_->detailLabel.get() : nullptr;
}

UITextField* HXShortPasswordController::passwordField() { return activeField_.get(); }
