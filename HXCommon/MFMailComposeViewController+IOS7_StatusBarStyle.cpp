/*
 * Fixed answers to the two status-bar questions asked of a mail composer; neither looks at the
 * controller passed in.
 */
#include "HXCommon/MFMailComposeViewController+IOS7_StatusBarStyle.h"

namespace MFMailComposeViewController_IOS7_StatusBarStyle {

UIStatusBarStyle preferredStatusBarStyle(const MFMailComposeViewController&) { return UIStatusBarStyleLightContent; }

UIViewController* childViewControllerForStatusBarStyle(const MFMailComposeViewController&) { return nullptr; }

}  // namespace MFMailComposeViewController_IOS7_StatusBarStyle
