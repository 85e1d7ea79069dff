// Skanvo/commands/InfoScreenSteps.h — the taps the information commands share: the gear item
// that opens the document's information screen, and waiting for the save that follows a change
// made on it.
#pragma once

#include <memory>

#include "Skanvo/browser/SVDocumentInfoController.h"
#include "Skanvo/commands/SVDocumentScreen.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/uikit/UINavigationController.h"

// Taps the gear item and waits until the information screen is shown on top of the document
// screen; nullptr when it did not come.
inline SVDocumentInfoControllerPtr SVOpenInfoScreen(SVDocumentViewController& vc) {
  if (!vc.props()->simulateTap()) return nullptr;
  auto top = [&] {
    auto* navigation = vc.navigationController();
    return navigation ? std::dynamic_pointer_cast<SVDocumentInfoController>(navigation->topViewController()) : nullptr;
  };
  MainRunLoop::runUntil([&] { return top() != nullptr; }, 10);
  auto info = top();
  if (!info) return nullptr;
  info->loadViewIfNeeded();
  info->view()->setNeedsLayout();
  info->view()->layoutIfNeeded();
  MainRunLoop::drainUntilIdle(1);
  return info;
}

// Waits for the save the document screen starts when the information screen reports a change:
// the save's result, or an error when none finished within `timeout`.
inline Result<void> SVWaitForInfoSave(SVDocumentScreen& screen, double timeout = 60) {
  auto& vc = *screen.controller;
  MainRunLoop::runUntil([&] { return vc.lastSaveResult().has_value() && vc.pendingOperations() == 0; }, timeout);
  if (!vc.lastSaveResult()) return SVCommandError(SVExitFailed, "the save did not finish in time");
  return *vc.lastSaveResult();
}
