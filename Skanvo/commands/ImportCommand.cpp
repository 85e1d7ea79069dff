#include <cstdio>
#include <filesystem>
#include <optional>

#include "Skanvo/commands/BrowserCommands.h"
#include "Skanvo/commands/SVBrowserSession.h"
#include "platform/dispatch/MainRunLoop.h"

int SVImportCommandMain(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "skanvo import: name at least one .skv document or .bskv backup\n");
    return 2;
  }
  std::vector<URL> files;
  for (const auto& argument : args) {
    std::error_code error;
    const auto path = std::filesystem::absolute(argument, error);
    if (error || !std::filesystem::is_regular_file(path, error)) {
      std::fprintf(stderr, "skanvo import: %s is not a readable file\n", argument.c_str());
      return 2;
    }
    files.push_back(URL::fileURLWithPath(path.string()));
  }
  SVBrowserSession session;
  std::optional<SVImportOutcome> outcome;
  session.browser()->importFiles(files, [&](SVImportOutcome finished) { outcome = std::move(finished); });
  // An archive of a few gigabytes takes a while to unpack; the import itself never stalls.
  if (!MainRunLoop::runUntil([&] { return outcome.has_value(); }, 3600)) {
    std::fprintf(stderr, "skanvo import: the import did not finish\n");
    return 1;
  }
  for (const auto& url : outcome->imported) std::printf("%s\n", url.path().c_str());
  for (const auto& failure : outcome->failures) std::fprintf(stderr, "skanvo import: %s\n", failure.message.c_str());
  return outcome->failures.empty() ? 0 : 1;
}
