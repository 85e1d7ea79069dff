// skanvo — the program. The command line stands in for the touch screen: each sub-command is
// one user action carried out through the same controllers a tap would reach. Without a
// command the program starts up as the app does — launch steps, app lock, a file handed over
// or a quick action — runs the main queue until it is idle, and stops.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Skanvo/browser/SVRootDocumentController.h"
#include "Skanvo/browser/SVScannerResultsImport.h"
#include "Skanvo/core/SVAppDelegate.h"
#include "Skanvo/core/SVScanCommand.h"
#include "platform/base/Log.h"
#include "platform/dispatch/MainRunLoop.h"

namespace {

int usage(FILE* out) {
  std::fprintf(out,
               "usage: skanvo [--open FILE | --quick-action opencamera|openalbum]\n"
               "       skanvo <command> [arguments]\n"
               "Without a command, Skanvo starts up (settings, app lock, cloud set-up), opens FILE\n"
               "(a .skv document or .bskv backup, imported into the documents) or runs the quick\n"
               "action, finishes what the start-up queued, and stops.\n"
               "commands:\n"
               "  help            show this text\n"
               "  scan [--paper-size 0-8] [--enhancement 0-6] [--pdf OUT] [--corners x1,y1,...,x4,y4] FILE...\n"
               "                  scan image files (JPEG or PNG) into a new document; --corners (unit\n"
               "                  coordinates, top-left first, clockwise) applies to the file after it;\n"
               "                  prints the document's path, and writes its PDF to OUT with --pdf\n");
  return out == stderr ? 2 : 0;
}

std::string shortcutType(const std::string& name) {
  if (name == "opencamera") return kSVShortcutOpenCamera;
  if (name == "openalbum") return kSVShortcutOpenAlbum;
  return name;
}

// Starts the application with `options`, delivers the launch request, drains the main queue
// and ends the run as the platform would.
int startUp(const UIApplicationLaunchOptions& options, const std::optional<URL>& file,
            const std::optional<std::string>& shortcut) {
  auto app = UIApplication::sharedApplication();
  auto delegate = std::make_shared<SVAppDelegate>();
  app->setDelegate(delegate);
  app->launchWithOptions(options);
  int status = 0;
  if (file && !app->handleOpenURLOptions(*file, {})) {
    std::fprintf(stderr, "skanvo: %s is neither a Skanvo document (.skv) nor a backup (.bskv)\n",
                 file->path().c_str());
    status = 1;
  }
  if (shortcut) {
    UIApplicationShortcutItem item(*shortcut, *shortcut);
    app->handleShortcutItem(item, [&status, shortcut](bool succeeded) {
      if (!succeeded) {
        std::fprintf(stderr, "skanvo: the quick action %s could not be carried out\n", shortcut->c_str());
        status = 1;
      }
    });
  }
  MainRunLoop::drainUntilIdle(10);
  if (auto browser = delegate->rootDocumentController()) {
    browser->reloadDocuments();
    std::printf("Skanvo started: %zu document(s)%s\n", browser->documentURLs().size(),
                delegate->isShowingLock().value_or(false) ? ", locked (enter the passcode to continue)" : "");
  }
  app->terminate();
  MainRunLoop::drainUntilIdle(5);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  sklog::configure();
  // The browser creates its scanners through this hook, whichever way the program was started.
  SVRegisterScannerWithBrowser();
  if (argc >= 2 && std::strcmp(argv[1], "scan") == 0) {
    // The same start-up as the app's class initialiser: the scanner folder and the temporary
    // folder are cleared and the default settings registered before a scan reads them.
    SVAppDelegate::runClassInitializer();
    return SVRunScanCommand(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::optional<URL> file;
  std::optional<std::string> shortcut;
  UIApplicationLaunchOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "help" || arg == "--help") return usage(stdout);
    if ((arg == "--open" || arg == "--quick-action") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--open") {
        file = URL::fileURLWithPath(value);
        options[UIApplicationLaunchOptionsURLKey] = *file;
      } else {
        shortcut = shortcutType(value);
        options[UIApplicationLaunchOptionsShortcutItemKey] =
            std::make_shared<UIApplicationShortcutItem>(*shortcut, *shortcut);
      }
      continue;
    }
    std::fprintf(stderr, "skanvo: unknown command '%s'\n", argv[i]);
    return usage(stderr);
  }
  return startUp(options, file, shortcut);
}
