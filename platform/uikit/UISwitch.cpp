/*
 * Fixes the size and flips the state before notifying handlers.
 */
#include "platform/uikit/UISwitch.h"

UISwitch::UISwitch(CGRect frame) : UIControl(CGRectMake(frame.origin.x, frame.origin.y, 51, 31)) {}

void UISwitch::tapped() {
  on_ = !on_;
  sendActionsForControlEvents(UIControlEventValueChanged);
}
