// The interface idiom and orientation parts of UIDevice.
#include <cstdlib>
#include <cstring>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIDevice.h"

UIUserInterfaceIdiom UIDevice::userInterfaceIdiom() const {
  // An idiom set by the program wins over the environment, which is read again on each call and
  // must match "pad" exactly.
  if (idiom_) return *idiom_;
  const char* env = std::getenv("SKANVO_IDIOM");
  return env && std::strcmp(env, "pad") == 0 ? UIUserInterfaceIdiomPad : UIUserInterfaceIdiomPhone;
}

std::string UIDevice::model() const { return userInterfaceIdiom() == UIUserInterfaceIdiomPad ? "iPad" : "iPhone"; }

void UIDevice::setOrientation(UIDeviceOrientation o) {
  if (o == orientation_) return;
  // Stored before posting, so an observer that reads orientation() already gets the new value.
  orientation_ = o;
  if (generating_ > 0) NSNotificationCenter::defaultCenter().postNotificationName(UIDeviceOrientationDidChangeNotification);
}
