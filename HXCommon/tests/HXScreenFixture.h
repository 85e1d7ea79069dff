// HXCommon/tests/HXScreenFixture.h — a key window with a root screen, a private app home and
// configuration, and a look at the alerts shown on top of the screen.
#pragma once

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/security/SKConfig.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

class HXScreenFixture {
 public:
  HXScreenFixture() {
    SKConfig::reload();
    window = std::make_shared<UIWindow>();
    root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    MainRunLoop::drainUntilIdle(1);
  }
  ~HXScreenFixture() {
    for (const auto& name : setVariables_) ::unsetenv(name.c_str());
    SKConfig::reload();
    MainRunLoop::drainUntilIdle(1);
  }

  // Sets a configuration value for this test through the environment.
  void configure(const std::string& variable, const std::string& value) {
    ::setenv(variable.c_str(), value.c_str(), 1);
    setVariables_.push_back(variable);
  }

  // The alerts presented on top of the root screen, bottom first.
  std::vector<UIAlertControllerPtr> alerts() const {
    std::vector<UIAlertControllerPtr> out;
    for (auto shown = root->presentedViewController(); shown; shown = shown->presentedViewController()) {
      if (auto alert = std::dynamic_pointer_cast<UIAlertController>(shown)) out.push_back(alert);
    }
    return out;
  }

  // Runs the main queue until `condition` holds (false after `seconds`).
  static bool runUntil(const std::function<bool()>& condition, double seconds = 10) {
    return MainRunLoop::runUntil(condition, seconds);
  }

  TempHome home;
  UIWindowPtr window;
  UIViewControllerPtr root;

 private:
  std::vector<std::string> setVariables_;
};
