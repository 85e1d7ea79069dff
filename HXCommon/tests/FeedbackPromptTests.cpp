/*
 * Tests the feedback banner as a state machine driven by its yes, no and close buttons. Taps go
 * through the real buttons or the tap methods, and recording delegates note which button was
 * tapped in which state and which state followed. Further tests cover the prompt texts, the
 * banner's place in its host, delegates that answer only partly or are absent, and the event names
 * derived from states. The numbers in the state table are the ones that the event name table
 * spells out.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "HXCommon/HXFeedbackHeaderViewController.h"
#include "HXScreenFixture.h"

namespace {

// Keeps taps and reached states in separate lists, in order of arrival, so a test can compare the
// whole walk and not just its end.
struct Recorder : HXFeedbackControllerDelegate {
  std::vector<std::pair<HXFeedbackButton, HXFeedbackState>> taps;
  std::vector<HXFeedbackState> states;
  void feedbackControllerUserDidTapButtonInFeedbackState(HXFeedbackHeaderViewController&, HXFeedbackButton button,
                                                         HXFeedbackState state) override {
    taps.emplace_back(button, state);
  }
  void feedbackControllerDidReachFeedbackState(HXFeedbackHeaderViewController&, HXFeedbackState state) override {
    states.push_back(state);
  }
};

// Overrides only the tap method and leaves the other to the base, which shows that a delegate need
// not answer both.
struct TapsOnly : HXFeedbackControllerDelegate {
  int taps = 0;
  void feedbackControllerUserDidTapButtonInFeedbackState(HXFeedbackHeaderViewController&, HXFeedbackButton,
                                                         HXFeedbackState) override {
    ++taps;
  }
};

// Any button other than yes and no is taken as close. A failed assertion here ends only this
// helper; the calling test goes on.
void tap(HXFeedbackHeaderViewController& banner, HXFeedbackButton button) {
  UIButtonPtr target = button == HXFeedbackButtonYes  ? banner.yesButton()
                       : button == HXFeedbackButtonNo ? banner.noButton()
                                                      : banner.cancelButton();
  ASSERT_TRUE(target);
  ASSERT_TRUE(target->simulateTap());
}

TEST(FeedbackPrompt, StateTableWalkedByTheButtons) {
  // Each row lists the taps and the state reached after each one. Yes leads to 7, the rating
  // question, no to 3, the feedback question, and close to 2. From a question, yes, no and close
  // give 10, 9 and 8, or 6, 5 and 4. Once a walk has ended, a further tap leads to 0.
  struct Case {
    std::vector<HXFeedbackButton> buttons;
    std::vector<HXFeedbackState> states;
  } cases[] = {
      {{HXFeedbackButtonYes, HXFeedbackButtonYes}, {7, 10}},
      {{HXFeedbackButtonYes, HXFeedbackButtonNo}, {7, 9}},
      {{HXFeedbackButtonYes, HXFeedbackButtonClose}, {7, 8}},
      {{HXFeedbackButtonNo, HXFeedbackButtonYes}, {3, 6}},
      {{HXFeedbackButtonNo, HXFeedbackButtonNo}, {3, 5}},
      {{HXFeedbackButtonNo, HXFeedbackButtonClose}, {3, 4}},
      {{HXFeedbackButtonClose}, {2}},
      {{HXFeedbackButtonClose, HXFeedbackButtonYes, HXFeedbackButtonNo}, {2, 0, 0}},
      {{HXFeedbackButtonYes, HXFeedbackButtonYes, HXFeedbackButtonClose}, {7, 10, 0}},
  };
  for (const auto& c : cases) {
    // A new screen, recorder and banner for each row, so that no row starts in the state where the
    // last one ended.
    HXScreenFixture screen;
    auto recorder = std::make_shared<Recorder>();
    auto banner = HXFeedbackHeaderViewController::addFeedbackViewToViewControllerWithParentViewAndFrameAndDelegateFirstTimePrompt(
        *screen.root, *screen.root->view(), CGRectMake(0, 0, 320, 100), recorder, false);
    // Holds the state expected before the next tap. It starts at the initial prompt and moves
    // along the row in the loop below.
    HXFeedbackState state = banner->feedbackState();
    EXPECT_EQ(state, HXFeedbackStateInitialShown);
    for (auto button : c.buttons) tap(*banner, button);
    ASSERT_EQ(recorder->taps.size(), c.buttons.size());
    for (size_t i = 0; i < c.buttons.size(); ++i) {
      EXPECT_EQ(recorder->taps[i].first, c.buttons[i]);
      // The delegate is told the state in which the button was tapped, not the one it leads to.
      // For yes, yes the taps carry the initial state and then 7, while the reached states are 7
      // and 10.
      EXPECT_EQ(recorder->taps[i].second, state) << "tap " << i;
      state = c.states[i];
    }
    EXPECT_EQ(recorder->states, c.states);
    EXPECT_EQ(banner->feedbackState(), c.states.back());
  }
}

TEST(FeedbackPrompt, TextsOfThePrompts) {
  HXScreenFixture screen;
  // The last argument, true, marks a first-time prompt. It decides the wording of the rating
  // question, as the banner made without it below shows.
  auto ratingFirst = HXFeedbackHeaderViewController::addFeedbackViewToViewControllerWithParentViewAndFrameAndDelegateFirstTimePrompt(
      *screen.root, *screen.root->view(), CGRectMake(0, 0, 320, 100), {}, true);
  EXPECT_EQ(ratingFirst->headerViewLabel()->text(), "Find Skanvo valuable?");
  EXPECT_TRUE(ratingFirst->cancelButton()->imageForState(UIControlStateNormal));
  tap(*ratingFirst, HXFeedbackButtonYes);
  EXPECT_EQ(ratingFirst->headerViewLabel()->text(), "Rate us on the App Store?");
  EXPECT_EQ(ratingFirst->yesButton()->titleForState(UIControlStateNormal), "Sure");
  EXPECT_EQ(ratingFirst->noButton()->titleForState(UIControlStateNormal), "No, thanks");

  auto ratingAgain = std::make_shared<HXFeedbackHeaderViewController>();
  // The label and buttons are read directly, so the view has to be loaded first when no host has
  // done it.
  ratingAgain->loadViewIfNeeded();
  ratingAgain->yesButtonTapped();
  EXPECT_EQ(ratingAgain->headerViewLabel()->text(), "Re-rate us on the App Store?");

  auto feedback = std::make_shared<HXFeedbackHeaderViewController>();
  feedback->loadViewIfNeeded();
  feedback->noButtonTapped();
  EXPECT_EQ(feedback->headerViewLabel()->text(), "Mind giving us some feedback?");
  EXPECT_EQ(feedback->yesButton()->titleForState(UIControlStateNormal), "Sure");
}

TEST(FeedbackPrompt, BannerIsAChildOfItsHostAndNeverRemovesItself) {
  HXScreenFixture screen;
  auto banner = HXFeedbackHeaderViewController::addFeedbackViewToViewControllerWithParentViewAndFrameAndDelegateFirstTimePrompt(
      *screen.root, *screen.root->view(), CGRectMake(0, 10, 300, 90), {}, false);
  ASSERT_EQ(screen.root->childViewControllers().size(), 1u);
  EXPECT_EQ(screen.root->childViewControllers()[0], banner);
  EXPECT_EQ(banner->view()->superviewRaw(), screen.root->view());
  EXPECT_EQ(banner->view()->frame().size.width, 300);
  // After dismissal the banner is still in its host's view. Taking it away is left to the host.
  banner->dismissButtonTapped();
  EXPECT_EQ(banner->view()->superviewRaw(), screen.root->view());
}

TEST(FeedbackPrompt, DelegateAnsweringOneMethodAndNoDelegate) {
  HXScreenFixture screen;
  auto onlyTaps = std::make_shared<TapsOnly>();
  auto banner = std::make_shared<HXFeedbackHeaderViewController>();
  // The delegate is set before the view loads. The tap must reach it and the state must still move
  // on, although it does not override the state method.
  banner->setFeedbackDelegate(onlyTaps);
  banner->loadViewIfNeeded();
  banner->yesButtonTapped();
  EXPECT_EQ(onlyTaps->taps, 1);
  EXPECT_EQ(banner->feedbackState(), HXFeedbackStateRatingShown);

  // With no delegate at all the state still changes, so the banner does not depend on being
  // listened to.
  auto alone = std::make_shared<HXFeedbackHeaderViewController>();
  alone->loadViewIfNeeded();
  alone->noButtonTapped();
  EXPECT_EQ(alone->feedbackState(), HXFeedbackStateFeedbackShown);
}

TEST(FeedbackPrompt, EventNames) {
  // The group names the prompt in which the tap was made, not the one that follows: 2, 3 and 7 are
  // all answers to the initial prompt. States 0 and 1 come from no tap and have no group. Numbers
  // past 10, up to the largest unsigned value, give neither name.
  struct Case {
    HXFeedbackState state;
    std::optional<std::string> event, group;
  } cases[] = {
      {0, "error", std::nullopt},
      {1, "initial_shown", std::nullopt},
      {2, "initial_dismissed", "initial_tapped"},
      {3, "feedback_shown", "initial_tapped"},
      {4, "feedback_dismissed", "feedback_tapped"},
      {5, "feedback_declined", "feedback_tapped"},
      {6, "feedback_given", "feedback_tapped"},
      {7, "rating_shown", "initial_tapped"},
      {8, "rating_dismissed", "rating_tapped"},
      {9, "rating_declined", "rating_tapped"},
      {10, "rating_given", "rating_tapped"},
      {11, std::nullopt, std::nullopt},
      {~0ul, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HXFeedbackHeaderViewController::eventNameForFeedbackState(c.state), c.event) << c.state;
    EXPECT_EQ(HXFeedbackHeaderViewController::eventNameForFeedbackStateGroup(c.state), c.group) << c.state;
  }
}

}  // namespace
