#include "Skanvo/sharing/SVDocument+Export.h"

#include <filesystem>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/NSFileManager.h"

namespace fs = std::filesystem;

namespace SVDocument_Export {

std::string getTagsString(const SVDocument& document) {
  std::string joined;
  for (const auto& tag : document.tags()) joined += tag + ", ";
  if (joined.size() > 2) joined.resize(joined.size() - 2);
  return joined.empty() ? std::string(" ") : joined;
}

std::vector<HXPDFPageDictionary> pageDictionariesPDFCreator(const SVDocument& document) {
  std::vector<HXPDFPageDictionary> pages;
  const fs::path package = document.fileURL().path();
  for (long i = 0; i < document.numberOfPages(); ++i) {
    HXPDFPageDictionary page;
    if (auto relative = document.imagePathOfTypeForPage(kSVImageTypeEnhanced, i)) page["path"] = (package / *relative).string();
    page["orientation"] = static_cast<long>(document.orientationForTypeForPage(kSVImageTypeEnhanced, i));
    const CGSize paper = document.getPaperSizeForPage(i);
    if (paper.width > 0 && paper.height > 0) {
      page["width"] = static_cast<float>(paper.width);
      page["height"] = static_cast<float>(paper.height);
    }
    const std::string units = document.paperSizeUnitsForPage(i);
    if (!units.empty()) page["units"] = units;
    pages.push_back(std::move(page));
  }
  return pages;
}

Result<std::string> createPDFWithError(const SVDocument& document) {
  return createPDFInFolder(document, AppHome::temporaryDirectory().string());
}

Result<std::string> createPDFInFolder(const SVDocument& document, const std::string& folder) {
  const std::string target = (fs::path(folder) / (fs::path(document.fileURL().path()).stem().string() + ".pdf")).string();
  // Never an older file of this name: whatever happens next, no stale PDF stands for the pages.
  std::error_code ignored;
  fs::remove(target, ignored);
  auto pages = pageDictionariesPDFCreator(document);
  if (pages.empty()) return NSError(kSVExportErrorDomain, SVExportNoPagesError, "The document has no pages.");
  for (size_t i = 0; i < pages.size(); ++i) {
    auto found = pages[i].find("path");
    const std::string* path = found == pages[i].end() ? nullptr : found->second.asString();
    if (!path || !NSFileManager::fileExistsAtPath(*path)) {
      return NSError(kSVExportErrorDomain, SVExportMissingPageError,
                     "The image of page " + std::to_string(i + 1) + " is missing.");
    }
  }
  auto written = PDFCreator::sharedPDFCreator().createHaruPDFDocumentWithFilenameAndPagesPasswordTags(
      target, pages, document.password(), getTagsString(document));
  if (!written) return written.error();
  return target;
}

}  // namespace SVDocument_Export
