/*
 * Opens one document on its screen and gathers its name, path, tags, lock state and pages into a
 * single JSON object. That object is either printed as it is or used as the source of the
 * plain-text summary, so the two forms agree. The document is only read.
 */
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "Skanvo/commands/DocumentCommands.h"
#include "Skanvo/commands/SVDocumentScreen.h"
#include "Skanvo/core/SVTerminalText.h"

namespace fs = std::filesystem;

int SVShowCommandMain(const std::vector<std::string>& arguments) {
  const std::string command = "show";
  std::vector<std::string> args = arguments;
  SVDocumentCommandOptions options;
  auto opened = SVOpenOneDocumentScreen(command, args, true, options);
  if (!opened) return SVCommandFail(command, opened.error());
  auto screen = std::move(*opened);
  const SVDocumentPtr doc = screen->controller->doc();
  const long count = screen->controller->collectionView()->numberOfItemsInSection(0);

  nlohmann::json out;
  out["name"] = screen->controller->defaultTitle();
  out["path"] = doc->fileURL().path();
  out["pages"] = nlohmann::json::array();
  out["tags"] = doc->tags();
  const auto password = doc->password();
  // A missing password and an empty one both count as not locked.
  out["locked"] = password && !password->empty();
  for (long i = 0; i < count; ++i) {
    nlohmann::json page;
    // People count pages from 1 while the document counts from 0, so index 0 is shown as page 1.
    page["page"] = i + 1;
    const CGSize size = doc->getPaperSizeForPage(i);
    page["width"] = size.width;
    page["height"] = size.height;
    page["units"] = doc->paperSizeUnitsForPage(i);
    page["orientation"] = doc->orientationForTypeForPage(kSVImageTypeEnhanced, i);
    nlohmann::json images = nlohmann::json::array();
    for (const char* kind : {kSVImageTypeOriginal, kSVImageTypeEnhanced, kSVImageTypeDisplay, kSVImageTypePreview}) {
      auto url = doc->imageURLOfTypeForPage(kind, i);
      std::error_code ec;
      // Lists a kind only when its file exists on disk. Passing an error code makes a failed check
      // count as "no file" instead of throwing.
      if (url && fs::is_regular_file(url->path(), ec)) images.push_back(kind);
    }
    page["images"] = images;
    out["pages"].push_back(page);
  }
  if (options.json) {
    // A name an earlier version let through may hold bytes that are not UTF-8.
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return SVExitOK;
  }
  // Names, paths and tags go through SVTerminalText in this form only; the JSON form relies on its
  // own escaping.
  std::printf("%s\n%s\n", SVTerminalText(out["name"].get<std::string>()).c_str(),
              SVTerminalText(out["path"].get<std::string>()).c_str());
  std::printf("pages: %ld%s\n", count, out["locked"].get<bool>() ? ", password-protected" : "");
  std::string tags;
  for (const auto& t : doc->tags()) tags += (tags.empty() ? "" : ", ") + t;
  std::printf("tags: %s\n", tags.empty() ? "(none)" : SVTerminalText(tags).c_str());
  for (const auto& page : out["pages"]) {
    std::string images;
    for (const auto& k : page["images"]) images += (images.empty() ? "" : " ") + k.get<std::string>();
    std::printf("  page %ld: %.2f x %.2f %s, orientation %d, images: %s\n", page["page"].get<long>(),
                page["width"].get<double>(), page["height"].get<double>(), page["units"].get<std::string>().c_str(),
                page["orientation"].get<int>(), images.empty() ? "(none)" : images.c_str());
  }
  return SVExitOK;
}
