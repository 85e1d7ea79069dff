/*
 * Shows a document's name, tags, password state and thumbnail size, read from the information
 * screen instead of the package. The document is opened, the gear item tapped, and the values of
 * the rows printed as text or as one JSON object.
 */
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/InfoScreenSteps.h"
#include "Skanvo/core/SVTerminalText.h"

int SVInfoCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "info";
  std::vector<std::string> args = arguments;
  SVDocumentCommandOptions options;
  auto opened = SVOpenOneDocumentScreen(command, args, true, options);
  if (!opened) return SVCommandFail(command, opened.error());
  auto screen = std::move(*opened);
  auto info = SVOpenInfoScreen(*screen->controller);
  if (!info) return SVCommandFail(command, SVExitFailed, "the information screen did not open");

  // What the screen's rows show.
  const CGSize thumbnail = info->thumbnailView()->bounds().size;
  // The opening call takes the options out of the arguments, so `json` is meaningful only after
  // it.
  if (options.json) {
    nlohmann::json out;
    out["name"] = info->nameValue()->text();
    // JSON gets the tags as separate values; the text output below prints the single string the
    // row shows.
    out["tags"] = *info->tags();
    out["password"] = info->hasPassword();
    out["thumbnail"] = {{"width", thumbnail.width}, {"height", thumbnail.height}};
    // A name an earlier version let through may hold bytes that are not UTF-8.
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return SVExitOK;
  }
  const std::string tags = info->tagsValue()->text();
  std::printf("name: %s\n", SVTerminalText(info->nameValue()->text()).c_str());
  std::printf("tags: %s\n", tags.empty() ? "(none)" : SVTerminalText(tags).c_str());
  std::printf("password: %s\n", info->passwordValue()->text().c_str());
  // Rounded to whole units here, while the JSON keeps the exact numbers.
  std::printf("thumbnail: %.0f x %.0f\n", thumbnail.width, thumbnail.height);
  return SVExitOK;
}
