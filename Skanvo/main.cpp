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
#include "Skanvo/commands/CameraCommand.h"
#include "Skanvo/commands/SVAppLockPrompt.h"
#include "Skanvo/commands/SVCommands.h"
#include "Skanvo/commands/SVCompletion.h"
#include "Skanvo/commands/SVOptionWords.h"
#include "platform/avfoundation/VideoCaptureBackend.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "platform/security/SKConfig.h"
#include "platform/security/SKKeychain.h"
#include "platform/dispatch/DispatchEnd.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/graphics/SKFontLoading.h"

namespace {

// The shortcut type of the quick action `name`, or an error naming the accepted words.
Result<std::string> shortcutType(const std::string& name) {
  auto action = SVParseOptionValue(*SVVocabularyForOption("--quick-action"), name);
  if (!action) return action.error();
  return std::string(*action == 0 ? kSVShortcutOpenCamera : kSVShortcutOpenAlbum);
}

// Starts the application with `options`, delivers the launch request, drains the main queue
// and ends the run as the platform would.
int startUp(const UIApplicationLaunchOptions& options, const std::optional<URL>& file,
            const std::optional<std::string>& shortcut) {
  // The app lock's passcode lives in the keychain: without a usable keychain the lock could not
  // be told, so the app does not start (the keychain's message says what to do).
  if (auto keychain = SKKeychain::sharedKeychain().genericPassword(kSVPasscodeService, kSVPasscodeAccount); !keychain) {
    std::fprintf(stderr, "skanvo: the keychain cannot be opened: %s\n", keychain.error().message.c_str());
    return 1;
  }
  auto app = UIApplication::sharedApplication();
  auto delegate = std::make_shared<SVAppDelegate>();
  app->setDelegate(delegate);
  app->launchWithOptions(options);
  int status = 0;
  if (file && !app->handleOpenURLOptions(*file, {})) {
    if (const auto& error = delegate->lastOpenError()) {
      std::fprintf(stderr, "skanvo: %s was not opened: %s\n", file->path().c_str(), error->message.c_str());
    } else {
      std::fprintf(stderr, "skanvo: %s is neither a Skanvo document (.skv) nor a backup (.bskv)\n",
                   file->path().c_str());
    }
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
    // A file handed over is imported in the background: the run ends when the import has, and a
    // refused file is reported then.
    MainRunLoop::runUntil([&] { return !browser->isImporting(); }, 3600);
    if (file && status == 0) {
      if (const auto& error = delegate->lastOpenError()) {
        std::fprintf(stderr, "skanvo: %s was not opened: %s\n", file->path().c_str(), error->message.c_str());
        status = 1;
      }
    }
  }
  // A quick action or "OpenToCamera" opened the camera: the terminal stands in for its screen.
  if (auto browser = delegate->rootDocumentController(); browser && SVPresentedCameraScanner(*browser)) {
    const int scanned = SVRunCameraScanInTerminal(*browser);
    if (status == 0) status = scanned;
  }
  if (auto browser = delegate->rootDocumentController(); browser && status == 0) {
    browser->reloadDocuments();
    // What the file handed over became, as the name other commands take and the package's path.
    for (const URL& package : delegate->lastOpenImports())
      std::printf("imported \"%s\": %s\n", package.URLByDeletingPathExtension().lastPathComponent().c_str(),
                  package.path().c_str());
    std::printf("Skanvo started: %zu document(s)%s\n", browser->documentURLs().size(),
                delegate->isShowingLock().value_or(false) ? ", locked (enter the passcode to continue)" : "");
  }
  SVEndApplication(*app, delegate);
  return status;
}

// Takes the verbosity options "-v" (info), "-vv" (debug) and "--verbose" (info) out of `args`,
// wherever they stand before a "--", and sets the log level: the configuration's "log.level"
// first, then the options. False (message printed) for an unknown "log.level".
bool applyLogLevel(std::vector<std::string>& args) {
  if (auto level = SKConfig::stringForKey("log.level"); level && !level->empty() && !sklog::setLevel(*level)) {
    std::fprintf(stderr, "skanvo: the log level '%s' is none of trace, debug, info, warn, error, off\n",
                 level->c_str());
    return false;
  }
  std::vector<std::string> kept;
  bool afterDashes = false;
  for (auto& arg : args) {
    if (arg == "--") afterDashes = true;
    if (!afterDashes && (arg == "-v" || arg == "--verbose")) {
      sklog::setLevel("info");
    } else if (!afterDashes && arg == "-vv") {
      sklog::setLevel("debug");
    } else {
      kept.push_back(std::move(arg));
    }
  }
  args = std::move(kept);
  return true;
}

// The program as the command line drives it; main() ends the run around it.
int runProgram(int argc, char** argv) {
  // Asked on every Tab press by the shell: answers from the tables alone, touching nothing else.
  if (argc >= 2 && std::strcmp(argv[1], "--complete") == 0) {
    for (const auto& candidate : SVCompletions(std::vector<std::string>(argv + 2, argv + argc)))
      std::printf("%s\n", candidate.c_str());
    return 0;
  }
  sklog::configure();
  // Every screen measures its labels: fontconfig's loading overlaps the rest of the start instead
  // of stalling the first screen. Help and the version draw nothing.
  const bool printsOnly = argc >= 2 && (std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0 ||
                                        std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--version") == 0);
  if (!printsOnly) SKStartLoadingFonts();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!applyLogLevel(arguments)) return 2;
  if (std::string error; !SVTakePasscodeFileOption(arguments, error)) {
    std::fprintf(stderr, "skanvo: %s\n", error.c_str());
    return 2;
  }
  std::vector<char*> remaining{argv[0]};
  for (auto& a : arguments) remaining.push_back(a.data());
  argc = static_cast<int>(remaining.size());
  remaining.push_back(nullptr);
  argv = remaining.data();
  // The browser creates its scanners through this hook, whichever way the program was started.
  SVRegisterScannerWithBrowser();
  SVRegisterDocumentScreenWithBrowser();
  // The camera screens film through the machine's camera, or play the configured video.
  AVCaptureBackend::install(VideoCaptureBackend::createFromConfiguration());
  if (argc >= 2 && argv[1][0] != '-') {
    std::string name = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (name == "help") {
      if (args.empty()) {
        SVPrintUsage(stdout);
        return 0;
      }
      if (const SVCommand* command = SVFindCommand(args[0])) {
        SVPrintCommandHelp(*command, stdout);
        return 0;
      }
      std::fprintf(stderr, "skanvo: no command '%s'\n", args[0].c_str());
      SVPrintUsage(stderr);
      return 2;
    }
    const SVCommand* command = SVFindCommand(name);
    if (!command) {
      std::fprintf(stderr, "skanvo: unknown command '%s'\n", name.c_str());
      SVPrintUsage(stderr);
      return 2;
    }
    if (SVWantsHelp(args)) {
      SVPrintCommandHelp(*command, stdout);
      return 0;
    }
    // The app lock comes before anything the command would show or change.
    if (int unlocked = SVUnlockBeforeCommand(); unlocked != 0) return unlocked;
    return command->run(args);
  }
  std::optional<URL> file;
  std::optional<std::string> shortcut;
  UIApplicationLaunchOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      SVPrintUsage(stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("skanvo %s\n", SKANVO_APP_VERSION);
      return 0;
    }
    if ((arg == "--open" || arg == "--quick-action") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--open") {
        file = URL::fileURLWithPath(value);
        options[UIApplicationLaunchOptionsURLKey] = *file;
      } else {
        auto type = shortcutType(value);
        if (!type) {
          std::fprintf(stderr, "skanvo: %s\n", type.error().message.c_str());
          return 2;
        }
        shortcut = *type;
        options[UIApplicationLaunchOptionsShortcutItemKey] =
            std::make_shared<UIApplicationShortcutItem>(*shortcut, *shortcut);
      }
      continue;
    }
    std::fprintf(stderr, "skanvo: unknown option '%s'\n", argv[i]);
    SVPrintUsage(stderr);
    return 2;
  }
  if (int unlocked = SVUnlockBeforeCommand(); unlocked != 0) return unlocked;
  return startUp(options, file, shortcut);
}

// What a run started in the background (the start-up check of the accounts, an upload pass,
// thumbnails, a network read) gets this long to finish once the command is done.
constexpr double kSecondsForBackgroundWork = 10;

}  // namespace

int main(int argc, char** argv) {
  SKKeepFreedMemoryForReuse();
  return DispatchEndRun(runProgram(argc, argv), kSecondsForBackgroundWork);
}
