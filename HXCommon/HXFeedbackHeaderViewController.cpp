/*
 * Runs the feedback banner as a small state machine. The three buttons all lead to handleTap,
 * which looks up the next state in a fixed table, changes the texts if a second question follows,
 * and tells the delegate before and after the move. The banner does not remove itself after a
 * final state; that is left to the delegate. The view hierarchy owns the label and buttons, while
 * the controller keeps weak references to them.
 */
#include "HXCommon/HXFeedbackHeaderViewController.h"

#include "HXCommon/HXCommonResources.h"

namespace {

using HXCommonResources::localizedString;

// The names reported for one state; group is null where no answered prompt led to the state.
struct StateNames {
  const char* event;
  const char* group;
};
// Indexed directly by the state's value, so the rows must stay in the order of the HXFeedbackState
// enum, from 0 to 10. A row put in the wrong place would shift the names of the states after it.
constexpr StateNames kStateNames[] = {
    {"error", nullptr},
    {"initial_shown", nullptr},
    {"initial_dismissed", "initial_tapped"},
    {"feedback_shown", "initial_tapped"},
    {"feedback_dismissed", "feedback_tapped"},
    {"feedback_declined", "feedback_tapped"},
    {"feedback_given", "feedback_tapped"},
    {"rating_shown", "initial_tapped"},
    {"rating_dismissed", "rating_tapped"},
    {"rating_declined", "rating_tapped"},
    {"rating_given", "rating_tapped"},
};
// Taken from the array, so the range checks in the name lookups follow when a row is added.
constexpr HXFeedbackState kStateCount = sizeof(kStateNames) / sizeof(kStateNames[0]);

// The state a tap leads to; any state without a prompt on screen leads to the error state.
HXFeedbackState nextState(HXFeedbackState state, HXFeedbackButton button) {
  struct Row {
    HXFeedbackState from, close, no, yes;
  };
  // Only the three states with a question on screen have a row. From the initial question, no
  // leads to the feedback prompt and yes to the rating prompt; from those two, each button ends
  // the dialogue.
  constexpr Row kTable[] = {
      {HXFeedbackStateInitialShown, HXFeedbackStateInitialDismissed, HXFeedbackStateFeedbackShown,
       HXFeedbackStateRatingShown},
      {HXFeedbackStateFeedbackShown, HXFeedbackStateFeedbackDismissed, HXFeedbackStateFeedbackDeclined,
       HXFeedbackStateFeedbackGiven},
      {HXFeedbackStateRatingShown, HXFeedbackStateRatingDismissed, HXFeedbackStateRatingDeclined,
       HXFeedbackStateRatingGiven},
  };
  for (const auto& row : kTable) {
    if (row.from != state) continue;
    switch (button) {
      case HXFeedbackButtonClose: return row.close;
      case HXFeedbackButtonNo: return row.no;
      case HXFeedbackButtonYes: return row.yes;
    }
  }
  // A further tap after a final state, such as rating given, ends up here.
  return HXFeedbackStateError;
}

}  // namespace

HXFeedbackHeaderViewController::HXFeedbackHeaderViewController() : HXFeedbackHeaderViewController("./") {}

// The folder is looked up once, at creation, and a missing one is kept as nullptr.
HXFeedbackHeaderViewController::HXFeedbackHeaderViewController(const std::string& directory)
    : resourceBundle_(HXCommonResources::resourceBundleInDirectory(directory)) {}

HXFeedbackHeaderViewControllerPtr
HXFeedbackHeaderViewController::addFeedbackViewToViewControllerWithParentViewAndFrameAndDelegateFirstTimePrompt(
    UIViewController& host, UIView& parentView, CGRect frame, std::weak_ptr<HXFeedbackControllerDelegate> delegate,
    bool firstTimePrompt) {
  return addFeedbackViewToViewControllerWithParentViewAndFrameAndDelegateFirstTimePromptBundleDirectory(
      host, parentView, frame, std::move(delegate), firstTimePrompt, "./");
}

HXFeedbackHeaderViewControllerPtr
HXFeedbackHeaderViewController::addFeedbackViewToViewControllerWithParentViewAndFrameAndDelegateFirstTimePromptBundleDirectory(
    UIViewController& host, UIView& parentView, CGRect frame, std::weak_ptr<HXFeedbackControllerDelegate> delegate,
    bool firstTimePrompt, const std::string& bundleDirectory) {
  // Made as a shared pointer because handleTap later asks the banner for a shared reference to
  // itself.
  auto banner = std::make_shared<HXFeedbackHeaderViewController>(bundleDirectory);
  banner->setFeedbackDelegate(std::move(delegate));
  banner->setFirstTimePrompt(firstTimePrompt);
  // The steps follow UIKit's containment order: add the child, put its view into the parent view,
  // then report the move as finished.
  host.addChildViewController(banner);
  // Asking for the view loads it if needed, so loadView and viewDidLoad have run before the frame
  // is set.
  banner->view()->setFrame(frame);
  parentView.addSubview(banner->viewPtr());
  banner->didMoveToParentViewController(&host);
  return banner;
}

std::optional<std::string> HXFeedbackHeaderViewController::eventNameForFeedbackState(HXFeedbackState state) {
  // The type is unsigned, so a negative number converted to it becomes very large and is caught by
  // this one test.
  if (state >= kStateCount) return std::nullopt;
  return std::string(kStateNames[state].event);
}

std::optional<std::string> HXFeedbackHeaderViewController::eventNameForFeedbackStateGroup(HXFeedbackState state) {
  if (state >= kStateCount || !kStateNames[state].group) return std::nullopt;
  return std::string(kStateNames[state].group);
}

void HXFeedbackHeaderViewController::loadView() {
  // The banner's layout: the question across the top, the close button at its right, and the
  // no and yes buttons side by side below.
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 100));
  // The 320 by 100 size is only the starting layout; the real frame comes later and the masks
  // adapt the parts. At a width of 400 the label grows from 256 to 336 and the close button moves
  // from x 280 to 360.
  root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  auto label = std::make_shared<UILabel>(CGRectMake(16, 10, 256, 30));
  label->setTextAlignment(NSTextAlignment::Center);
  label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  auto close = std::make_shared<UIButton>(UIButtonTypeSystem, CGRectMake(280, 10, 30, 30));
  close->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
  auto no = std::make_shared<UIButton>(UIButtonTypeSystem, CGRectMake(16, 52, 136, 36));
  no->setTitleForState(localizedString("No"), UIControlStateNormal);
  no->layer()->setBorderWidth(1);
  no->layer()->setCornerRadius(6);
  auto yes = std::make_shared<UIButton>(UIButtonTypeSystem, CGRectMake(168, 52, 136, 36));
  yes->setTitleForState(localizedString("Yes"), UIControlStateNormal);
  yes->layer()->setCornerRadius(6);
  // The root takes ownership of the parts here. The members set below are weak, so without a
  // superview the parts would be gone when this method returns.
  for (UIViewPtr part : std::initializer_list<UIViewPtr>{label, close, no, yes}) root->addSubview(part);

  auto target = weakTarget();
  // The actions capture a plain this, so the buttons do not own the controller that owns them
  // through its view.
  yes->addTargetActionForControlEvents(target, [this](UIControl&) { yesButtonTapped(); }, UIControlEventTouchUpInside);
  no->addTargetActionForControlEvents(target, [this](UIControl&) { noButtonTapped(); }, UIControlEventTouchUpInside);
  close->addTargetActionForControlEvents(target, [this](UIControl&) { dismissButtonTapped(); },
                                         UIControlEventTouchUpInside);
  yesButton_ = yes;
  noButton_ = no;
  cancelButton_ = close;
  headerViewLabel_ = label;
  setView(root);
}

void HXFeedbackHeaderViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  if (auto close = cancelButton()) {
    close->setImageForState(HXCommonResources::imageNamed("HXCommon_CircleX"), UIControlStateNormal);
  }
  // The border takes the title's colour, so the outline and the text of the no button match.
  if (auto no = noButton()) no->layer()->setBorderColor(no->titleColorForState(UIControlStateNormal));
  if (auto label = headerViewLabel()) {
    // A translation has to keep the %@, or the app's name will not appear in the question.
    label->setText(HXCommonResources::format(localizedString("Find %@ valuable?"),
                                             HXCommonResources::mainBundleInfoString("CFBundleDisplayName")));
  }
}

void HXFeedbackHeaderViewController::yesButtonTapped() { handleTap(HXFeedbackButtonYes); }

void HXFeedbackHeaderViewController::noButtonTapped() { handleTap(HXFeedbackButtonNo); }

void HXFeedbackHeaderViewController::dismissButtonTapped() { handleTap(HXFeedbackButtonClose); }

void HXFeedbackHeaderViewController::handleTap(HXFeedbackButton button) {
  // The delegate may remove the banner from its host while it is told about the tap.
  auto keepAlive = sharedAs<HXFeedbackHeaderViewController>();
  // Remembered before the delegate is called: the move is worked out from this value, even if the
  // delegate sets another state meanwhile.
  HXFeedbackState before = feedbackState_;
  if (auto delegate = feedbackDelegate_.lock()) {
    delegate->feedbackControllerUserDidTapButtonInFeedbackState(*this, button, before);
  }
  // A yes to the initial question gives before = 1 and after = 7: the delegate hears of the tap in
  // state 1, the texts change, then it hears of state 7.
  HXFeedbackState after = nextState(before, button);
  // Only these two states ask something new; for the others the old texts stay.
  if (after == HXFeedbackStateRatingShown) {
    showPrompt(firstTimePrompt_ ? "Rate us on the App Store?" : "Re-rate us on the App Store?");
  } else if (after == HXFeedbackStateFeedbackShown) {
    showPrompt("Mind giving us some feedback?");
  }
  // Stored before the second report, so a delegate that reads feedbackState() sees the same value
  // it is passed.
  feedbackState_ = after;
  // Locked again rather than reused, since the first call may have replaced or released the
  // delegate.
  if (auto delegate = feedbackDelegate_.lock()) delegate->feedbackControllerDidReachFeedbackState(*this, after);
}

// The close button keeps its image, as its meaning is the same in each step. The question is the
// English key of the text, not a finished translation.
void HXFeedbackHeaderViewController::showPrompt(const std::string& question) {
  if (auto label = headerViewLabel()) label->setText(localizedString(question));
  if (auto yes = yesButton()) yes->setTitleForState(localizedString("Sure"), UIControlStateNormal);
  if (auto no = noButton()) no->setTitleForState(localizedString("No, thanks"), UIControlStateNormal);
}
