// Skanvo/settings/HXShortPasswordController.h — the one screen through which the app asks for a
// passcode: the app lock, the Password Lock settings and a document's password. It shows one
// prompt at a time on a panel, takes the entry as four digits or as free text, runs a small state
// machine (enter a new passcode, confirm it, verify one, verify the old one before a change),
// offers the fingerprint reader when it verifies, and reports the outcome to its delegate. It
// stores nothing and never dismisses itself: the delegate keeps or deletes the passcode and
// dismisses the screen.
//
// Rules beyond the bare state machine, so that a lock is a lock:
// - No passcode matches nothing: an unset or empty gPassword, an empty entry and a failed or
//   cancelled biometric check never verify.
// - An empty passcode cannot be set: in the free-text style Return does nothing on an empty
//   field while a new passcode is entered or confirmed (the return key stays off).
// - Four-digit entry takes one digit per keystroke and nothing else.
// - With an attempt limiter (the app passcode), states 3 and 4 ask it before every typed entry;
//   while it says wait, the entry is not compared and the panel says how long to wait.
//
// Main thread only; the biometric reply is moved onto the main queue before it is handled.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "Skanvo/settings/HXPasscodeAttemptLimiter.h"
#include "platform/localauthentication/LAContext.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

class HXShortPasswordController;
using HXShortPasswordControllerPtr = std::shared_ptr<HXShortPasswordController>;

// The screen's states (the numbers callers pass to setState).
enum : int {
  HXShortPasswordStateEnterNew = 1,   // first entry of a new passcode
  HXShortPasswordStateConfirm = 2,    // second entry of the new passcode
  HXShortPasswordStateVerify = 3,     // entry compared with gPassword
  HXShortPasswordStateVerifyOld = 4,  // entry compared with gPassword before a change
  HXShortPasswordStateVerified = 5,   // verification succeeded
};

// Entry styles.
enum : int {
  HXShortPasswordStyleText = 0,    // free text, confirmed with Return
  HXShortPasswordStyleDigits = 1,  // four digit boxes fed by a hidden field
};

// The reason shown by the biometric prompt.
inline constexpr const char* kHXBiometricReason = "Please authenticate to proceed";

// Told about the passcode screen's outcome. All optional; every call comes on the main thread.
class HXShortPasswordControllerDelegate {
 public:
  virtual ~HXShortPasswordControllerDelegate() = default;
  // The confirmation matched the first entry (also at the end of a change).
  virtual void passwordControllerDidEnterNewPassword(HXShortPasswordController& controller, const std::string& password) {
    (void)controller, (void)password;
  }
  // The entry in state 3 matched, typed or through biometrics; the state is already 5.
  virtual void passwordControllerDidVerify(HXShortPasswordController& controller) { (void)controller; }
  // The user tapped Cancel.
  virtual void passwordControllerDidCancel(HXShortPasswordController& controller) { (void)controller; }
  // The screen disappeared after a successful verification.
  virtual void passwordControllerDidDisappear(HXShortPasswordController& controller) { (void)controller; }
};

// One prompt of the screen: a title above the entry field (one text field, or four digit boxes)
// and a detail below it.
class HXShortPasswordPanel : public UIView {
 public:
  using UIView::UIView;
  UILabelPtr titleLabel;
  UILabelPtr detailLabel;
  UITextFieldPtr longField;                // free-text style
  std::array<UITextFieldPtr, 4> digitBoxes;  // four-digit style, left to right
};
using HXShortPasswordPanelPtr = std::shared_ptr<HXShortPasswordPanel>;

class HXShortPasswordController : public UIViewController, public UITextFieldDelegate {
 public:
  // initCommon: style 1, no gPassword, form-sheet presentation, biometrics offered, no extended
  // layout edges.
  HXShortPasswordController();
  ~HXShortPasswordController() override;

  int state() const { return state_; }
  void setState(int state) { state_ = state; }
  int style() const { return style_; }
  void setStyle(int style) { style_ = style; }
  bool noCancelButton() const { return noCancelButton_; }
  void setNoCancelButton(bool hide) { noCancelButton_ = hide; }
  // The passcode compared with in states 3 and 4; holds the first entry while a new one is
  // confirmed.
  const std::optional<std::string>& gPassword() const { return gPassword_; }
  void setGPassword(std::optional<std::string> password) { gPassword_ = std::move(password); }
  // Allows the biometric prompt in state 3 (with the setting "UseTouchID" on).
  bool showTouchID() const { return showTouchID_; }
  void setShowTouchID(bool show) { showTouchID_ = show; }
  std::weak_ptr<HXShortPasswordControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HXShortPasswordControllerDelegate> d) { delegate_ = std::move(d); }
  // Counts the typed attempts of states 3 and 4 (the app passcode); none by default.
  void setAttemptLimiter(HXPasscodeAttemptLimiterPtr limiter) { limiter_ = std::move(limiter); }

  // Four-digit style: the invisible field that receives the typing.
  const UITextFieldPtr& hiddenField() const { return hiddenField_; }
  // The field that holds the keyboard.
  const UITextFieldPtr& activeField() const { return activeField_; }
  // The panel on screen, and the one sliding in while a panel change runs (else nullptr).
  const HXShortPasswordPanelPtr& currentPanel() const { return currentPanel_; }
  const HXShortPasswordPanelPtr& incomingPanel() const { return incomingPanel_; }

  // One step of the state machine with `entry` (nullopt: a failed biometric check).
  void checkPassword(const std::optional<std::string>& entry);
  // The Cancel item's action: the keyboard goes down, then passwordControllerDidCancel.
  void dismiss();
  // Builds a panel in the current style: title, detail (red and bold when `warning`).
  HXShortPasswordPanelPtr panelWithTextDetailTextWarning(const std::string& text, const std::string& detailText,
                                                          bool warning);
  // A digit box (also the hidden field): secure, centred, not enabled.
  UITextFieldPtr newTextFieldWithPlaceHolderAndFrame(const std::string& placeholder, CGRect frame);
  // The free-text field: secure, enabled, with a 5-point inset.
  UITextFieldPtr newLongFieldWithPlaceHolderAndFrame(const std::string& placeholder, CGRect frame);
  // Finishes a panel change: the incoming panel becomes the current one.
  void animationsDidStop();
  // Whether a biometric check started by the screen has not answered yet.
  bool isEvaluatingBiometrics() const { return evaluatingBiometrics_; }

  // --- What a user does, for the command line and tests.
  // Types `text` into the active field as keystrokes and, in the free-text style, presses
  // Return; waits for a panel change to finish before and after. Returns whether the entry was
  // taken: a first entry, a matching confirmation, a matching passcode. A four-digit entry that
  // is not exactly four digits is refused key by key and taken nowhere (false).
  bool enterPassword(const std::string& text);
  // Taps Cancel when the screen has it (false otherwise).
  bool cancel();
  // The current panel's title and detail, and the field an entry goes to.
  UILabel* promptLabel();
  UILabel* noteLabel();
  UITextField* passwordField();

  // --- UITextFieldDelegate.
  bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField& textField, NSRange range,
                                                               const std::string& string) override;
  bool textFieldShouldReturn(UITextField& textField) override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  void checkEntry(const std::optional<std::string>& entry, bool fromBiometrics);
  // Slides in a panel with `title` and `detail`.
  void changePanel(const std::string& title, const std::string& detail, bool warning);
  void failedAttempt(const std::string& title);
  void startBiometricCheckIfAllowed();
  void updateReturnKey();

  int state_ = 0;
  int style_ = HXShortPasswordStyleDigits;
  bool noCancelButton_ = false;
  std::optional<std::string> gPassword_;
  bool showTouchID_ = true;
  std::weak_ptr<HXShortPasswordControllerDelegate> delegate_;
  HXPasscodeAttemptLimiterPtr limiter_;
  UITextFieldPtr hiddenField_;
  UITextFieldPtr activeField_;
  HXShortPasswordPanelPtr currentPanel_;
  HXShortPasswordPanelPtr incomingPanel_;
  LAContextPtr context_;
  bool evaluatingBiometrics_ = false;
};
