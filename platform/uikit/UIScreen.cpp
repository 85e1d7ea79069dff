/*
 * Creates the one shared screen on first use.
 */
#include "platform/uikit/UIScreen.h"

UIScreen& UIScreen::mainScreen() {
  static UIScreen screen;
  return screen;
}
