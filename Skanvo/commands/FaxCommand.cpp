// `skanvo fax`: the browser's fax item. It opens the fax companion app when it is installed;
// otherwise it shows the companion's information screen, whose texts and store address are
// printed, and dismisses it.
#include <cstdio>

#include "Skanvo/commands/BrowserCommands.h"
#include "Skanvo/commands/SVBrowserSession.h"
#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/sharing/SVFaxInfoViewController.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/security/SKConfig.h"

int SVFaxCommandMain(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return SVCommandFail("fax", SVExitUsage, "fax takes no arguments");
  SVBrowserSession session;
  const auto& browser = session.browser();
  if (!browser) return SVCommandFail("fax", SVExitFailed, "the document browser could not be shown");
  if (!browser->faxItem()->simulateTap()) return SVCommandFail("fax", SVExitFailed, "the fax item could not be tapped");
  MainRunLoop::drainUntilIdle(2);
  if (auto info = std::dynamic_pointer_cast<SVFaxInfoViewController>(browser->presentedViewController())) {
    info->loadViewIfNeeded();
    for (const auto& label : {info->info1Label(), info->info2Label(), info->info3Label(), info->info4Label()})
      std::printf("%s\n", label->text().c_str());
    if (SKConfig::stringForKey("fax.app_store_id", "").empty())
      std::fprintf(stderr, "skanvo fax: the fax app's store page is not configured (configuration value fax.app_store_id)\n");
    else
      std::printf("%s\n", SVFaxInfoViewController::storeAddress().c_str());
    info->userClickedDismiss();
    MainRunLoop::drainUntilIdle(1);
    return SVExitOK;
  }
  std::printf("Skanvo Fax opened\n");
  return SVExitOK;
}
