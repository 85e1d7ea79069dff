#include <cstdio>

#include <nlohmann/json.hpp>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/InfoScreenSteps.h"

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
  if (options.json) {
    nlohmann::json out;
    out["name"] = info->nameValue()->text();
    out["tags"] = *info->tags();
    out["password"] = info->hasPassword();
    out["thumbnail"] = {{"width", thumbnail.width}, {"height", thumbnail.height}};
    std::printf("%s\n", out.dump(2).c_str());
    return SVExitOK;
  }
  const std::string tags = info->tagsValue()->text();
  std::printf("name: %s\n", info->nameValue()->text().c_str());
  std::printf("tags: %s\n", tags.empty() ? "(none)" : tags.c_str());
  std::printf("password: %s\n", info->passwordValue()->text().c_str());
  std::printf("thumbnail: %.0f x %.0f\n", thumbnail.width, thumbnail.height);
  return SVExitOK;
}
