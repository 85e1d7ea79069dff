// Skanvo/settings/tests/PasscodeFixture.h — a window with a plain root screen that presents the
// passcode screen (or any other) the way the app does, for the settings tests.
#pragma once

#include <memory>

#include "platform/dispatch/MainRunLoop.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

struct PresentingWindow {
  UIWindowPtr window = std::make_shared<UIWindow>();
  UIViewControllerPtr root = std::make_shared<UIViewController>();
  PresentingWindow() {
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  ~PresentingWindow() {
    MainRunLoop::drainUntilIdle(1);
    window->setRootViewController(nullptr);
    MainRunLoop::drainUntilIdle(1);
  }
  // Presents `screen` in a navigation controller, without animation, and lets it appear.
  void present(const UIViewControllerPtr& screen) {
    root->presentViewControllerAnimatedCompletion(std::make_shared<UINavigationController>(screen), false, nullptr);
    MainRunLoop::drainUntilIdle(1);
  }
};
