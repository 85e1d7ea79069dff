// platform/uikit/CATransaction.h — groups animation changes; its completion block runs on the
// main queue after the changes of the outermost transaction (and the view transitions queued
// inside it) have finished.
#pragma once

#include <functional>

class CATransaction {
 public:
  static void begin();
  // Ends the current transaction; at the outermost commit the completion block (if any) is
  // queued on the main queue. A commit without begin is ignored with a warning.
  static void commit();
  // Sets the completion block of the current transaction (ignored outside a transaction).
  static void setCompletionBlock(std::function<void()> block);
  static void setAnimationDuration(double seconds);
  static double animationDuration();
  static void setDisableActions(bool disable);
  static bool disableActions();
};
