// HXCommon/HXFeedbackHeaderViewController.h — a banner a host screen embeds to ask, in up to two
// steps, whether the user finds the app valuable, then to rate it or to send feedback. It only
// walks its state machine and reports every tap and state to its delegate; the delegate decides
// what a state means and removes the banner after a final state.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/locale/NSBundle.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"

using HXFeedbackState = unsigned long;
enum : HXFeedbackState {
  HXFeedbackStateError = 0,
  HXFeedbackStateInitialShown = 1,
  HXFeedbackStateInitialDismissed = 2,
  HXFeedbackStateFeedbackShown = 3,
  HXFeedbackStateFeedbackDismissed = 4,
  HXFeedbackStateFeedbackDeclined = 5,
  HXFeedbackStateFeedbackGiven = 6,
  HXFeedbackStateRatingShown = 7,
  HXFeedbackStateRatingDismissed = 8,
  HXFeedbackStateRatingDeclined = 9,
  HXFeedbackStateRatingGiven = 10,
};

// The button codes passed to the delegate.
enum HXFeedbackButton : long {
  HXFeedbackButtonClose = 0,
  HXFeedbackButtonNo = 1,
  HXFeedbackButtonYes = 2,
};

class HXFeedbackHeaderViewController;
using HXFeedbackHeaderViewControllerPtr = std::shared_ptr<HXFeedbackHeaderViewController>;

// Both methods optional (empty by default).
class HXFeedbackControllerDelegate {
 public:
  virtual ~HXFeedbackControllerDelegate() = default;
  // A tap on `button` while the banner was in `state` (before the state changes).
  virtual void feedbackControllerUserDidTapButtonInFeedbackState(HXFeedbackHeaderViewController& controller,
                                                                 HXFeedbackButton button, HXFeedbackState state) {
    (void)controller, (void)button, (void)state;
  }
  // The state the tap led to.
  virtual void feedbackControllerDidReachFeedbackState(HXFeedbackHeaderViewController& controller,
                                                       HXFeedbackState state) {
    (void)controller, (void)state;
  }
};

class HXFeedbackHeaderViewController : public UIViewController {
 public:
  // The banner with its resources looked for in "./" of the app's main bundle.
  HXFeedbackHeaderViewController();
  // The banner whose resource folder "com.halvorix.HXCommon.bundle" is looked for in
  // `directory` of the app's main bundle; state 1, firstTimePrompt false.
  explicit HXFeedbackHeaderViewController(const std::string& directory);

  // addFeedbackViewToViewControllerWithParentViewAndFrameAndDelegateFirstTimePromptBundleDirectory
  // with the directory "./".
  static HXFeedbackHeaderViewControllerPtr addFeedbackViewToViewControllerWithParentViewAndFrameAndDelegateFirstTimePrompt(
      UIViewController& host, UIView& parentView, CGRect frame, std::weak_ptr<HXFeedbackControllerDelegate> delegate,
      bool firstTimePrompt);
  // Makes a banner, sets its delegate and first-time flag, adds it as a child of `host`, gives its
  // view `frame`, adds the view to `parentView` and tells the banner it moved to `host`.
  static HXFeedbackHeaderViewControllerPtr addFeedbackViewToViewControllerWithParentViewAndFrameAndDelegateFirstTimePromptBundleDirectory(
      UIViewController& host, UIView& parentView, CGRect frame, std::weak_ptr<HXFeedbackControllerDelegate> delegate,
      bool firstTimePrompt, const std::string& bundleDirectory);

  // The state's analytics event name ("initial_shown", …); nullopt for values outside 0–10.
  static std::optional<std::string> eventNameForFeedbackState(HXFeedbackState state);
  // The name of the prompt answered to reach the state ("initial_tapped", "feedback_tapped",
  // "rating_tapped"); nullopt for 0, 1 and values outside 0–10.
  static std::optional<std::string> eventNameForFeedbackStateGroup(HXFeedbackState state);

  std::weak_ptr<HXFeedbackControllerDelegate> feedbackDelegate() const { return feedbackDelegate_; }
  void setFeedbackDelegate(std::weak_ptr<HXFeedbackControllerDelegate> d) { feedbackDelegate_ = std::move(d); }
  bool firstTimePrompt() const { return firstTimePrompt_; }
  void setFirstTimePrompt(bool v) { firstTimePrompt_ = v; }
  HXFeedbackState feedbackState() const { return feedbackState_; }
  void setFeedbackState(HXFeedbackState s) { feedbackState_ = s; }

  // The view's parts (nullptr before the view is loaded or once it is gone).
  UIButtonPtr yesButton() const { return yesButton_.lock(); }
  UIButtonPtr noButton() const { return noButton_.lock(); }
  UIButtonPtr cancelButton() const { return cancelButton_.lock(); }
  UILabelPtr headerViewLabel() const { return headerViewLabel_.lock(); }

  // The resource folder found at creation (nullptr when missing).
  const std::shared_ptr<NSBundle>& resourceBundle() const { return resourceBundle_; }

  void loadView() override;
  void viewDidLoad() override;

  // The taps: tell the delegate (button, current state), move by the state table, tell the
  // delegate the new state.
  void yesButtonTapped();
  void noButtonTapped();
  void dismissButtonTapped();

 private:
  void handleTap(HXFeedbackButton button);
  void showPrompt(const std::string& question);

  std::weak_ptr<HXFeedbackControllerDelegate> feedbackDelegate_;
  bool firstTimePrompt_ = false;
  HXFeedbackState feedbackState_ = HXFeedbackStateInitialShown;
  std::weak_ptr<UIButton> yesButton_;
  std::weak_ptr<UIButton> noButton_;
  std::weak_ptr<UIButton> cancelButton_;
  std::weak_ptr<UILabel> headerViewLabel_;
  std::shared_ptr<NSBundle> resourceBundle_;
};
