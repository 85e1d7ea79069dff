/*
 * Builds a centred row of shaded buttons and keeps one selected, with that button's thresholds
 * ready to read. The constructor fills the button, tap and threshold lists in step, so one index
 * addresses all three. A tap goes through buttonTapped, which finds the button by its view, hands
 * the index to setSelectedLevel and then notifies listeners. Shade and thresholds both derive from
 * the same darkness fraction.
 */
#include "HXScanner/HXScanLevelsControl.h"

#include "platform/uikit/UIColor+System.h"

namespace {
// How far button `index` is from the lightest (rightmost) one, 0…1. A single button has no
// spread to divide, so it is the lightest.
double darkness(long index, long numButtons) {
  if (numButtons < 2) return 0;
  return static_cast<double>(numButtons - 1 - index) / static_cast<double>(numButtons - 1);
}
constexpr UIColor kOrange = UIColor(1.0, 0.5, 0.0, 1.0);
}  // namespace

HXScanLevels HXScanLevelsControl::scanLevelsForButton(long index, long numButtons) {
  // With five buttons, index 2 has darkness 0.5, giving low 100 and high 210; index 0 gives 140
  // and 240, index 4 gives 60 and 180.
  double d = darkness(index, numButtons);
  return HXScanLevels{60 + 80 * d, 180 + 60 * d};
}

double HXScanLevelsControl::whiteLevelForButton(long index, long numButtons) {
  return 1 - darkness(index, numButtons);
}

HXScanLevelsControl::HXScanLevelsControl(CGRect frame, long numButtons)
    : UIControl(frame), numButtons_(numButtons < 0 ? 0 : numButtons) {
  for (long i = 0; i < numButtons_; ++i) {
    auto button = std::make_shared<UIView>(CGRectZero);
    button->setBackgroundColor(UIColor::colorWithWhiteAlpha(whiteLevelForButton(i, numButtons_), 1));
    button->layer()->setBorderWidth(1);
    button->layer()->setBorderColor(UIColor::blackColor());
    button->layer()->setShadowColor(UIColor::blackColor());
    button->layer()->setShadowRadius(2);
    button->layer()->setShadowOffset(CGSizeZero);
    auto tap = std::make_shared<UITapGestureRecognizer>(
        weakTarget(), [this](UIGestureRecognizer& recognizer) { buttonTapped(recognizer); });
    button->addGestureRecognizer(tap);
    taps_.push_back(tap);
    buttons_.push_back(button);
    levels_.push_back(scanLevelsForButton(i, numButtons_));
    addSubview(button);
  }
  layer()->setBorderWidth(1);
  layer()->setBorderColor(UIColor::blackColor());
  // The platform's secondary system background.
  setBackgroundColor(UIColor_System::dynamicColor(UIColor(242 / 255.0, 242 / 255.0, 247 / 255.0, 1),
                                                  UIColor(28 / 255.0, 28 / 255.0, 30 / 255.0, 1)));
  // Must follow the loop, since selecting reads the filled lists. A row of fewer than three
  // buttons ignores this call and stays at -1 with the default thresholds.
  setSelectedLevel(kInitialSelectedLevel);
}

HXScanLevelsControlPtr HXScanLevelsControl::initWithFrameAndNumButtons(CGRect frame, long numButtons) {
  return std::make_shared<HXScanLevelsControl>(frame, numButtons);
}

HXScanLevels HXScanLevelsControl::levelsOfButton(long index) const {
  if (index < 0 || index >= numButtons_) return {};
  return levels_[index];
}

void HXScanLevelsControl::setSelectedLevel(long index) {
  if (index == selectedLevel_ || index < 0 || index >= numButtons_) return;
  // Before the first selection the index is -1, so there is no old border to turn back to black.
  if (selectedLevel_ >= 0) buttons_[selectedLevel_]->layer()->setBorderColor(UIColor::blackColor());
  buttons_[index]->layer()->setBorderColor(kOrange);
  selectedLevel_ = index;
  selectedScanLevels_ = levels_[index];
}

bool HXScanLevelsControl::simulateTapOnButton(long index) {
  if (index < 0 || index >= numButtons_) return false;
  const UIView& button = *buttons_[index];
  return taps_[index]->simulateTapAtPoint(CGPointMake(button.bounds().size.width / 2, button.bounds().size.height / 2));
}

void HXScanLevelsControl::buttonTapped(UIGestureRecognizer& recognizer) {
  if (!isEnabled()) return;
  for (long i = 0; i < numButtons_; ++i) {
    if (recognizer.view() == buttons_[i].get()) {
      if (i == selectedLevel_) return;
      setSelectedLevel(i);
      // Sent here and not in setSelectedLevel, so selecting from code stays silent.
      sendActionsForControlEvents(UIControlEventValueChanged);
      return;
    }
  }
}

void HXScanLevelsControl::layoutSubviews() {
  const CGSize size = bounds().size;
  const double a = size.height - 20;
  const double n = static_cast<double>(numButtons_);
  // Centre of the first button. Five buttons in a 400 × 60 row have side 40 and span 280, so the
  // centres run 80, 140, 200, 260, 320.
  double x = (size.width - n * a - 20 * (n - 1)) / 2 + a / 2;
  for (const auto& button : buttons_) {
    button->setBounds(CGRectMake(0, 0, a, a));
    button->setCenter(CGPointMake(x, size.height / 2));
    x += a + 20;
  }
}
