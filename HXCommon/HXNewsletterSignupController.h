// HXCommon/HXNewsletterSignupController.h — asks for an e-mail address and subscribes it to the
// maker's newsletter through the mailing-list service, as an embedded panel or as a modal card.
// The outcome is shown in an alert and reported to the delegate; closing the form is the
// delegate's work.
//
// The list identifier is the configuration setting "mailingList.listId"; the API key is
// "mailingList.apiKey", handed to the shared mailing-list client when the class is first used.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/PlistValue.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

// The framework's error domain; its one code, 1000, means the service answered, but not with a
// subscription (the message says why).
inline constexpr const char* HXCommonErrorDomain = "HXCommonErrorDomain";
enum : long { HXCommonErrorSignupRefused = 1000 };

class HXNewsletterSignupController;
using HXNewsletterSignupControllerPtr = std::shared_ptr<HXNewsletterSignupController>;

// Both methods optional (empty by default).
class HXNewsletterSignupControllerDelegate {
 public:
  virtual ~HXNewsletterSignupControllerDelegate() = default;
  // The sign-up ended: no error on success.
  virtual void newsletterSignupControllerDidCompleteSignupWithError(HXNewsletterSignupController& controller,
                                                                    const std::optional<NSError>& error) {
    (void)controller, (void)error;
  }
  virtual void newsletterSignupControllerDidCancelSignup(HXNewsletterSignupController& controller) {
    (void)controller;
  }
};

class HXNewsletterSignupController : public UIViewController {
 public:
  struct Modal {};
  // The embedded form (isModal false).
  HXNewsletterSignupController();
  // The modal form (isModal true).
  explicit HXNewsletterSignupController(Modal);
  static HXNewsletterSignupControllerPtr initModal() {
    return std::make_shared<HXNewsletterSignupController>(Modal{});
  }

  // Makes the embedded form with `delegate` and `shouldShowRemoveAds`, adds it as a child of
  // `host`, gives its view `frame`, adds the view to `parentView` and tells it it moved to `host`.
  static HXNewsletterSignupControllerPtr addSignupViewToViewControllerWithParentViewAndFrameAndDelegateShouldShowRemoveAds(
      UIViewController& host, UIView& parentView, CGRect frame,
      std::weak_ptr<HXNewsletterSignupControllerDelegate> delegate, bool shouldShowRemoveAds);

  // Presents the modal card (260 × 230, corner radius 10, centred by constraints in a clear
  // container) over the current context of `presenter` with a cross-dissolve, animated.
  static void presentSignupModallyFromControllerWithDelegateShouldShowRemoveAds(
      UIViewController& presenter, std::weak_ptr<HXNewsletterSignupControllerDelegate> delegate,
      bool shouldShowRemoveAds);

  // What a service answer means: nullopt when `data` is a JSON dictionary whose "email" entry is
  // a string (subscribed); otherwise `transportError`, the JSON parser's error, or an error of
  // HXCommonErrorDomain code 1000 with the answer's "error" text (when it is a dictionary with a
  // string there) or "Could not sign up this email address.  Please try another.".
  static std::optional<NSError> signupErrorForAnswer(const PlistData& data,
                                                     const std::optional<NSError>& transportError);

  // The text of the "Sign-up Failed" alert for `error`: "We were unable to add this email to the
  // newsletter.  " followed by the error's description, or by "Please check the email address
  // and try again." when there is no error or no description.
  static std::string subscribeErrorMessage(const std::optional<NSError>& error);

  std::weak_ptr<HXNewsletterSignupControllerDelegate> signupDelegate() const { return signupDelegate_; }
  void setSignupDelegate(std::weak_ptr<HXNewsletterSignupControllerDelegate> d) { signupDelegate_ = std::move(d); }
  bool isModal() const { return isModal_; }
  bool shouldShowRemoveAds() const { return shouldShowRemoveAds_; }
  void setShouldShowRemoveAds(bool v) { shouldShowRemoveAds_ = v; }
  // True from a Join tap until its answer has been shown.
  bool isSigningUp() const { return signingUp_; }

  // The view's parts (nullptr before the view is loaded; logoView only in the modal form,
  // cancelButton only in the embedded one).
  UITextFieldPtr emailTextField() const { return emailTextField_.lock(); }
  UIImageViewPtr checkTop() const { return checkTop_.lock(); }
  UIImageViewPtr checkMiddle() const { return checkMiddle_.lock(); }
  UIImageViewPtr checkBottom() const { return checkBottom_.lock(); }
  UILabelPtr benefitsTextField1() const { return benefits1_.lock(); }
  UILabelPtr benefitsTextField2() const { return benefits2_.lock(); }
  UILabelPtr benefitsTextField3() const { return benefits3_.lock(); }
  UIImageViewPtr logoView() const { return logoView_.lock(); }
  UIButtonPtr cancelButton() const { return cancelButton_.lock(); }
  UIButtonPtr joinButton() const { return joinButton_.lock(); }

  void loadView() override;
  void viewDidLoad() override;

  // Sends one subscribe request for the address in the text field (as typed). A tap while an
  // earlier request is still unanswered sends nothing. The answer is shown (main queue) in
  // "Signup Succeeded" or through showSubscribeError, then reported to the delegate.
  void userDidTapJoin();
  // Tells the delegate the user cancelled.
  void userDidTapCancel();
  // The "Sign-up Failed" alert with subscribeErrorMessage(error).
  void showSubscribeError(const std::optional<NSError>& error);

 private:
  static void setUpClass();
  void finishSignup(const std::optional<NSError>& error);

  std::weak_ptr<HXNewsletterSignupControllerDelegate> signupDelegate_;
  bool isModal_ = false;
  bool shouldShowRemoveAds_ = false;
  bool signingUp_ = false;  // main queue only
  std::weak_ptr<UITextField> emailTextField_;
  std::weak_ptr<UIImageView> checkTop_, checkMiddle_, checkBottom_;
  std::weak_ptr<UILabel> benefits1_, benefits2_, benefits3_;
  std::weak_ptr<UIImageView> logoView_;
  std::weak_ptr<UIButton> cancelButton_;
  std::weak_ptr<UIButton> joinButton_;
};
