// HXScanner/HXScanLevelsControl.h — the row of shaded buttons under the results preview that
// chooses the levels thresholds.
#pragma once

#include <memory>
#include <vector>

#include "HXScanner/HXScanLevels.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIGestureRecognizer.h"

class HXScanLevelsControl;
using HXScanLevelsControlPtr = std::shared_ptr<HXScanLevelsControl>;

// Main queue only.
class HXScanLevelsControl : public UIControl {
 public:
  // The button the row selects when it is made.
  static constexpr long kInitialSelectedLevel = 2;

  // The thresholds of button `index` (0 at the left) of a row of `numButtons`:
  // low = 60 + 80 × (n − 1 − i) / (n − 1), high = 180 + 60 × (n − 1 − i) / (n − 1); a darker
  // button maps more of the page to black. A row of one button gives the lightest values.
  static HXScanLevels scanLevelsForButton(long index, long numButtons);
  // The grey level (0 black … 1 white) of button `index`'s background: i / (n − 1).
  static double whiteLevelForButton(long index, long numButtons);

  // A row of `numButtons` buttons with a black 1-point border on the secondary system background,
  // button 2 selected (orange border).
  HXScanLevelsControl(CGRect frame, long numButtons);
  static HXScanLevelsControlPtr initWithFrameAndNumButtons(CGRect frame, long numButtons);

  long numButtons() const { return numButtons_; }
  // The buttons, left to right.
  const std::vector<UIViewPtr>& buttons() const { return buttons_; }
  // The thresholds each button carries (its "levels").
  HXScanLevels levelsOfButton(long index) const;
  long selectedLevel() const { return selectedLevel_; }
  // Moves the orange border and takes the new button's levels; the current index again does
  // nothing. An index outside the row is ignored.
  void setSelectedLevel(long index);
  HXScanLevels selectedScanLevels() const { return selectedScanLevels_; }
  // A tap on button `index`: selects it and sends value-changed when it is not the selected one.
  // Returns whether the tap reached the button.
  bool simulateTapOnButton(long index);

  // Square buttons of side height − 20, 20 points apart, the row centred.
  void layoutSubviews() override;

 private:
  void buttonTapped(UIGestureRecognizer& recognizer);
  long numButtons_;
  std::vector<UIViewPtr> buttons_;
  std::vector<HXScanLevels> levels_;
  std::vector<std::shared_ptr<UITapGestureRecognizer>> taps_;
  long selectedLevel_ = -1;
  HXScanLevels selectedScanLevels_;
};
