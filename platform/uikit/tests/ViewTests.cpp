/*
 * Drives the view, control, text field, label, button, appearance and animation classes through
 * their public calls, with no screen or real touches. Geometry and tree tests build small view
 * trees by hand and compare frames, converted points and subview order with values that can be
 * worked out on paper. Control and text field tests use the simulate calls and count what reaches
 * actions and delegates. Appearance defaults and the animation log are shared by the whole
 * process, so the tests that use them clear them, before or after, to stay independent of each
 * other.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UIView.h"

namespace {
// Compares with a tolerance because a turn by M_PI / 2 has a cosine that is tiny rather than
// exactly zero, which leaves rounding noise in the frame.
bool near(CGRect a, CGRect b) {
  return std::fabs(a.origin.x - b.origin.x) < 1e-9 && std::fabs(a.origin.y - b.origin.y) < 1e-9 &&
         std::fabs(a.size.width - b.size.width) < 1e-9 && std::fabs(a.size.height - b.size.height) < 1e-9;
}
}  // namespace

TEST(UIViewGeometry, FrameFollowsBoundsCenterAndTransform) {
  auto v = std::make_shared<UIView>(CGRectMake(10, 20, 100, 50));
  EXPECT_EQ(v->center(), CGPointMake(60, 45));
  EXPECT_EQ(v->bounds(), CGRectMake(0, 0, 100, 50));

  // The transform works about the centre (60, 45): 100x50 doubles to 200x100, so the origin
  // becomes 60 - 100 = -40 and 45 - 50 = -5.
  v->setTransform(CGAffineTransformMakeScale(2, 2));
  EXPECT_TRUE(near(v->frame(), CGRectMake(-40, -5, 200, 100)));
  EXPECT_EQ(v->bounds().size, CGSizeMake(100, 50));  // bounds are untouched by the transform

  // This replaces the scale instead of adding to it: the quarter turn swaps 100x50 to 50x100
  // around the same centre, giving the origin (60 - 25, 45 - 50) = (35, -5).
  v->setTransform(CGAffineTransformMakeRotation(M_PI / 2));
  EXPECT_TRUE(near(v->frame(), CGRectMake(35, -5, 50, 100)));

  // With a transform, setting the frame only moves the centre.
  v->setFrame(CGRectMake(0, 0, 10, 10));
  EXPECT_EQ(v->center(), CGPointMake(5, 5));
  EXPECT_EQ(v->bounds().size, CGSizeMake(100, 50));
}

TEST(UIViewGeometry, ConvertsPointsThroughBoundsOriginAndTransforms) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 400, 400));
  auto a = std::make_shared<UIView>(CGRectMake(100, 100, 200, 200));
  auto b = std::make_shared<UIView>(CGRectMake(10, 10, 50, 50));
  root->addSubview(a);
  a->addSubview(b);
  EXPECT_EQ(b->convertPointToView({0, 0}, root.get()), CGPointMake(110, 110));
  // Moving the bounds origin to 5 shifts the content back by 5 while the view itself stays put:
  // 100 + 10 - 5 = 105.
  a->setBounds(CGRectMake(5, 5, 200, 200));  // scrolled content
  EXPECT_EQ(b->convertPointToView({0, 0}, root.get()), CGPointMake(105, 105));
  a->setTransform(CGAffineTransformMakeScale(2, 2));
  // The centre of a is (200, 200) in root and (105, 105) in its own bounds, so the corner of b
  // lands at (10 - 105) * 2 + 200 = 10 on both axes.
  CGPoint p = b->convertPointToView({0, 0}, root.get());
  CGPoint back = b->convertPointFromView(p, root.get());
  EXPECT_NEAR(back.x, 0, 1e-9);
  EXPECT_NEAR(back.y, 0, 1e-9);
  // The point is the top left corner of b itself, so the hit test has to undo both the scale and
  // the bounds origin and count that edge as inside.
  EXPECT_EQ(root->hitTest(p), b.get());
}

TEST(UIViewTree, SubviewOrderAndRemoval) {
  auto root = std::make_shared<UIView>();
  auto a = std::make_shared<UIView>(), b = std::make_shared<UIView>(), c = std::make_shared<UIView>();
  root->addSubview(a);
  root->addSubview(b);
  // Later subviews lie in front, so index 0 is the back. The order goes c, a, b, then a, b, c once
  // c is brought forward, then b, a, c once b is sent back.
  root->insertSubviewAtIndex(c, 0);
  EXPECT_EQ(root->subviews(), (std::vector<UIViewPtr>{c, a, b}));
  root->bringSubviewToFront(c.get());
  root->sendSubviewToBack(b.get());
  EXPECT_EQ(root->subviews(), (std::vector<UIViewPtr>{b, a, c}));
  a->removeFromSuperview();
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_EQ(root->subviews().size(), 2u);
  // A view inside itself would be its own ancestor, and a walk up the superviews would never end.
  root->addSubview(root);  // refused
  EXPECT_EQ(root->superview(), nullptr);
}

namespace {
class RefusingDelegate : public UITextFieldDelegate {
 public:
  // Stays false throughout the test, so the field can end editing only when forced.
  bool allowEnd = false;
  int ended = 0;
  bool textFieldShouldEndEditing(UITextField&) override { return allowEnd; }
  void textFieldDidEndEditing(UITextField&) override { ++ended; }
};
}  // namespace

TEST(UIViewFirstResponder, OnePerTreeAndFoundByEndEditing) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 300, 300));
  auto level1 = std::make_shared<UIView>(), level2 = std::make_shared<UIView>();
  auto field = std::make_shared<UITextField>(), other = std::make_shared<UITextField>();
  root->addSubview(level1);
  level1->addSubview(level2);
  level2->addSubview(field);
  root->addSubview(other);

  EXPECT_FALSE(level1->becomeFirstResponder());  // a plain view cannot
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(field->isEditing());
  // The field has no delegate yet, so nothing can refuse the handover.
  ASSERT_TRUE(other->becomeFirstResponder());  // takes over
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(field->isEditing());
  EXPECT_EQ(root->currentFirstResponder(), other.get());

  auto delegate = std::make_shared<RefusingDelegate>();
  field->setDelegate(delegate);
  ASSERT_TRUE(field->becomeFirstResponder());
  // The field sits three levels below root, so endEditing must search the whole tree and not just
  // the direct subviews.
  EXPECT_FALSE(root->endEditing(false));  // the delegate refuses
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(root->endEditing(true));  // forced
  EXPECT_FALSE(field->isFirstResponder());
  // Forcing skips the question but still reports the end, and the refused attempt before it must
  // not be counted.
  EXPECT_EQ(delegate->ended, 1);

  // Removing the tree holding the first responder resigns it.
  ASSERT_TRUE(other->becomeFirstResponder());
  other->removeFromSuperview();
  EXPECT_FALSE(other->isFirstResponder());
}

TEST(UIControlTargetAction, ActionsRunForTheirEventsAndSkipReleasedTargets) {
  auto button = UIButton::buttonWithType(UIButtonTypeSystem);
  int taps = 0, downs = 0, released = 0;
  button->addActionForControlEvents([&](UIControl&) { ++taps; }, UIControlEventTouchUpInside);
  button->addActionForControlEvents([&](UIControl&) { ++downs; }, UIControlEventTouchDown);
  {
    // The target dies at the closing brace. The button must neither keep it alive nor run its
    // action afterwards; otherwise released would become 1.
    auto target = std::make_shared<int>(0);
    button->addTargetActionForControlEvents(target, [&](UIControl&) { ++released; }, UIControlEventTouchUpInside);
  }
  EXPECT_TRUE(button->simulateTap());
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(released, 0);

  button->setEnabled(false);
  EXPECT_FALSE(button->simulateTap());
  EXPECT_EQ(taps, 1);
  button->sendActionsForControlEvents(UIControlEventTouchUpInside);  // sent directly, as the platform allows
  EXPECT_EQ(taps, 2);

  auto sw = std::make_shared<UISwitch>();
  int changes = 0;
  // Adding 1 for on and 10 for off makes one number prove two things: a total of 1 means a single
  // event, sent after the switch had already changed.
  sw->addActionForControlEvents([&](UIControl& c) { changes += dynamic_cast<UISwitch&>(c).isOn() ? 1 : 10; },
                                UIControlEventValueChanged);
  sw->simulateTap();
  EXPECT_TRUE(sw->isOn());
  EXPECT_EQ(changes, 1);
}

TEST(UITextFieldEditing, TypingGoesThroughTheDelegate) {
  class Upper : public UITextFieldDelegate {
    // Refuses only the exact replacement "x", so other edits pass and a refusal can be told apart
    // from a field that is not editing.
    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField&, NSRange, const std::string& s) override {
      return s != "x";
    }
  };
  auto field = std::make_shared<UITextField>();
  auto d = std::make_shared<Upper>();
  field->setDelegate(d);
  int changed = 0;
  field->addActionForControlEvents([&](UIControl&) { ++changed; }, UIControlEventEditingChanged);
  EXPECT_FALSE(field->simulateTyping("a"));  // not editing
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(field->simulateTyping("ab"));
  EXPECT_FALSE(field->simulateTyping("x"));
  // The range is location 0, length 1, so only the "a" of "ab" is replaced.
  EXPECT_TRUE(field->simulateReplaceCharactersInRangeWithString({0, 1}, "Z"));
  EXPECT_EQ(field->text(), "Zb");
  // One event for each accepted edit, not for each character: "ab" counts once, "Z" once, and the
  // two refused calls add nothing.
  EXPECT_EQ(changed, 2);
  field->setClearButtonMode(UITextFieldViewModeWhileEditing);
  EXPECT_TRUE(field->simulateClearButton());
  EXPECT_EQ(field->text(), "");
}

TEST(UILabelMetrics, SizeComesFromTheFont) {
  auto label = std::make_shared<UILabel>();
  label->setText("Hello");
  // A zero size sets no limit here: the label answers with its natural one-line size.
  CGSize small = label->sizeThatFits(CGSizeZero);
  EXPECT_GT(small.width, 10);
  EXPECT_GT(small.height, 10);
  label->setFont(UIFont::systemFontOfSize(34));
  CGSize big = label->sizeThatFits(CGSizeZero);
  EXPECT_GT(big.width, small.width * 1.5);
  label->setText("Hello Hello Hello Hello Hello Hello");
  // Zero lines means no limit, so the text wraps within 120 and must come out taller than two
  // lines.
  label->setNumberOfLines(0);
  CGSize wrapped = label->sizeThatFits({120, 0});
  EXPECT_LE(wrapped.width, 120);
  EXPECT_GT(wrapped.height, big.height * 2);
  label->setNumberOfLines(2);
  // The extra 1 leaves room for rounding of the line heights.
  EXPECT_LE(label->sizeThatFits({120, 0}).height, big.height * 2 + 1);
  label->setText("");
  EXPECT_EQ(label->sizeThatFits({120, 0}), CGSizeZero);
}

TEST(UIButtonLayout, SizeToFitAndInsetsMoveTheParts) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setTitleForState("Back", UIControlStateNormal);
  // A separate label measures the title, so its font has to match the one the button uses for the
  // expected width to hold.
  auto label = std::make_shared<UILabel>();
  label->setFont(UIFont::systemFontOfSize(15));
  label->setText("Back");
  CGSize titleSize = label->sizeThatFits(CGSizeZero);
  // Insets run top, left, bottom, right, so 5 on each side adds the 10 expected below.
  button->setContentEdgeInsets({0, 5, 0, 5});
  button->sizeToFit();
  EXPECT_DOUBLE_EQ(button->bounds().size.width, std::ceil(titleSize.width + 10));
  EXPECT_EQ(button->titleForState(UIControlStateHighlighted), "Back");  // falls back on normal
  CGRect before = button->titleLabel()->frame();
  // A left inset of -10 widens the title's area by 10 on the left, and a centred title moves by
  // half of that, 5.
  button->setTitleEdgeInsets({0, -10, 0, 0});
  EXPECT_DOUBLE_EQ(button->titleLabel()->frame().origin.x, before.origin.x - 5);
}

TEST(UIAppearanceRegistry, NewInstancesPickUpTheDefaults) {
  UINavigationBar::appearance().setBarTintColor(UIColor::redColor());
  UINavigationBar::appearance().setBarStyle(UIBarStyleBlack);
  NSTextAttributes title;
  title.font = UIFont::boldSystemFontOfSize(18);
  UINavigationBar::appearance().setTitleTextAttributes(title);
  auto existing = std::make_shared<UIToolbar>();
  UIToolbar::appearance().setTintColor(UIColor::greenColor());

  auto bar = std::make_shared<UINavigationBar>();
  EXPECT_EQ(bar->barTintColor(), UIColor::redColor());
  EXPECT_EQ(bar->barStyle(), UIBarStyleBlack);
  ASSERT_TRUE(bar->titleTextAttributes());
  EXPECT_EQ(bar->titleTextAttributes()->font, title.font);
  EXPECT_NE(existing->tintColor(), UIColor::greenColor());  // made before the setting
  EXPECT_EQ(std::make_shared<UIToolbar>()->tintColor(), UIColor::greenColor());

  // The defaults outlive this test, so they are taken back before later bars and toolbars are
  // made.
  UINavigationBar::appearance().reset();
  UIToolbar::appearance().reset();
  auto plain = std::make_shared<UINavigationBar>();
  EXPECT_FALSE(plain->barTintColor());
  EXPECT_EQ(plain->barStyle(), UIBarStyleDefault);
}

TEST(UIViewAnimation, AppliesAtOnceAndCompletesOnTheMainQueue) {
  // The log is shared, and the count of one entry below relies on starting empty.
  UIView::clearAnimationLog();
  auto v = std::make_shared<UIView>();
  bool finished = false, done = false;
  UIView::animateWithDurationAnimationsCompletion(
      0.3, [&] { v->setAlpha(0.2); },
      [&](bool f) {
        EXPECT_TRUE(DispatchQueue::isMainThread());
        finished = f;
        done = true;
      });
  EXPECT_DOUBLE_EQ(v->alpha(), 0.2);
  EXPECT_FALSE(done);  // not before the main queue runs it
  // The completion writes to locals by reference, so it has to run before the test returns.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return done; }, 5));
  EXPECT_TRUE(finished);
  auto log = UIView::animationLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_DOUBLE_EQ(log[0].duration, 0.3);

  auto shape = CAShapeLayer::layer();
  UIBezierPath path;
  path.moveToPoint({0, 0});
  path.addLineToPoint({10, 0});
  path.addLineToPoint({10, 10});
  path.closePath();
  auto anim = CABasicAnimation::animationWithKeyPath("path");
  anim->setDuration(0.2);
  shape->addAnimationForKey(anim, "path");
  shape->setPath(path);
  // The path is a triangle under the diagonal from (0, 0) to (10, 10): (8, 2) is inside and (2, 8)
  // is not. The new path can be read at once, while the animation is still attached.
  EXPECT_TRUE(shape->path()->containsPoint({8, 2}));
  EXPECT_FALSE(shape->path()->containsPoint({2, 8}));
  EXPECT_EQ(shape->animationKeys(), std::vector<std::string>{"path"});
  // Layer animations go into the same log as the view animations.
  EXPECT_EQ(UIView::animationLog().back().keyPath, "path");
  // The animation leaves the layer once its time has passed.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return shape->animationKeys().empty(); }, 5));
}

