// HXCommon/MFMailComposeViewController+IOS7_StatusBarStyle.h — every mail composer of the app
// shows a light status bar and decides it itself. The composers the app makes
// (HXMailPresenter) answer with these.
#pragma once

#include "platform/messageui/MFMailComposeViewController.h"

namespace MFMailComposeViewController_IOS7_StatusBarStyle {

// The light-content style (1).
UIStatusBarStyle preferredStatusBarStyle(const MFMailComposeViewController& controller);
// nullptr: no child decides in the composer's place.
UIViewController* childViewControllerForStatusBarStyle(const MFMailComposeViewController& controller);

}  // namespace MFMailComposeViewController_IOS7_StatusBarStyle
